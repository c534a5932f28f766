#include "corvane/localizer/localizer_services.h"

namespace Velmora::Common {

namespace {
LocalizerServices current;
}

LocalizerServices setLocalizerServices(LocalizerServices services) {
  LocalizerServices previous = current;
  current = services;
  return previous;
}

LocalizerServices localizerServices() { return current; }

}  // namespace Velmora::Common
