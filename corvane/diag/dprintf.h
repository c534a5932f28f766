// Debug printing: printf-style texts handed to a replaceable output function. The default output
// sends the text to the debugger output and appends it to "Error.log" in the current directory
// (opened at the first text, not before, so that loading the library touches no file; when it
// cannot be opened the file is left out). Texts longer than 4095 characters are cut.
//
// The C library of this platform already exports `int dprintf(int, const char*, ...)`, so ours
// is a C++ function (an overload by its first parameter), not a C name.
//
// Each thread formats into a buffer of its own. pDPrintOutputProc is set by the host before
// other threads print (a plain pointer, not guarded); the default output may be called from any
// thread.
#pragma once

#include "corvane/export.h"

using DPrintOutputProc = void (*)(const char* text);

// The output function (null: dprintf prints nothing). Starts at the default output.
CORVANE_API extern DPrintOutputProc pDPrintOutputProc;

CORVANE_API void dprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace Velmora::Common {

// The default output function.
CORVANE_API void defaultDPrintOutput(const char* text);

// Closes "Error.log" for good (the library unloads): later texts go to the debugger output
// only.
void closeErrorLog();

}  // namespace Velmora::Common
