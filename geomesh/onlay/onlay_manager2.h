// lOnLayManager2: the onlay files of a folder regrouped for drawing in batches. Per square it
// gives the onlays by semantic type and then by texture name (getSquareData), and it converts
// everything loaded into a complex onlay file (complex_file.h: one batch per kind, semantic and
// texture of a square, with the square's arrays merged) or into a first-generation superficial
// file (one object per onlay).
//
// Onlays are never copied when loaded: the lists hold pointers into the files, which stay
// mapped until Close or destruction. Loading, saving and queries run on one thread.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "geomesh/export.h"
#include "geomesh/frame/intpoint.h"
#include "geomesh/onlay/indexed_map.h"
#include "geomesh/onlay/onlay_file.h"
#include "misc/mmf_write.h"

class GEOMESH_API lOnLayManager2 {
 public:
  using OnlayList = std::list<const OnLaySquareSection::OnLay*>;

  // The onlays of one semantic type in one square, by texture name (letter case kept, byte
  // order).
  class GEOMESH_API onlaytexstruct {
   public:
    std::string name;  // the semantic name of the last group of this type (empty until set)
    int type = 0;      // semantic type
    int prior = 0;     // the name's priority in the semantic table, 100 when it has none
    int64_t vertexCount = 0, faceCount = 0;  // totals over all its onlays

    int getTexCount() const { return textures_.size(); }
    // The i-th list, with its texture name in `name`; outside [0, getTexCount()) an empty list
    // and a null name.
    const OnlayList& getTex(int i, const char*& name) const;
    void preload() {}

   private:
    friend class lOnLayManager2;
    onlay::IndexedMap<std::string, OnlayList> textures_;
  };

  // The onlays of one square by semantic type (ascending).
  class GEOMESH_API onlaysemstruct {
   public:
    bool empty() const { return types_.empty(); }
    int getSemanticCount() const { return types_.size(); }
    // The i-th type's onlays and the type; null and 33 (no semantic) outside the count.
    onlaytexstruct* getSemantic(int i);
    const onlaytexstruct* getSemantic(int i) const;
    int getSemanticType(int i) const;

   private:
    friend class lOnLayManager2;
    onlay::IndexedMap<int, onlaytexstruct> types_;
  };

  lOnLayManager2() = default;
  ~lOnLayManager2() = default;
  lOnLayManager2(const lOnLayManager2&) = delete;
  lOnLayManager2& operator=(const lOnLayManager2&) = delete;

  // Loads every "olo" file of the directory, adding to what is loaded. Files that do not open
  // are skipped; always true. GetError names them.
  bool Open(const char* directory);
  // Forgets everything loaded and closes every file.
  void Close();

  // Adds the onlays of the square at level 0 or 1 to `out` (not emptied first); other levels
  // and squares without records leave it as it is.
  void getSquareData(intpoint pos, int level, onlaysemstruct& out) const;

  // Writes everything loaded at level 0 as a complex onlay file (replacing `path` atomically).
  // False, with the reason in GetError and nothing written, when a square has more than 65536
  // vertices or a texture name is longer than its 32-byte field; failures of the image writer
  // throw misc::error, and nothing is written then either.
  bool SaveToComplexOnLayFile(const char* path);
  // Writes every onlay loaded at level 0 as an object of a first-generation superficial file.
  // False, nothing written, when an onlay has more vertices than a geometry source holds or a
  // texture name is longer than the 32 characters of a material parameter; writer failures
  // throw as above.
  bool SaveToSuperficialFile(const char* path);

  // The same files built into an empty image the caller made (8-byte alignment for the complex
  // file, any for the superficial one) and then writes or keeps in memory. False, with nothing
  // allocated, where the saves refuse; throws what the image throws.
  bool BuildComplexOnLayFile(misc::mmf_write& image);
  bool BuildSuperficialFile(misc::mmf_write& image);

  // The lines of the loads (files that failed, records left out) and of the last failed save.
  const char* GetError() const { return error_.c_str(); }

  // The most vertices of one square of a complex file: its indices are 16 bits wide.
  static constexpr int kMaxSquareVertices = 65536;

 private:
  struct SquareRef {
    const OnLayFile* file;
    int index;
  };

  // The (kind, semantic, texture) groups of one level-0 square, ready to be written.
  struct Batch;
  bool collect(std::vector<Batch>& batches);

  std::list<OnLayFile> files_;
  std::map<intpoint, std::vector<SquareRef>> levels_[3];
  std::string error_;
};
