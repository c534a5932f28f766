// The debugger output: short texts for a developer watching the program (assertion reports,
// debug prints). They go to the standard error stream unless a sink of the host's or a test's
// takes them. Any thread; each text is passed on whole.
#pragma once

#include "corvane/export.h"

namespace Velmora::Common {

using DebugOutputSink = void (*)(const char* text);

// Passes text (nothing for null) to the current sink.
CORVANE_API void outputDebugString(const char* text);

// Makes sink the current one (null: the standard error stream again) and answers the previous.
CORVANE_API DebugOutputSink setDebugOutputSink(DebugOutputSink sink);

}  // namespace Velmora::Common
