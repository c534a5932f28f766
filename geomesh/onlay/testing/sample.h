// A small folder of onlay files for the tests of the second-generation manager and for the seed
// files: two files over two squares with every kind of group the writers treat apart (two
// spellings of one semantic, a beach of two textures, an unknown semantic, a shared key, a
// square at level 1 and a region). Every onlay has its own id: its fan starts at x = 100 * id.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "geomesh/onlay/testing/olo_writer.h"

namespace onlay::testing {

inline const intpoint kP(10, 16), kQ(11, 16), kR(12, 16);

inline Onlay onlayOf(const std::string& texture, int id, int triangles) {
  return fan(texture, 100.0f * static_cast<float>(id), 0, triangles);
}

// The id of an onlay of the sample: its first vertex's x / 100.
inline int idOf(const E3::Vector& first) { return static_cast<int>(first.x / 100.0f + 0.5f); }

// The files of the folder, by name.
inline std::map<std::string, std::vector<Square>> sampleFolder() {
  return {
      {"a.olo",
       {Square{kP, 0, 7,
               {{"Road", {onlayOf("asphalt", 1, 2), onlayOf("dirt", 2, 1)}},
                {"Field", {onlayOf("grass", 3, 3)}},
                {"Beach", {onlayOf("sand2", 4, 1), onlayOf("sand1", 5, 2)}},
                {"Swamp", {onlayOf("mud", 6, 1)}}}}}},
      {"b.olo",
       {Square{kP, 0, 99, {{"ROAD", {onlayOf("asphalt", 7, 1)}}}},
        Square{kQ, 0, 5, {{"Field", {onlayOf("grass", 8, 1)}}, {"River", {onlayOf("water", 9, 2)}}}},
        Square{kR, 2, 0, {{"Town", {onlayOf("roofs", 10, 1)}}}},
        Square{kP, 1, 0, {{"Town", {onlayOf("roofs", 11, 1)}}}}}},
  };
}

// (kind, semantic, texture) -> the ids of its onlays, as the complex file groups the sample's
// level-0 squares: the later spelling names a semantic, and a beach keeps its first texture.
inline std::map<intpoint, std::map<std::vector<std::string>, std::vector<int>>> sampleGroups() {
  return {
      {kP,
       {{{"beach", "Beach", ""}, {5}},
        {{"standart", "Field", "grass"}, {3}},
        {{"standart", "ROAD", "asphalt"}, {1, 7}},
        {{"standart", "ROAD", "dirt"}, {2}},
        {{"standart", "Swamp", "mud"}, {6}}}},
      {kQ, {{{"standart", "Field", "grass"}, {8}}, {{"standart", "River", "water"}, {9}}}},
  };
}

inline void writeSampleFolder(const std::string& dir) {
  for (const auto& [name, squares] : sampleFolder()) OloBytes(squares).write(dir + "/" + name);
}

}  // namespace onlay::testing
