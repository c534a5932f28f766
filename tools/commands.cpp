#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "tools/command.h"

namespace tool {

int runGrid(const Args& args);

const std::vector<Command>& commands() {
  static const std::vector<Command> list = {
      {"grid", "the square, region and level cells of a world position", runGrid},
  };
  return list;
}

bool parseFloat(const std::string& text, float& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  float v = std::strtof(text.c_str(), &end);
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v)) return false;
  out = v;
  return true;
}

}  // namespace tool
