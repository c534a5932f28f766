// Junction template files ("crt ", version 0) as `geomesh info` and `geomesh verify` see them.
#include <cstdio>
#include <cstring>
#include <string>

#include "geomesh/roads/crossroad_type.h"
#include "misc/mmf.h"
#include "tools/file_kind.h"
#include "tools/text.h"

namespace tool {

namespace {

// A negative count is shown as 0.
int count(int n) { return n > 0 ? n : 0; }

std::string nameOf(const roads::CrossroadType& t) {
  // The fixed-size name may lack a terminator, so strnlen bounds it before the cp1251 text is
  // converted.
  return fromCp1251(std::string(t.name, strnlen(t.name, sizeof t.name)));
}

// Over a file the check accepted.
int infoTemplates(const std::string& path, const misc::mmf& file, bool json) {
  // Reads the file in place; only files that passed Verify reach here.
  const auto& h = *reinterpret_cast<const roads::CrossroadTypeFile*>(file.getData());
  const int n = h.getTypeCount();
  if (json) {
    std::printf("{\"file\": %s, \"format\": \"junction templates\", \"version\": %d, \"bytes\": %u, \"templates\": [",
                jsonString(path).c_str(), h.version.get(), file.getSize());
    for (int i = 0; i < n; ++i) {
      const roads::CrossroadType& t = *h.getType(i);
      std::printf("%s\n {\"name\": %s, \"type_id\": %d, \"exits\": %d, \"roads\": %d, \"model\": %s, \"angles\": [",
                  i == 0 ? "" : ",", jsonString(nameOf(t)).c_str(), t.typeId.get(), t.getExitCount(),
                  count(t.roads.count()), t.model.isNull() ? "false" : "true");
      for (int k = 0; k < t.getExitCount(); ++k)
        std::printf("%s%.4f", k == 0 ? "" : ", ", static_cast<double>(t.angles[static_cast<size_t>(k)].angle.get()));
      std::printf("]}");
    }
    std::printf("]}\n");
    return 0;
  }
  std::printf("%s: junction templates, version %d, %u bytes\n", path.c_str(), h.version.get(), file.getSize());
  std::printf("templates  %d\n", n);
  for (int i = 0; i < n; ++i) {
    const roads::CrossroadType& t = *h.getType(i);
    std::printf("  %-20s id %d, %d exits, %d roads, %s; exits at", nameOf(t).c_str(), t.typeId.get(),
                t.getExitCount(), count(t.roads.count()), t.model.isNull() ? "no model" : "a model");
    for (const roads::CrossroadType::CrossAngle& e : t.angles)
      std::printf(" %.1f", static_cast<double>(e.angle.get()) * 180.0 / 3.14159265358979);
    std::printf(" degrees\n");
  }
  return 0;
}

bool recogniseTemplates(const unsigned char* data, size_t size, const std::string&) {
  // Recognised by the four-byte magic at the start.
  return size >= 4 && std::memcmp(data, roads::CrossroadTypeFile::kMagic, 4) == 0;
}

bool verifyTemplates(const misc::mmf& file, KindFault& fault) {
  roads::CrossroadTypeFault f;
  // The template file's own Verify fills a CrossroadTypeFault, which is copied into the KindFault.
  if (roads::CrossroadTypeFile::Verify(file.getData(), file.getSize(), &f)) return true;
  fault.what = f.what;
  fault.offset = f.offset;
  return false;
}

// Order 10, after the signature kinds of order 5.
const FileKindRegistrar registrar({"junction templates", 10, recogniseTemplates, infoTemplates, verifyTemplates});

}  // namespace

}  // namespace tool
