// geomesh info / verify: what a terrain file is and whether it is sound. The kinds of file live in
// kind_*.cpp; both commands map the file once and hand the same bytes to the kind's check and
// printer, so what is printed is what was checked.
#include <cstdio>
#include <cstring>
#include <string>

#include "misc/mmf.h"
#include "tools/command.h"
#include "tools/file_kind.h"
#include "tools/text.h"

namespace tool {

namespace {

std::string kindList() {
  std::string list;
  // Names are joined with ", " in the order fileKinds sorts them.
  for (const FileKind& k : fileKinds()) list += std::string(list.empty() ? "" : ", ") + k.name;
  return list;
}

std::string firstWord(const misc::mmf& file) {
  int32_t version = -1;
  // The first four bytes are read as a host-order int32 through memcpy, which avoids an unaligned
  // read. Files shorter than four bytes give -1.
  if (file.getSize() >= 4) std::memcpy(&version, file.getData(), 4);
  return std::to_string(version);
}

}  // namespace

int runInfo(const Args& args) {
  Parsed p;
  // --json is the only flag accepted. A bad argument list exits with 2.
  if (!parseArgs("info", args, {}, {"--json"}, p)) return 2;
  if (p.help) {
    std::printf("Usage: geomesh info FILE [--json]\n"
                "Recognises a terrain file by its version or signature, checks it and prints what it\n"
                "holds: for a surface file its bounds, levels, squares, triangles, materials and height\n"
                "pyramid. Kinds known: %s.\n",
                kindList().c_str());
    return 0;
  }
  if (p.positional.size() != 1) return usageError("info", "expected one FILE");
  const std::string& path = p.positional[0];
  misc::mmf file;
  // An open failure is reported together with the mapping's own error text.
  if (!file.Open(path.c_str(), true)) return failure("info", "cannot open " + path + ": " + file.GetError());
  const FileKind* kind = recogniseFile(file, path);
  if (!kind)
    return failure("info", path + ": not a terrain file this tool knows (first word " + firstWord(file) + ")");
  KindFault fault;
  // info runs only after the structural check passes, so each kind's printer reads bytes that have
  // already been checked.
  if (!kind->verify(file, fault))
    return failure("info", path + ": " + kind->name + " file, damaged: " + fault.what + " (offset " +
                               std::to_string(fault.offset) + ")");
  return kind->info(path, file, p.flag("--json"));
}

int runVerify(const Args& args) {
  Parsed p;
  if (!parseArgs("verify", args, {}, {"--json"}, p)) return 2;
  if (p.help) {
    std::printf("Usage: geomesh verify FILE [--json]\n"
                "Checks a terrain file structurally: every reference and array lies inside the file,\n"
                "every index is below its count, every table has the size its bounds give. Prints OK,\n"
                "or the first fault with its file offset (exit code 1). Kinds known: %s.\n",
                kindList().c_str());
    return 0;
  }
  if (p.positional.size() != 1) return usageError("verify", "expected one FILE");
  const std::string& path = p.positional[0];
  misc::mmf file;
  KindFault fault;
  const FileKind* kind = nullptr;
  // Open failures and unrecognised files are recorded in fault like check faults, so the JSON and
  // text outputs report them the same way; their offset stays 0.
  bool ok = false;
  if (!file.Open(path.c_str(), true)) {
    fault.what = std::string("cannot open: ") + file.GetError();
  } else if (!(kind = recogniseFile(file, path))) {
    fault.what = "not a terrain file this tool knows (first word " + firstWord(file) + ")";
  } else {
    ok = kind->verify(file, fault);
  }
  if (p.flag("--json")) {
    std::printf("{\"ok\": %s", ok ? "true" : "false");
    // kind is included only when a kind recognised the file.
    if (kind) std::printf(", \"kind\": %s", jsonString(kind->name).c_str());
    if (!ok) std::printf(", \"fault\": %s, \"offset\": %llu", jsonString(fault.what).c_str(),
                         static_cast<unsigned long long>(fault.offset));
    std::printf("}\n");
  } else if (ok) {
    std::printf("OK\n");
  } else {
    std::printf("FAULT at offset %llu: %s\n", static_cast<unsigned long long>(fault.offset), fault.what.c_str());
  }
  // Exits with 1 on any fault, including a file that cannot be opened or is not recognised.
  return ok ? 0 : 1;
}

}  // namespace tool
