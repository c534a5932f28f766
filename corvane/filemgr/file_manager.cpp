#include "corvane/filemgr/file_manager.h"

#include "corvane/filemgr/reader.h"
#include "misc/small_files.h"
#include "platform/file_info.h"

namespace Velmora::Common {

IManager* globalFileManager = nullptr;

IReader* Manager::createReader(std::string const& name) { return new Reader(*this, name); }

void Manager::destroyReader(IReader* reader) {
  if (reader != nullptr) reader->dispose();
}

namespace {
// The archive is among the library's exports: taking its address here keeps it in the library
// although nothing in the library calls it.
[[gnu::used]] auto* const kExportArchiveOpen = &misc::SmallFiles2OneFile::Open;
}  // namespace

}  // namespace Velmora::Common

std::string makePath(char const* name, char const* separator) {
  std::string path;
  platform::currentDirectory(path);  // empty when it cannot be read
  path += separator != nullptr ? separator : "\\";
  if (name != nullptr) path += name;
  return path;
}
