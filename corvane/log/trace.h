/* The call-nesting tracer: enter and leave lines built from message templates with %(name)
   directives, written to one trace stream. One process-wide state, no locks: one thread at a
   time. The nesting keeps 256 entries and a 64 KiB stack of argument texts; deeper nesting is
   counted (and reported) but not recorded. */
#pragma once

#include <stdarg.h>

#include "corvane/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Opens path for appending (append non-zero) or anew; without a path or when it cannot be
   opened, traces go to the standard error stream. 0 when a stream is already set, else 1. */
CORVANE_API int trace_startup(char const* path, int append);
CORVANE_API void trace_shutdown(void);
CORVANE_API void trace_venter(char const* module, char const* function, char const* format,
                              va_list args);
/* Writes the leave line of level (0-based) and pops the entries down to it; the remaining
   arguments go with the "ok" (ok non-zero) or "error" message format. */
CORVANE_API void trace_leave(int level, int ok, ...);
CORVANE_API void trace_vprintf(int level, int type, char const* format, va_list args);
/* The template of message type 0 ... 8 (unknown types are ignored). A template set stays the
   caller's and must live while it is in use. */
CORVANE_API void trace_get_string(int type, char** out);
CORVANE_API void trace_set_string(int type, char* text);

#ifdef __cplusplus
}

namespace Velmora::Common {
// The nesting depth and the argument bytes in use, for tests.
CORVANE_API int traceDepth();
CORVANE_API int traceUsed();
}  // namespace Velmora::Common
#endif
