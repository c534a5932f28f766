// geomesh convert OLD_FOLDER OUT: a folder of the previous surface generation (an area file and
// its ".ls" square files) into one surface file.
#include <cstdio>
#include <string>
#include <vector>

#include "geomesh/landscape_old/land_area_file.h"
#include "geomesh/landscape_old/land_verify.h"
#include "misc/mmf.h"
#include "misc/nocase.h"
#include "platform/dir_list.h"
#include "platform/terminal.h"
#include "tools/command.h"
#include "tools/progress.h"

namespace tool {

namespace {

void usage() {
  std::printf("Usage: geomesh convert OLD_FOLDER OUT\n"
              "Converts a map of the previous surface generation into one surface file: OLD_FOLDER\n"
              "holds the area file and the \".ls\" square files (or name the area file itself).\n"
              "Every square converts or nothing is written; the reasons go to standard error.\n");
}

// Compares the last three characters without regard to case, so "A.LS" counts; a name that is just
// ".ls" does not.
bool isSquareFile(const std::string& name) {
  return name.size() > 3 && misc::compareNoCase(std::string_view(name).substr(name.size() - 3), ".ls") == 0;
}

// The area files of a folder: files other than square files whose header passes its checks.
std::vector<std::string> areaFiles(const std::string& folder) {
  std::vector<platform::DirEntry> entries;
  std::vector<std::string> found;
  // A folder that cannot be listed yields no area files.
  if (!platform::listDirectory(folder.c_str(), entries)) return found;
  for (const platform::DirEntry& e : entries) {
    if (!e.regular || isSquareFile(e.name)) continue;
    const std::string path = folder + "/" + e.name;
    misc::mmf file;
    landscape_old::RecordFault fault;
    // A file counts only if it opens and its header passes CheckAreaHeader; the fault details are
    // dropped.
    if (file.Open(path.c_str(), true) && landscape_old::CheckAreaHeader(file.getData(), file.getSize(), fault))
      found.push_back(path);
  }
  return found;
}

}  // namespace

int runConvert(const Args& args) {
  Parsed p;
  // convert has no options or flags, so any "--" word other than --help fails here.
  if (!parseArgs("convert", args, {}, {}, p)) return 2;
  if (p.help) {
    usage();
    return 0;
  }
  if (p.positional.size() != 2) return usageError("convert", "expected OLD_FOLDER and OUT");
  std::string area = p.positional[0];
  const std::string& out = p.positional[1];
  std::vector<platform::DirEntry> probe;
  // When the first argument lists as a folder, its single area file is used; otherwise the
  // argument is taken as the area file itself.
  if (platform::listDirectory(area.c_str(), probe)) {
    const std::vector<std::string> found = areaFiles(area);
    if (found.empty()) return failure("convert", area + ": no area file in the folder");
    if (found.size() > 1) return failure("convert", area + ": " + std::to_string(found.size()) + " area files in the folder; name one");
    area = found.front();
  }
  landscape_old::LandAreaFile folder;
  FILETIME version;
  if (!folder.Open(area.c_str(), version, true))
    return failure("convert", area + ": " + std::string(folder.GetError()));
  // Messages left by a successful Open are printed now and remembered, so the failure report below
  // can skip them.
  const std::string opened = folder.GetError();
  if (!opened.empty()) std::fprintf(stderr, "geomesh convert: %s", opened.c_str());
  int squares = 0, regions = 0;
  folder.getSquares(squares);
  folder.getRegions(regions);
  {
    ProgressBar bar(platform::isTerminal(stderr));
    folder.SetProgress([&bar](int done, int total) {
      // A total of zero shows as complete instead of dividing by zero.
      bar.show("converting", total > 0 ? static_cast<double>(done) / total : 1.0, done, total);
    });
    if (!folder.ConvertToNewFormat(out.c_str())) {
      bar.done();
      std::string reasons = folder.GetError();
      // GetError still begins with the text already printed after Open; erasing that many leading
      // characters leaves only the conversion's reasons.
      reasons.erase(0, opened.size());
      std::fprintf(stderr, "%s", reasons.c_str());
      return failure("convert", "nothing written to " + out);
    }
  }
  intpoint lo, hi;
  folder.getSquaresBound(lo, hi);
  // The upper bounds are printed minus one, so the ranges shown are inclusive.
  std::printf("wrote %s: squares x %d..%d, z %d..%d from %s (%d square files, %d square records, %d region records)\n",
              out.c_str(), lo.x, hi.x - 1, lo.y, hi.y - 1, area.c_str(), folder.getLandSquareFileCount(), squares, regions);
  return 0;
}

}  // namespace tool
