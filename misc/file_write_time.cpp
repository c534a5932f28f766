#include "misc/file_write_time.h"

#include "platform/file_map.h"

bool GetFileWriteTime(const char* path, FILETIME& time) {
  time = FILETIME{0, 0};
  platform::File file;
  if (!file.open(path, platform::Access::Read)) return false;  // missing, or a directory
  FILETIME t;
  if (!platform::lastWriteTime(path, t)) return false;
  time = t;
  return true;
}
