// GetFileWriteTime: the last-write time of a file as a FILETIME, the version of the data a
// reader built from it. Any thread.
#pragma once

#include "misc/export.h"
#include "platform/file_time.h"

// Sets time to zero, then to the file's last-write time, read without opening the file (it need
// not be readable). False (time zero) when the path is not an existing regular file.
MISC_API bool GetFileWriteTime(const char* path, FILETIME& time);
