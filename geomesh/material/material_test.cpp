/*
 * Tests Material values: ordering and equality that ignore case in every text, names bounded to 32
 * bytes, Parameter::ToString and its size limit, and copies. make places materials in an image;
 * WriteMaterials copies a MaterialSet into an output image and fills a MaterialMap from each
 * source material to its written copy, which the tests read back or compare directly.
 */
#include "geomesh/material/material.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "misc/arena.h"
#include "misc/mmf.h"
#include "misc/mmf_write.h"
#include "platform/testing/temp_dir.h"

namespace {

using material::Material;

// Materials built in one image: a name, a semantic and parameters (type, text).
struct MaterialDef {
  const char* mat;
  const char* sem;
  std::vector<std::pair<int, const char*>> params;
};

Material* make(misc::mmf_write& image, const MaterialDef& s) {
  Material* m = new (image) Material(s.mat, s.sem);
  // Parameters live in the same image as the material.
  m->params.allocate(static_cast<int>(s.params.size()), image);
  for (size_t i = 0; i < s.params.size(); ++i) {
    m->params[i].type = s.params[i].first;
    m->params[i].setText(s.params[i].second);
  }
  return m;
}

TEST(Material, OrderDecidedAtTheFirstDifference) {
  misc::mmf_write image(4);
  image.Create(nullptr, 1 << 16);
  struct Case {
    const char* name;
    MaterialDef a, b;
    bool less, greater;  // a < b, b < a
  };
  // Fields are compared in order: mat, sem, the number of parameters (more first), then each
  // parameter's type (larger first) and text, ignoring case. In "second parameter", x and X tie,
  // and b after a makes a the greater.
  const Case kCases[] = {
      {"case of every text ignored", {"Town", "TOWN", {{1, "Grass.DDS"}}},
       {"TOWN", "town", {{1, "grass.dds"}}}, false, false},
      {"mat first", {"Field", "Zed", {}}, {"River", "Abc", {}}, true, false},
      {"then sem", {"River", "Lake", {}}, {"river", "Sea", {}}, true, false},
      {"more parameters first", {"R", "S", {{1, "a"}, {1, "b"}}}, {"R", "S", {{1, "a"}}}, true,
       false},
      {"larger type first", {"R", "S", {{2, "z"}}}, {"R", "S", {{1, "a"}}}, true, false},
      {"then text", {"R", "S", {{1, "abc"}}}, {"R", "S", {{1, "ABD"}}}, true, false},
      {"second parameter", {"R", "S", {{1, "x"}, {1, "b"}}}, {"R", "S", {{1, "X"}, {1, "a"}}},
       false, true},
      {"empty names", {"", "", {}}, {"a", "", {}}, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Material* a = make(image, c.a);
    Material* b = make(image, c.b);
    EXPECT_EQ(*a < *b, c.less);
    EXPECT_EQ(*b < *a, c.greater);
    // Equal exactly when neither is less.
    EXPECT_EQ(*a == *b, !c.less && !c.greater);
    EXPECT_EQ(*a != *b, c.less || c.greater);
  }
  image.Release();
}

TEST(Material, NamesAreBoundedTo32Bytes) {
  Material m;
  EXPECT_EQ(m.mat[0], 0);
  EXPECT_TRUE(m.params.empty());
  std::string longName(40, 'n');
  // At most 32 bytes are copied, so the 40-byte name is cut and left without a terminator.
  m.setMat(longName.c_str());
  EXPECT_EQ(std::string(m.mat, 32), std::string(32, 'n'));  // no terminator
  EXPECT_EQ(m.sem[0], 0);  // the next field is untouched
  m.setSem("Sea");
  m.setMat(nullptr);
  EXPECT_EQ(m.mat[0], 0);
  EXPECT_STREQ(m.sem, "Sea");

  // Two 32-character names compare over their 32 bytes only.
  Material a(longName.c_str(), "x"), b((std::string(32, 'N') + "zz").c_str(), "X");
  EXPECT_TRUE(a == b);
}

TEST(Material, ParameterToStringRespectsSize) {
  Material::Parameter p{1, {}};
  std::strcpy(p.text, "texture");
  char buf[16];
  std::memset(buf, '#', sizeof buf);
  // Three characters and a terminator fit in 4; the return is the number of characters written.
  EXPECT_EQ(p.ToString(buf, 4), 3);
  EXPECT_STREQ(buf, "tex");
  EXPECT_EQ(buf[4], '#');
  // Size 0 writes nothing, not even a terminator.
  EXPECT_EQ(p.ToString(buf, 0), 0);
  EXPECT_EQ(buf[4], '#');
  EXPECT_EQ(p.ToString(buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "texture");
  p.type = 2;
  EXPECT_EQ(p.ToString(buf, sizeof buf), 7);
  std::strcpy(buf, "keep");
  // Only types 1 and 2 give text; any other returns 0 and leaves the buffer as it was.
  for (int type : {0, 3, -1}) {
    p.type = type;
    EXPECT_EQ(p.ToString(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "keep");
  }
  std::memset(p.text, 'q', 32);  // all 32 bytes used: no terminator to rely on
  p.type = 1;
  char big[64];
  // All 32 bytes are copied and then terminated in the caller's buffer.
  EXPECT_EQ(p.ToString(big, sizeof big), 32);
  EXPECT_EQ(std::string(big), std::string(32, 'q'));
}

TEST(Material, DistinctMaterialsRoundTripThroughAFile) {
  misc::mmf_write source(4);
  source.Create(nullptr, 1 << 16);
  std::vector<Material*> all = {
      make(source, {"Regular", "Road", {{1, "asphalt"}}}),
      make(source, {"Town", "Town", {}}),
      make(source, {"regular", "ROAD", {{1, "ASPHALT"}}}),  // same as the first
      make(source, {"Field", "Field", {{1, "wheat"}, {2, "note"}}}),
  };
  // The two materials differing only in case count once, leaving three.
  material::MaterialSet set(all.begin(), all.end());
  ASSERT_EQ(set.size(), 3u);

  platform::testing::TempDir dir;
  std::string path = dir.file("materials.img");
  misc::mmf_write out(4);
  out.Create(path.c_str(), 1 << 16);
  material::MaterialMap written;
  material::WriteMaterials(set, out, written);
  ASSERT_EQ(written.size(), 3u);
  std::vector<int> offsets;
  // Offsets are taken before Close, in set order, so they can be read back in that order.
  for (Material* m : set) offsets.push_back(out.getOffset(written[m]));
  out.Close();

  misc::mmf in(path.c_str());
  ASSERT_TRUE(in.isOpen());
  size_t i = 0;
  for (Material* m : set) {
    Material* back;
    in.get(static_cast<uint32_t>(offsets[i++]), back, "material");
    EXPECT_TRUE(*back == *m);
    EXPECT_EQ(std::memcmp(back->mat, m->mat, 32), 0);
    ASSERT_EQ(back->params.count(), m->params.count());
    for (int k = 0; k < m->params.count(); ++k) {
      EXPECT_EQ(back->params[k].type, m->params[k].type);
      EXPECT_STREQ(back->params[k].text, m->params[k].text);
    }
  }
  // Set order is Field, Regular, Town.
  EXPECT_EQ(offsets[0], 0);  // set order decides the layout: Field first
  source.Release();
}

TEST(Material, CopiesInTheArenaRebaseTheirParameters) {
  misc::mmf_write image(4);
  image.Create(nullptr, 1 << 16);
  Material* m = make(image, {"River", "River", {{1, "water"}}});
  // The copy is built with placement new in raw arena storage, so it is destroyed by hand before
  // the storage goes back.
  auto* copy = static_cast<Material*>(misc::arena::instance().allocate(sizeof(Material)));
  new (copy) Material(*m);
  // A copy keeps the parameter pointer and reads the parameters where the image holds them.
  EXPECT_EQ(copy->params.data(), m->params.data());
  EXPECT_TRUE(*copy == *m);
  copy->~Material();
  misc::arena::instance().deallocate(copy);
  image.Release();
}

TEST(Material, ValueCopiesWorkWhereverTheCallerKeepsThem) {
  misc::mmf_write image(4);
  image.Create(nullptr, 1 << 16);
  Material* imageMaterial = make(image, {"Field", "Field", {{1, "wheat"}, {2, "note"}}});
  Material* sameValue = make(image, {"FIELD", "field", {{1, "WHEAT"}, {2, "NOTE"}}});
  Material* other = make(image, {"Town", "Town", {}});

  // On the stack.
  Material copy = *imageMaterial;
  EXPECT_TRUE(copy == *imageMaterial);
  ASSERT_EQ(copy.params.count(), 2);
  EXPECT_STREQ(copy.params[0].text, "wheat");
  Material assigned;
  assigned = copy;
  EXPECT_EQ(assigned.params.data(), imageMaterial->params.data());

  // In standard containers, compared and ordered by value.
  std::set<Material> distinct;
  // sameValue equals imageMaterial when case is ignored, and other comes twice, so two entries
  // stay.
  for (Material* m : {imageMaterial, other, sameValue, other}) distinct.insert(*m);
  ASSERT_EQ(distinct.size(), 2u);
  EXPECT_STREQ(distinct.begin()->params[1].text, "note");  // Field before Town
  std::vector<Material> all(50, copy);
  all.push_back(*other);
  // The vector now holds 52 elements; all but the last, the copy of other, must still equal the
  // image material.
  all.insert(all.begin(), assigned);  // moves every element
  for (size_t i = 0; i + 1 < all.size(); ++i) ASSERT_TRUE(all[i] == *imageMaterial);

  // A material built by value, its parameters in the arena's heap; its copies in the set and
  // in the image written from the set.
  Material built("River", "Lake");
  // A null image puts the parameters in the arena's heap, where they stay until freeHeap.
  built.params.allocate(1, nullptr);
  built.params[0].type = 1;
  built.params[0].setText("water");
  distinct.insert(built);
  material::MaterialSet pointers;
  for (const Material& m : distinct) pointers.insert(const_cast<Material*>(&m));
  material::MaterialMap written;
  material::WriteMaterials(pointers, image, written);
  ASSERT_EQ(written.size(), 3u);
  for (auto& [from, to] : written) {
    EXPECT_TRUE(*to == *from);
    if (from->params.count() > 0) {
      // Written copies get parameter storage of their own in the image, unlike the value copies
      // above.
      EXPECT_NE(to->params.data(), from->params.data());
    }
  }
  // The set's copy of built goes before built's heap parameters are freed.
  distinct.clear();
  built.params.freeHeap();
  image.Release();
}

}  // namespace
