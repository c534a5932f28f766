// The commands of the geomesh tool. Each takes its own arguments (after the command name) and
// returns the process exit code; errors go to standard error.
#pragma once

#include <map>
#include <set>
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
bool parseInt(const std::string& text, int& out);

// A command line split into positional arguments, options with a value (--out DIR) and flags
// (--json). Only words that begin with "--" are options, so negative numbers stay positional.
struct Parsed {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  std::set<std::string> flags;
  bool help = false;

  bool has(const std::string& option) const { return options.count(option) != 0; }
  bool flag(const std::string& name) const { return flags.count(name) != 0; }
};

// False (with a message naming the command) for an unknown option or a missing value.
bool parseArgs(const char* command, const Args& args, const std::set<std::string>& valueOptions,
               const std::set<std::string>& flagOptions, Parsed& out);

// Prints "geomesh <command>: <message>" to standard error and returns the usage exit code 2.
int usageError(const char* command, const std::string& message);
// Prints "geomesh <command>: <message>" to standard error and returns exit code 1.
int failure(const char* command, const std::string& message);

}  // namespace tool
