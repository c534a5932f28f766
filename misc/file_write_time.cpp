#include "misc/file_write_time.h"


bool GetFileWriteTime(const char* path, FILETIME& time) {
  time = FILETIME{0, 0};
  FILETIME t;
  // Missing, a directory, a pipe or a device: no time. The file is not opened.
  if (!platform::lastWriteTime(path, t)) return false;
  time = t;
  return true;
}
