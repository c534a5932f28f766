// Folders of ".sht" files for tests, fuzz seeds and benchmarks: a shapes file and table files
// written as the tables' authors write them (carriage return + line feed). One thread.
#pragma once

#include <fstream>
#include <string>

namespace objtypes::testing {

inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A shadow block: name { wings0 = {"a0", "b0"}; ... }.
inline std::string shadowText(const std::string& name) {
  std::string t = name + "\r\n{\r\n";
  for (int k = 0; k < 3; ++k) {
    const std::string n = std::to_string(k);
    t += "    wings" + n + " = {\"" + name + "_a" + n + ".bmp\", \"" + name + "_b" + n + ".bmp\"};\r\n";
  }
  return t + "}\r\n";
}

// A table of count types T<first>..: every field written, shadows s0 and s1 in turn.
inline std::string tableText(const std::string& table, int first, int count) {
  std::string t = table + "\r\n{\r\n    default { life = 100; positioning = \"BYNORMAL\"; }\r\n";
  for (int i = first; i < first + count; ++i) {
    const std::string n = std::to_string(i);
    t += "    t" + n + "\r\n    {\r\n        name = \"Type" + n + "\";\r\n        file = \"Shapes/Type" + n +
         ".SH\";\r\n        life = " + n + ";\r\n        vis = " + n + ".5;\r\n        desrt = \"Ruin" + n +
         "\";\r\n        shadow = \"S" + std::to_string(i % 2) + "\";\r\n        load = {1, " +
         std::to_string(i % 2) + "};\r\n        fire = {" + n + ", -" + n + "};\r\n        username = \"User " + n +
         "\";\r\n        index = " + n + ";\r\n        classname = \"Class" + n + "\";\r\n    }\r\n";
  }
  return t + "}\r\n";
}

// shapes.sht with shadows s0 and s1, and tables tables.sht (TreesTable) and more.sht
// (StructureTable) of count types each.
inline void writeSampleFolder(const std::string& dir, int count) {
  writeText(dir + "/shapes.sht", shadowText("S0") + shadowText("S1"));
  writeText(dir + "/tables.sht", tableText("TreesTable", 0, count));
  writeText(dir + "/more.sht", tableText("StructureTable", count, count));
}

}  // namespace objtypes::testing
