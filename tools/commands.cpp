/*
 * Holds the table of geomesh commands and the helpers they share: strict number parsing, a split
 * of a command's words into positional arguments, value options and flags, and two error printers
 * whose return values are the exit codes (2 for usage, 1 for failure). parseArgs reports its own
 * errors through usageError, so a caller that sees it fail only has to return 2.
 */
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tools/command.h"

namespace tool {

int runGrid(const Args& args);
int runDemo(const Args& args);
int runBuild(const Args& args);
int runInfo(const Args& args);
int runVerify(const Args& args);
int runHeight(const Args& args);
int runLos(const Args& args);
int runProfile(const Args& args);
int runRender(const Args& args);
int runTextures(const Args& args);
int runConvert(const Args& args);
int runRoute(const Args& args);

const std::vector<Command>& commands() {
  // Built once on the first call and returned by reference; its order is the order --help lists.
  static const std::vector<Command> list = {
      {"demo", "build a sample map and show what the library answers about it", runDemo},
      {"build", "build a surface file from elevation data (any GDAL raster) or a PNG heightmap", runBuild},
      {"info", "print the header of a terrain file", runInfo},
      {"verify", "check a terrain file structurally", runVerify},
      {"height", "ground height and type at a position", runHeight},
      {"los", "where a line of sight meets the ground", runLos},
      {"profile", "the terrain profile under a line", runProfile},
      {"render", "draw a surface file as shaded relief coloured by ground type", runRender},
      {"grid", "the square, region and level cells of a world position", runGrid},
      {"route", "the shortest route between two places over a built road file", runRoute},
      {"textures", "build a land textures file from a folder of images (textures pack DIR OUT)", runTextures},
      {"convert", "convert a map of the previous surface generation (area and .ls files) into a surface file", runConvert},
  };
  return list;
}

bool parseFloat(const std::string& text, float& out) {
  if (text.empty()) return false;
  // errno is cleared first because strtof sets it only on a range error; the end pointer must
  // reach the end of the text, so "1.5m" fails, and isfinite refuses "inf" and "nan".
  errno = 0;
  char* end = nullptr;
  float v = std::strtof(text.c_str(), &end);
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool parseInt(const std::string& text, int& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  // Where long is wider than int, this range check refuses values such as 3000000000 that strtol
  // accepts.
  if (end != text.c_str() + text.size() || errno == ERANGE || v < INT_MIN || v > INT_MAX)
    return false;
  out = static_cast<int>(v);
  return true;
}

bool parseArgs(const char* command, const Args& args, const std::set<std::string>& valueOptions,
               const std::set<std::string>& flagOptions, Parsed& out) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Help is only noted and parsing goes on, so an unknown option after --help still fails.
    if (a == "--help" || a == "-h") {
      out.help = true;
    } else if (a.rfind("--", 0) == 0) {
      if (flagOptions.count(a)) {
        out.flags.insert(a);
      } else if (valueOptions.count(a)) {
        if (i + 1 >= args.size()) {
          usageError(command, "option " + a + " needs a value");
          return false;
        }
        // The next word is taken as the value even if it starts with "--"; a repeated option keeps
        // its last value.
        out.options[a] = args[++i];
      } else {
        usageError(command, "unknown option " + a);
        return false;
      }
    } else {
      // Any other word, such as "-5" or a single-dash word other than -h, is positional.
      out.positional.push_back(a);
    }
  }
  return true;
}

int usageError(const char* command, const std::string& message) {
  std::fprintf(stderr, "geomesh %s: %s (see geomesh %s --help)\n", command, message.c_str(), command);
  return 2;
}

int failure(const char* command, const std::string& message) {
  std::fprintf(stderr, "geomesh %s: %s\n", command, message.c_str());
  return 1;
}

}  // namespace tool
