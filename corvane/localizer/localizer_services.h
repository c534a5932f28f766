// What the localiser takes from the rest of the runtime: the paths of named stores and the
// global log. Until the library's own providers are connected, these are set here: a null
// path provider answers the name itself (as for a store that no configuration names), and a
// null log sink drops the lines (as a missing global log does). Set them before localisers are
// made; not for use while another thread makes one.
#pragma once

#include <string>

#include "corvane/export.h"

namespace Velmora::Common {

struct LocalizerServices {
  std::string (*getPath)(const std::string& name) = nullptr;
  void (*log)(const char* text) = nullptr;  // one line, ending in a line feed
};

// Installs services and answers the previous ones.
CORVANE_API LocalizerServices setLocalizerServices(LocalizerServices services);
CORVANE_API LocalizerServices localizerServices();

}  // namespace Velmora::Common
