// The structural check of built road files, over damaged copies of a converted network, and
// lRoadFile::Open over files on disk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "geomesh/roads/road_file.h"
#include "geomesh/roads/roadnetwork_file.h"
#include "geomesh/roads/square_cells.h"
#include "geomesh/roads/test_support.h"
#include "geomesh/roads/testing/roadnet_writer.h"
#include "misc/error.h"
#include "misc/mmf.h"
#include "platform/testing/temp_dir.h"

namespace roads {
namespace {

// Sets a vector's stored count, whatever it is.
template <class T>
void setCount(misc::vector<T>& v, int32_t n) {
  // Writes n over the first four bytes of the vector object, where its count lies, and touches
  // nothing else, so the count can be made to disagree with the array it describes, for example
  // negative or past the end of the image.
  std::memcpy(static_cast<void*>(&v), &n, 4);
}

// Each test starts from one sound image, converted from the sample network in SetUp, and damages
// its own copy of those bytes, never good_ itself.
class VerifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = dir_.file("net.rn");
    // ASSERT in SetUp ends the test at once, so no case runs against an image that was never
    // built.
    ASSERT_TRUE(testing::writeRoadNetwork(testing::sampleNetwork()).save(path));
    RoadnetworkFile source;
    ASSERT_TRUE(source.Open(path.c_str()));
    // The conversion writes into a region of 1 << 20 bytes; only the getUsed() bytes it filled are
    // copied into good_.
    misc::mmf_write out(1);
    out.Create(nullptr, 1 << 20);
    source.ConvertToRoadFile(out);
    // Records refer to each other by offsets from themselves: a copy of the bytes is the same
    // network wherever it lies.
    good_.assign(out.getBase(), out.getBase() + out.getUsed());
    out.Release();
  }

  // The header sits at byte 0. The pointer is only good until the vector is resized, so the tests
  // take it after any resize.
  static lRoadFile* header(std::vector<uint8_t>& bytes) { return reinterpret_cast<lRoadFile*>(bytes.data()); }

  platform::testing::TempDir dir_;
  std::vector<uint8_t> good_;
};

TEST_F(VerifyTest, DamagedCopiesAreRefusedAtTheirField) {
  // The undamaged image must pass, or every refusal below would prove nothing.
  ASSERT_TRUE(lRoadFile::Verify(good_.data(), good_.size()));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    const char* fault;
    // Damages the copy; gives the field the fault is to name (null: not compared).
    std::function<const void*(lRoadFile&)> damage;
  };
  // Each case damages one field and names the text the fault must contain and the field whose
  // offset the fault must report. Single-line cases change a header value (magic, version 2), set
  // a count beyond the image or negative, or move the square bounds. With the bounds the messages
  // imply, minSquare (10, 16) and maxSquare (13, 18) span 3 x 2 = 6 squares against 4 slots. That
  // fault is reported at the squares array, not at maxSquare.
  const Case cases[] = {
      {"magic", "magic", [](lRoadFile& h) -> const void* { h.magic[3] = 'x'; return h.magic; }},
      {"version", "version 2", [](lRoadFile& h) -> const void* { h.version = 2; return &h.version; }},
      {"roads past the end", "roads: 1000000 elements",
       [](lRoadFile& h) -> const void* { setCount(h.roads, 1000000); return &h.roads; }},
      {"negative junction count", "junctions: -1 elements",
       [](lRoadFile& h) -> const void* { setCount(h.crossroads, -1); return &h.crossroads; }},
      {"road count prefix", "roads: 4 before",
       [](lRoadFile& h) -> const void* {
         // The four bytes just before the roads' data carry their own count. The sample has 5
         // roads, so writing 4 there makes the two counts disagree, and the fault points at the
         // prefix rather than at the header.
         int32_t* prefix = reinterpret_cast<int32_t*>(reinterpret_cast<char*>(h.roads.data()) - 4);
         *prefix = 4;
         return prefix;
       }},
      {"start anchor of another road", "road 1: its ends are not its own",
       [](lRoadFile& h) -> const void* { h.roads[1].start.road = &h.roads[0]; return &h.roads[1].start; }},
      {"end anchor marked start", "road 2: its ends are not its own",
       [](lRoadFile& h) -> const void* { h.roads[2].end.isStart_ = 1; return &h.roads[2].start; }},
      {"anchor into a junction's middle", "road 4: an end names no junction",
       [](lRoadFile& h) -> const void* {
         // The pointer lands 4 bytes into junction 0, inside a record rather than at its start, so
         // the check must refuse addresses that fall within a junction.
         h.roads[4].start.cross = reinterpret_cast<Crossroad*>(reinterpret_cast<char*>(&h.crossroads[0]) + 4);
         return &h.roads[4].start.cross;
       }},
      {"end names a junction that does not list it", "road 4: its junction does not list",
       [](lRoadFile& h) -> const void* { h.roads[4].start.cross = &h.crossroads[1]; return &h.roads[4].start.cross; }},
      {"junction lists an end naming another", "junction 0: lists an end of road 4 that names another junction",
       [](lRoadFile& h) -> const void* { h.crossroads[0].anchors[1] = &h.roads[4].start; return &h.crossroads[0].anchors[1]; }},
      {"junction lists an end twice", "junction 0: lists an end of road 1 twice",
       [](lRoadFile& h) -> const void* {
         // Slot 0 holds an end of road 1, so copying it into slot 1 lists that end twice.
         h.crossroads[0].anchors[1] = h.crossroads[0].anchors[0].get();
         return &h.crossroads[0].anchors[1];
       }},
      {"junction lists a road's name", "junction 2: a road end is not the end of a road",
       [](lRoadFile& h) -> const void* {
         // The address is a road's start, not a road end's. The check must tell the record kinds
         // apart, not merely test that the address lies within the roads.
         h.crossroads[2].anchors[0] = reinterpret_cast<RoadAnchor*>(&h.roads[1]);
         return &h.crossroads[2].anchors[0];
       }},
      {"junction lists null", "junction 2: a road end is not",
       [](lRoadFile& h) -> const void* { h.crossroads[2].anchors[0] = nullptr; return &h.crossroads[2].anchors[0]; }},
      {"junction template", "junction 1 names a junction template",
       [](lRoadFile& h) -> const void* {
         // A junction's address in the template field must be refused; the fault is reported at
         // crossType.
         h.crossroads[1].crossType = reinterpret_cast<CrossroadType*>(&h.crossroads[2]);
         return &h.crossroads[1].crossType;
       }},
      {"junction object link", "junction 0: an object link names no object",
       [](lRoadFile& h) -> const void* {
         // The object link names a road's address instead of an object.
         h.crossroads[0].objects[0].object = reinterpret_cast<SceneObject*>(&h.roads[0]);
         return &h.crossroads[0].objects[0].object;
       }},
      {"object on a road's middle", "object 1: its road is not a road",
       [](lRoadFile& h) -> const void* {
         // One byte into road 1 is within the roads array but is no road.
         h.objects[1].road = reinterpret_cast<Road*>(reinterpret_cast<char*>(&h.roads[1]) + 1);
         return &h.objects[1].road;
       }},
      {"segment length", "road 2: segment 1 is not finite",
       [nan](lRoadFile& h) -> const void* { h.roads[2].segments[1].length = nan; return &h.roads[2].segments[1]; }},
      {"arc angle", "road 2: segment 1 is not finite",
       [](lRoadFile& h) -> const void* {
         // An infinite arc angle fails like a NaN length. Both faults are reported at the
         // segment's start, not at the damaged member.
         h.roads[2].segments[1].endAngle = std::numeric_limits<float>::infinity();
         return &h.roads[2].segments[1];
       }},
      {"segments past the end", "segments: 99999 elements",
       [](lRoadFile& h) -> const void* {
         // A count of 99999 runs past the image, so the array is refused before any segment is
         // read.
         setCount(h.roads[0].segments, 99999);
         return &h.roads[0].segments;
       }},
      {"grid larger than its bounds", "4 square slots for bounds of 6 squares",
       [](lRoadFile& h) -> const void* { h.maxSquare = intpoint(13, 18); return &h.squares; }},
      {"inverted bounds", "are inverted",
       [](lRoadFile& h) -> const void* { h.minSquare = intpoint(13, 16); return &h.minSquare; }},
      {"square at another slot", "square slot 1 holds square (10, 16), not (10, 17)",
       [](lRoadFile& h) -> const void* { h.squares[1] = h.squares[0].get(); return &h.squares[1]; }},
      {"square outside the file", "square slot 0: outside the file",
       [](lRoadFile& h) -> const void* {
         // The address lies 1 << 22 = 4194304 bytes past the header, beyond any image that fits
         // the 1 << 20 byte region of SetUp.
         h.squares[0] = reinterpret_cast<Square*>(reinterpret_cast<char*>(&h) + (1 << 22));
         return &h.squares[0];
       }},
      {"link index past the road", "segment 2 of a road of 2 segments",
       [](lRoadFile& h) -> const void* {
         // Road 0 of square 0's first link has 2 segments, so only indices 0 and 1 are valid.
         misc::unaligned<int32_t>& i = h.squares[0]->links[0].segmentIndices[0];
         i = 2;
         return &i;
       }},
      {"bits beyond their words", "33 bits in 1 words",
       [](lRoadFile& h) -> const void* {
         // 33 bits need two 32-bit words, but the stored array has one, so the message reads "33
         // bits in 1 words".
         h.squares[0]->links[0].segmentBits.bitCount = 33;
         return &h.squares[0]->links[0].segmentBits;
       }},
      {"link to a junction", "a link names no road",
       [](lRoadFile& h) -> const void* {
         // A link's road must be a road record; a junction's address is refused.
         h.squares[0]->links[1].road = reinterpret_cast<Road*>(&h.crossroads[0]);
         return &h.squares[0]->links[1].road;
       }},
      {"null junction entry", "a junction entry names no junction",
       [](lRoadFile& h) -> const void* { h.squares[0]->crossroads[0] = nullptr; return &h.squares[0]->crossroads[0]; }},
      {"surface-object table", "surface-object table: signature is not sup2",
       [](lRoadFile& h) -> const void* {
         // The surface-object table's signature is read where the pointer lands. The fault is
         // reported there, at road 0, not at the header field.
         h.superficial = reinterpret_cast<superficial::lSuperficialFile*>(&h.roads[0]);
         return &h.roads[0];
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case keeps damages from piling up, so each fault comes from its own
    // case.
    std::vector<uint8_t> bytes = good_;
    const void* field = c.damage(*header(bytes));
    RoadFileFault fault;
    // The fault text and offset are compared below: the text by substring, the offset as the
    // field's distance from byte 0.
    EXPECT_FALSE(lRoadFile::Verify(bytes.data(), bytes.size(), &fault));
    EXPECT_NE(fault.what.find(c.fault), std::string::npos) << fault.what;
    EXPECT_EQ(fault.offset, static_cast<uint64_t>(static_cast<const uint8_t*>(field) - bytes.data()));
  }
}

// Every strict prefix of the image is refused.
TEST_F(VerifyTest, TruncatedCopiesAreRefused) {
  // The last bytes of a converted image are the square index: every cut reaches one of its
  // arrays, or a record before them.
  for (size_t n = 0; n < good_.size(); n += 7) {
    // Every 7th length from 0 upward is tried, including the empty image.
    std::vector<uint8_t> cut(good_.begin(), good_.begin() + static_cast<long>(n));
    EXPECT_FALSE(lRoadFile::Verify(cut.data(), cut.size())) << n;
  }
  // The stride can skip the longest strict prefix, so the image one byte short is tried on its
  // own.
  std::vector<uint8_t> cut(good_.begin(), good_.end() - 1);
  EXPECT_FALSE(lRoadFile::Verify(cut.data(), cut.size()));
  // A null image with a nonzero size is refused, not read.
  EXPECT_FALSE(lRoadFile::Verify(nullptr, 1000));
}

// Arrays shared between records are charged each time they are reached: sharing within the
// file's size passes, beyond it is refused, so the check stays linear.
TEST_F(VerifyTest, SharedArraysStayWithinTheFilesSize) {
  std::vector<uint8_t> bytes = good_;
  const size_t zeros = bytes.size();
  // The 4000 appended zero bytes are 1000 int32 indices, each naming segment 0. The image's size,
  // and so the budget, grows by those 4000 bytes.
  bytes.resize(bytes.size() + 4000, 0);  // 1000 indices of segment 0
  lRoadFile& h = *header(bytes);
  // The header is taken after the resize, since resizing may move the bytes.
  Square* sq = h.squares[0].get();
  auto* shared = reinterpret_cast<misc::unaligned<int32_t>*>(bytes.data() + zeros);
  // One link's indices now point at the appended array, which is charged once.
  sq->links[0].segmentIndices.assign(shared, 1000);
  EXPECT_TRUE(lRoadFile::Verify(bytes.data(), bytes.size()));
  // A second link reaching the same 4000 bytes charges them again, and the total charged then
  // exceeds the image's size.
  sq->links[1].segmentIndices.assign(shared, 1000);
  RoadFileFault fault;
  EXPECT_FALSE(lRoadFile::Verify(bytes.data(), bytes.size(), &fault));
  EXPECT_NE(fault.what.find("shared beyond the file's size"), std::string::npos) << fault.what;
}

// A network dense enough for a cell index, its bytes, and damaged copies of the index.
TEST_F(VerifyTest, DamagedCellIndexesAreRefused) {
  std::vector<std::unique_ptr<Road>> heap;
  std::list<Road*> list;
  // 30 three-point roads, 300 apart in x and z and running across a 9000-unit span, make the
  // network dense enough that a cell index is built.
  for (int r = 0; r < 30; ++r) {
    heap.push_back(testing::polyline({E3::Vector(300.0f * static_cast<float>(r) + 100, 0, 100),
                                      E3::Vector(300.0f * static_cast<float>(r) + 200, 0, 5000),
                                      E3::Vector(9000, 0, 300.0f * static_cast<float>(r) + 100)}));
    list.push_back(heap.back().get());
  }
  misc::mmf_write out(1);
  // Build writes the roads after the header placed at the start of the region, and BuildSquares
  // runs after it, over the roads Build wrote.
  out.Create(nullptr, 4 << 20);
  auto* built = ::new (out) lRoadFile(lRoadFile::ROADS, "dense");
  built->Build(list, {}, out);
  built->BuildSquares(out);
  std::vector<uint8_t> dense(out.getBase(), out.getBase() + out.getUsed());
  out.Release();
  ASSERT_TRUE(lRoadFile::Verify(dense.data(), dense.size()));
  // These assertions guard the cases below, which all reach into the table and its first cell set.
  ASSERT_NE(header(dense)->getSquareCells(), nullptr);
  ASSERT_NE(header(dense)->getSquareCells()->cells[0].get(), nullptr);

  // The accessors give const pointers; the cases write through them into the test's own copy of
  // the bytes.
  auto cellsOf = [](lRoadFile& h) { return const_cast<SquareCells*>(h.getSquareCells()->cells[0].get()); };
  auto tableOf = [](lRoadFile& h) { return const_cast<SquareCellTable*>(h.getSquareCells()); };
  struct Case {
    const char* name;
    const char* fault;
    std::function<const void*(lRoadFile&)> damage;
  };
  // The single-line cases change the table's magic, give it 2 entries for 1 square slot, set a
  // cell count of 0, or set nz to 513, one past a limit the message implies. The count faults are
  // reported at nx even when nz was changed. A NaN cell side is reported at the cell set itself.
  const Case cases[] = {
      {"index outside the file", "lies outside the file",
       [](lRoadFile& h) -> const void* {
         // The header's reserved field carries the cell table's address; 1 << 24 bytes past the
         // header is beyond this image.
         h.reserved = reinterpret_cast<SquareCellTable*>(reinterpret_cast<char*>(&h) + (1 << 24));
         return &h.reserved;
       }},
      {"index not aligned", "not aligned",
       [&](lRoadFile& h) -> const void* {
         // One byte past the table keeps the address inside the image but breaks its alignment.
         h.reserved = reinterpret_cast<SquareCellTable*>(reinterpret_cast<char*>(tableOf(h)) + 1);
         return &h.reserved;
       }},
      {"magic", "another magic", [&](lRoadFile& h) -> const void* { tableOf(h)->magic[0] = 'x'; return tableOf(h); }},
      {"one table entry too many", "2 square cells for 1 square slots",
       [&](lRoadFile& h) -> const void* { setCount(tableOf(h)->cells, 2); return &tableOf(h)->cells; }},
      {"no cells", "0 x", [&](lRoadFile& h) -> const void* { cellsOf(h)->nx = 0; return &cellsOf(h)->nx; }},
      {"too many cells", "x 513 cells", [&](lRoadFile& h) -> const void* { cellsOf(h)->nz = 513; return &cellsOf(h)->nx; }},
      {"cell side", "placement is not finite",
       [&](lRoadFile& h) -> const void* { cellsOf(h)->cell = std::nanf(""); return cellsOf(h); }},
      {"link copy count", "link copies for",
       [&](lRoadFile& h) -> const void* { setCount(cellsOf(h)->links, 3); return &cellsOf(h)->links; }},
      {"link copy width", "the copy of link 2 differs",
       [&](lRoadFile& h) -> const void* { cellsOf(h)->links[2].width = 7; return &cellsOf(h)->links[2]; }},
      {"link copy road", "the copy of link 1 differs",
       [&](lRoadFile& h) -> const void* { cellsOf(h)->links[1].road = &h.roads[0]; return &cellsOf(h)->links[1]; }},
      {"segment copy count", "segment copies for",
       [&](lRoadFile& h) -> const void* { setCount(cellsOf(h)->slots, 7); return &cellsOf(h)->slots; }},
      {"segment copy index", "the copy of listed segment 3 differs",
       [&](lRoadFile& h) -> const void* { cellsOf(h)->slots[3].index = 0; return &cellsOf(h)->slots[3]; }},
      {"segment copy target", "the copy of listed segment 4 differs",
       [&](lRoadFile& h) -> const void* {
         // Slot 4 is pointed at road 9's first segment, so its copy no longer matches the segment
         // it lists.
         cellsOf(h)->slots[4].segment = &h.roads[9].segments[0];
         return &cellsOf(h)->slots[4];
       }},
      {"lists not covered", "do not cover",
       [&](lRoadFile& h) -> const void* {
         SquareCells* c = cellsOf(h);
         // The entry at nx * nz closes the last cell's list. Lowering it by one leaves the last
         // reference outside every cell.
         c->starts[static_cast<size_t>(c->nx * c->nz)] -= 1;
         return &c->starts;
       }},
      {"a cell ending before it starts", "ends before it starts",
       [&](lRoadFile& h) -> const void* {
         SquareCells* c = cellsOf(h);
         size_t k = 1;
         while (c->starts[k] == 0) ++k;  // the first cell that lists something
         // That cell then starts at 0xFFFFFFFF, after the boundary that ends it.
         c->starts[k] = 0xFFFFFFFFu;
         return &c->starts[k];
       }},
      {"a reference past the segments", "out of order or past",
       [&](lRoadFile& h) -> const void* { cellsOf(h)->refs[0].slot = 1000000; return &cellsOf(h)->refs[0]; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = dense;
    const void* field = c.damage(*header(bytes));
    RoadFileFault fault;
    EXPECT_FALSE(lRoadFile::Verify(bytes.data(), bytes.size(), &fault));
    EXPECT_NE(fault.what.find(c.fault), std::string::npos) << fault.what;
    EXPECT_EQ(fault.offset, static_cast<uint64_t>(static_cast<const uint8_t*>(field) - bytes.data()));
  }
}

TEST_F(VerifyTest, OpenMapsOnlySoundFiles) {
  // save wraps the bytes in a WrittenNetwork to put them on disk under the temp dir, then gives
  // back their path.
  auto save = [&](const std::vector<uint8_t>& bytes, const char* name) {
    const std::string path = dir_.file(name);
    testing::WrittenNetwork w;
    w.bytes = bytes;
    EXPECT_TRUE(w.save(path));
    return path;
  };
  misc::mmf map;
  // The sound image opens, and the 5 roads of the sample network are readable through the map.
  lRoadFile* h = lRoadFile::Open(save(good_, "good.rn2").c_str(), map);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->roads.count(), 5);

  // A missing file gives null rather than an error.
  EXPECT_EQ(lRoadFile::Open(dir_.file("missing.rn2").c_str(), map), nullptr);
  std::vector<uint8_t> bytes = good_;
  // Changing the first byte breaks the magic. Open refuses the file and leaves the map unopened.
  bytes[0] = 'R';
  misc::mmf other;
  EXPECT_EQ(lRoadFile::Open(save(bytes, "magic.rn2").c_str(), other), nullptr);
  EXPECT_FALSE(other.isOpen());
  bytes = good_;
  // A null start anchor passes the header read but fails the structural check, so Open again gives
  // null with the map closed.
  header(bytes)->roads[0].start.road = nullptr;
  EXPECT_EQ(lRoadFile::Open(save(bytes, "damaged.rn2").c_str(), other), nullptr);
  EXPECT_FALSE(other.isOpen());
  // A 100-byte file is too short for the header. Open throws misc::error for it instead of
  // returning null.
  bytes.assign(good_.begin(), good_.begin() + 100);
  try {
    lRoadFile::Open(save(bytes, "short.rn2").c_str(), other);
    ADD_FAILURE() << "opened";
  } catch (const misc::error& e) {
    EXPECT_STREQ(e.text(), "try outside file access on reading lRoadFile");
  }
}

}  // namespace
}  // namespace roads
