// The commands of the geomesh tool. Each takes its own arguments (after the command name) and
// returns the process exit code; errors go to standard error.
#pragma once

#include <string>
#include <vector>

namespace tool {

using Args = std::vector<std::string>;

struct Command {
  const char* name;
  const char* summary;  // one line for the command list
  int (*run)(const Args& args);
};

// Every command, in the order --help lists them.
const std::vector<Command>& commands();

// Parses a whole decimal number; false on anything else.
bool parseFloat(const std::string& text, float& out);

}  // namespace tool
