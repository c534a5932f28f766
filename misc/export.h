// Visibility of the mapped-file kit. The kit is one static library linked into several shared
// libraries; types and functions marked MISC_API stay one type (one typeinfo, one process-wide
// arena) across them, so a misc::error thrown in one library is caught in another.
#pragma once

#define MISC_API __attribute__((visibility("default")))
