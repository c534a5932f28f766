/*
 * True only for a non-null stream whose descriptor isatty reports as a terminal.
 */
#include "platform/terminal.h"

#include <unistd.h>

namespace platform {

bool isTerminal(FILE* stream) { return stream != nullptr && ::isatty(::fileno(stream)) == 1; }

}  // namespace platform
