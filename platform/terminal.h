// Whether an output stream is a terminal, so that tools show progress only to a person.
#pragma once

#include <cstdio>

namespace platform {

bool isTerminal(FILE* stream);

}  // namespace platform
