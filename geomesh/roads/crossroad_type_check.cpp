// The structural check of junction templates, shared by template files and built road files.
#include <cmath>
#include <cstring>
#include <vector>

#include "geomesh/geometry/model_file.h"
#include "geomesh/roads/road_file_verify.h"

namespace roads::detail {
namespace {

// Byte offsets of the start and end anchors inside a Road record; a road end pointer is taken as
// an end only when its offset inside some road of the template equals one of them.
constexpr size_t kStartAt = offsetof(Road, start), kEndAt = offsetof(Road, end);

bool finite(const E3::Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The index of p among the n records from first, or -1.
template <class T>
int64_t indexOf(const T* p, const T* first, int n) {
  if (first == nullptr || p == nullptr) return -1;
  // Works on integer addresses, so a pointer below the array, past it or between two records gives
  // -1 without forming an out-of-range pointer; e.g. with first at 1000 and 12-byte records, 1024
  // gives index 2 and 1020 gives -1, and index n or beyond is refused.
  const uintptr_t a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(first);
  if (a < b || (a - b) % sizeof(T) != 0 || (a - b) / sizeof(T) >= static_cast<uint64_t>(n)) return -1;
  return static_cast<int64_t>((a - b) / sizeof(T));
}

template <class T>
int countOf(const misc::vector<T>& v) {
  return v.empty() ? 0 : v.count();
}

}  // namespace

// Deducts bytes from the remaining budget_, or refuses without deducting. Every record visited is
// charged here, so the bytes walked over all templates stay within the starting budget however
// often records are shared.
bool CrossTypeCheck::charge(uint64_t bytes) {
  if (bytes > budget_) return false;
  budget_ -= bytes;
  return true;
}

// A junction without a template passes. On failure the reason gets a prefix and where moves to the
// junction's own crossType field, so the reported offset lies in the road file's junction, not
// inside the template.
bool CrossTypeCheck::check(const Crossroad& junction, std::string& what, const void*& where) {
  if (junction.crossType.isNull()) return true;
  if (!type(junction.crossType.get(), what, where)) {
    what = "names a junction template that is not sound: " + what;
    where = &junction.crossType;
    return false;
  }
  return true;
}

bool CrossTypeCheck::type(const CrossroadType* t, std::string& what, const void*& where) {
  // Templates already found sound are neither checked nor charged again, so a template named by
  // many entries or junctions costs its bytes once.
  if (sound_.count(t) != 0) return true;
  where = t;
  // The whole record must lie in the image before any field is read; where is cleared because t is
  // not an address inside the file.
  if (!image_.range(t, sizeof(CrossroadType))) {
    what = "the template lies outside the file";
    where = nullptr;
    return false;
  }
  // The record itself is charged first; the arrays it names are charged below, once they are known
  // to fit.
  if (!charge(sizeof(CrossroadType))) return what = "templates shared beyond the file's size", false;
  // The name must hold a zero within its fixed 128 bytes, or reading it as a C string would run
  // past the field.
  if (std::memchr(t->name, 0, sizeof t->name) == nullptr) return what = "the name has no terminator", false;
  where = &t->roads;
  if (!image_.elements(t->roads)) return what = "its roads do not fit the file", false;
  if (!t->roads.empty()) {
    int32_t n = 0;
    // The four bytes just before the first road hold a count of their own, which must lie in the
    // image and equal the vector's count; e.g. a prefix of 4 before three roads is refused.
    const uint8_t* prefix = reinterpret_cast<const uint8_t*>(t->roads.data()) - 4;
    if (!image_.range(prefix, 4)) return what = "the count before its roads lies outside the file", false;
    std::memcpy(&n, prefix, 4);
    if (n != t->roads.count()) return what = "the count before its roads differs from theirs", false;
  }
  where = &t->crossroads;
  if (!image_.elements(t->crossroads)) return what = "its junctions do not fit the file", false;
  where = &t->angles;
  if (!image_.elements(t->angles)) return what = "its exits do not fit the file", false;
  where = t;
  // The three arrays' sizes in 64-bit arithmetic, so large counts cannot wrap before charge
  // compares them with the budget.
  const uint64_t bytes = static_cast<uint64_t>(countOf(t->roads)) * sizeof(Road) +
                         static_cast<uint64_t>(countOf(t->crossroads)) * sizeof(Crossroad) +
                         static_cast<uint64_t>(countOf(t->angles)) * sizeof(CrossroadType::CrossAngle);
  if (!charge(bytes)) return what = "templates shared beyond the file's size", false;
  // The template joins sound_ only after its junctions and model pass, so a template that fails is
  // never cached as sound.
  if (!junctions(*t, what, where) || !model(*t, what, where)) return false;
  sound_.insert(t);
  return true;
}

bool CrossTypeCheck::junctions(const CrossroadType& t, std::string& what, const void*& where) {
  const Road* roads = t.roads.empty() ? nullptr : t.roads.data();
  const Crossroad* cross = t.crossroads.empty() ? nullptr : t.crossroads.data();
  const int roadCount = countOf(t.roads), crossCount = countOf(t.crossroads);
  // Three passes: every junction's road ends, then every road's two ends and segments, then every
  // exit. The first pass flags in listed which ends some junction lists, one flag per end (road
  // i's start at 2i, its end at 2i + 1), so the second pass can require that the listing runs both
  // ways.
  std::vector<uint8_t> listed(static_cast<size_t>(roadCount) * 2, 0);
  for (int j = 0; j < crossCount; ++j) {
    const Crossroad& c = cross[j];
    where = &c.crossType;
    // Junctions inside a template may not name templates, so the check never descends from one
    // template into another.
    if (!c.crossType.isNull()) return what = "a junction of the template names a template", false;
    where = &c.objects;
    // The objects vector must be empty and its stored count not negative.
    if (!c.objects.empty() || c.objects.count() < 0) return what = "a junction of the template has objects", false;
    where = &c.anchors;
    if (!image_.elements(c.anchors)) return what = "a junction's road ends do not fit the file", false;
    // Each road end entry is a 4-byte pointer, charged before the entries are read.
    if (!charge(static_cast<uint64_t>(countOf(c.anchors)) * 4))
      return what = "templates shared beyond the file's size", false;
    for (const misc::ptr<RoadAnchor>& a : c.anchors) {
      where = &a;
      // The entry must point into this template's roads at exactly a start or end anchor; pointers
      // to other records, to other templates' roads or into the middle of a road are refused.
      const uintptr_t at = reinterpret_cast<uintptr_t>(a.get()), first = reinterpret_cast<uintptr_t>(roads);
      const bool inRoads = roads != nullptr && !a.isNull() && at >= first &&
                           (at - first) / sizeof(Road) < static_cast<uint64_t>(roadCount);
      const size_t within = inRoads ? (at - first) % sizeof(Road) : 0;
      if (!inRoads || (within != kStartAt && within != kEndAt))
        return what = "a junction lists a road end that is not the end of a road of the template", false;
      // The flag slot of the end: e.g. the end anchor of road 1 gives 1 * 2 + 1 = 3.
      const size_t slot = (at - first) / sizeof(Road) * 2 + (within == kEndAt ? 1 : 0);
      // The end a junction lists must name that junction back.
      if (a.get()->cross.get() != &c) return what = "a junction lists a road end that names another", false;
      // A second entry for the same end, in this junction or in another, is refused.
      if (listed[slot]) return what = "a junction lists a road end twice", false;
      listed[slot] = 1;
    }
  }
  for (int i = 0; i < roadCount; ++i) {
    const Road& r = roads[i];
    where = &r.start;
    // Each road's start anchor must name the road and be a start, and its end anchor must name the
    // road and be an end.
    if (r.start.road.get() != &r || !r.start.isStart() || r.end.road.get() != &r || !r.end.isEnd())
      return what = "a road's ends are not its own", false;
    for (int e = 0; e < 2; ++e) {
      const RoadAnchor& a = e == 0 ? r.start : r.end;
      where = &a.cross;
      // An end without a junction passes; an end with one must name a junction of this template
      // that listed it in the first pass.
      if (!a.cross.isNull() && indexOf(a.cross.get(), cross, crossCount) < 0)
        return what = "a road end names no junction of the template", false;
      if (!a.cross.isNull() && !listed[static_cast<size_t>(i) * 2 + static_cast<size_t>(e)])
        return what = "a road end's junction does not list it", false;
    }
    where = &r.objects;
    if (!r.objects.empty() || r.objects.count() < 0) return what = "a road of the template has objects", false;
    where = &r.segments;
    if (!image_.elements(r.segments)) return what = "a road's segments do not fit the file", false;
    if (!charge(static_cast<uint64_t>(countOf(r.segments)) * sizeof(Segment)))
      return what = "templates shared beyond the file's size", false;
    // Copies recompute the lengths (Road::CalcLength): they must stay finite too.
    float length = 0;
    // Every stored float of each segment must be finite, and so must the running float sum of
    // getLength over the road, which can overflow even when each stored field is finite.
    for (const Segment& s : r.segments) {
      where = &s;
      if (!finite(s.startPoint) || !finite(s.endPoint) || !finite(s.center) || !std::isfinite(s.radius.get()) ||
          !std::isfinite(s.startAngle.get()) || !std::isfinite(s.endAngle.get()) || !std::isfinite(s.length.get()))
        return what = "a segment of the template is not finite", false;
      length += s.getLength();
      if (!std::isfinite(length)) return what = "a road of the template has no finite length", false;
    }
  }
  // Each exit must name a junction of this template at an exact record address, and that junction
  // must have at least one road end, since getOutTangent reads its first end; the angle must be
  // finite.
  for (const CrossroadType::CrossAngle& e : t.angles) {
    where = &e.out;
    const int64_t j = indexOf(e.out.get(), cross, crossCount);
    if (j < 0) return what = "an exit names no junction of the template", false;
    if (cross[j].anchors.empty()) return what = "an exit's junction has no road ends", false;
    where = &e.angle;
    if (!std::isfinite(e.angle.get())) return what = "an exit's angle is not finite", false;
  }
  return true;
}

bool CrossTypeCheck::model(const CrossroadType& t, std::string& what, const void*& where) {
  // A template without a model passes.
  if (t.model.isNull()) return true;
  where = &t.model;
  const models::lModel* m = t.model.get();
  // The model record and its items must lie in the image, and are charged like the template's
  // arrays before any item is read.
  if (!image_.range(m, sizeof(models::lModel))) return what = "the model lies outside the file", false;
  if (!image_.elements(m->items)) return what = "the model's items do not fit the file", false;
  if (!charge(sizeof(models::lModel) + static_cast<uint64_t>(countOf(m->items)) * sizeof(geometry::GeometryItem)))
    return what = "templates shared beyond the file's size", false;
  // Each item goes through the shared item checker; on failure where takes the address it blames.
  for (const geometry::GeometryItem& item : m->items) {
    if (!items_.item(&item)) {
      where = items_.at();
      return what = std::string("a model item: ") + items_.fault(), false;
    }
    // items_.work() is the item checker's accumulated work; once it passes the image size the
    // check stops, which bounds items shared by several models.
    if (items_.work() > imageSize_) return what = "model items shared beyond the file's size", false;
  }
  return true;
}

}  // namespace roads::detail
