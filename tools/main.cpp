// geomesh: build, inspect, verify and query terrain files from the command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/command.h"

#ifndef GM_VERSION
// Used when the build passes no GM_VERSION, so --version still prints something.
#define GM_VERSION "0"
#endif

namespace {

void printUsage(FILE* out) {
  std::fprintf(out,
               "Usage: geomesh <command> [arguments]\n"
               "       geomesh <command> --help\n"
               "       geomesh --version\n\n"
               "Commands:\n");
  // Lists every command from tool::commands(), with names padded to 10 columns.
  for (const tool::Command& c : tool::commands()) std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
}

}  // namespace

int main(int argc, char** argv) {
  // With no command at all, usage goes to standard error and the exit code is 2.
  if (argc < 2) {
    printUsage(stderr);
    return 2;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    printUsage(stdout);
    return 0;
  }
  if (name == "--version") {
    std::printf("geomesh %s\n", GM_VERSION);
    return 0;
  }
  // Args gets only the arguments after the command name.
  tool::Args args(argv + 2, argv + argc);
  // The first command whose name matches runs, and its return value becomes the exit code; an
  // unknown name exits with 2.
  for (const tool::Command& c : tool::commands())
    if (name == c.name) return c.run(args);
  std::fprintf(stderr, "geomesh: unknown command '%s' (see geomesh --help)\n", name.c_str());
  return 2;
}
