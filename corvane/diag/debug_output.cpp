/*
 * Keeps the current sink in an atomic function pointer that starts at the standard-error writer;
 * each text loads it once, and setting null restores standard error and answers the previous sink.
 */
#include "corvane/diag/debug_output.h"

#include <atomic>
#include <cstdio>

namespace Velmora::Common {
namespace {

void toStandardError(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

std::atomic<DebugOutputSink> currentSink{&toStandardError};

}  // namespace

void outputDebugString(const char* text) {
  if (text != nullptr) currentSink.load(std::memory_order_acquire)(text);
}

DebugOutputSink setDebugOutputSink(DebugOutputSink sink) {
  return currentSink.exchange(sink ? sink : &toStandardError, std::memory_order_acq_rel);
}

}  // namespace Velmora::Common
