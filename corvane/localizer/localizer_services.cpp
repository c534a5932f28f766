/*
 * Holds the one LocalizerServices copy that localisers read at each lookup.
 */
#include "corvane/localizer/localizer_services.h"

#include "corvane/log/async_log_file.h"

namespace Velmora::Common {

namespace {
// There is no path provider at first, so store names are used as paths, and lines go to
// globalLogSink.
LocalizerServices current{nullptr, &globalLogSink};
}

void globalLogSink(const char* text) {
  AsyncLogFile* log = globalLog;
  if (log != nullptr && text != nullptr) log->write(std::string(text));
}

LocalizerServices setLocalizerServices(LocalizerServices services) {
  LocalizerServices previous = current;
  current = services;
  return previous;
}

LocalizerServices localizerServices() { return current; }

}  // namespace Velmora::Common
