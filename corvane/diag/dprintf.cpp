#include "corvane/diag/dprintf.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "corvane/diag/debug_output.h"

DPrintOutputProc pDPrintOutputProc = &Velmora::Common::defaultDPrintOutput;

void dprintf(const char* format, ...) {
  DPrintOutputProc output = pDPrintOutputProc;
  if (output == nullptr || format == nullptr) return;
  thread_local char buffer[4096];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  output(buffer);
}

namespace Velmora::Common {
namespace {

std::mutex errorLogLock;
std::FILE* errorLog = nullptr;  // under errorLogLock
bool errorLogTried = false;     // under errorLogLock

// The log is a text file of the original platform: lines end in "\r\n".
void writeText(std::FILE* file, const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n') std::fputc('\r', file);
    std::fputc(*p, file);
  }
}

// Closes the log at process exit, when static destructors run before the library's unload step.
struct ErrorLogCloser {
  ~ErrorLogCloser() { closeErrorLog(); }
} errorLogCloser;

}  // namespace

void closeErrorLog() {
  std::lock_guard<std::mutex> guard(errorLogLock);
  if (errorLog != nullptr) std::fclose(errorLog);
  errorLog = nullptr;
  errorLogTried = true;
}

void defaultDPrintOutput(const char* text) {
  if (text == nullptr) return;
  outputDebugString(text);
  std::lock_guard<std::mutex> guard(errorLogLock);
  if (!errorLogTried) {
    errorLogTried = true;
    errorLog = std::fopen("Error.log", "wb");
  }
  if (errorLog == nullptr) return;
  writeText(errorLog, text);
  std::fflush(errorLog);
}

}  // namespace Velmora::Common
