// What the localiser takes from the rest of the runtime: the paths of named stores and the
// global log. A null path provider answers the name itself (as for a store that no
// configuration names). The log sink starts as globalLogSink, which queues each line on
// globalLog (nothing while the host has set none); a null sink drops the lines. Set them before
// localisers are made; not for use while another thread makes one.
#pragma once

#include <string>

#include "corvane/export.h"

namespace Velmora::Common {

struct LocalizerServices {
  std::string (*getPath)(const std::string& name) = nullptr;
  void (*log)(const char* text) = nullptr;  // one line, ending in a line feed
};

// Queues text on globalLog, when set.
CORVANE_API void globalLogSink(const char* text);

// Installs services and answers the previous ones.
CORVANE_API LocalizerServices setLocalizerServices(LocalizerServices services);
CORVANE_API LocalizerServices localizerServices();

}  // namespace Velmora::Common
