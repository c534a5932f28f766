// Visibility of the mapped-file kit. The kit is one static library put whole into
// libcorvane.so, which exports the names marked MISC_API; libgeomesh.so links none of it and uses
// that copy. So a process has one arena and one misc::error type: an error thrown in one library
// is caught in the other and in the host.
#pragma once

#define MISC_API __attribute__((visibility("default")))
