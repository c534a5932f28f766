// lTextureManager: the renderer's device textures by name, loaded a little at a time.
//
// A texture of the land textures file (InitTexFile) is streamed one mip level per step, the
// smallest first, so something coarse shows at once; any other name is loaded whole from an image
// file in the default texture folder (InitDefaultTexDir; .bmp and anything else as DXT1, .tga as
// DXT5, .dds in its own format). Each name has one tex_desc; the renderer holds tex_desc_ref
// handles to it. Load spends about a time budget per call (frame) on the entries of two load
// lists; PreLoad pages the file's levels in one entry per call, ahead of Load, which waits for
// it. Textures nobody holds go with freeUnused into a pool of spare textures, reused for the next
// texture of the same format, size and level count. Every step is reported to the "resman" ring
// (see resman_log.h) and, for whole textures, to the caller's log file.
//
// Lifetime: a tex_desc lives while the manager lists it or a handle holds it, whichever is
// longer; flash and the destructor release every texture, and a descriptor still held after that
// stays empty. The device is the caller's and must outlive its use here (Init to Exit, and to
// flash or the destructor for the textures); textures it made are released whatever the order.
//
// One thread: the render thread that owns the device.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "geomesh/export.h"
#include "geomesh/texture_manager/texture_pool.h"
#include "geomesh/textures/land_textures_file.h"
#include "misc/fun_eval_time_counter.h"
#include "misc/nocase.h"
#include "platform/gfx/com_ref.h"
#include "platform/gfx/d3d8.h"

class GEOMESH_API lTextureManager {
 public:
  class tex_desc;
  class tex_desc_ref;

  lTextureManager();
  ~lTextureManager();
  lTextureManager(const lTextureManager&) = delete;
  lTextureManager& operator=(const lTextureManager&) = delete;

  // The device (not owned), the pool of the textures made for the land textures file, the
  // render-target mode (every level loaded is drawn once, so that the driver uploads it) and a
  // log file for whole textures (not owned; may be null). Throws misc::error "DX error %d" when
  // the render-target objects cannot be made. Spare and staging textures of another device are
  // released.
  void Init(IDirect3DDevice8* device, D3DPOOL pool, bool renderTargetMode, FILE* log);
  // Releases the render-target objects and closes the land textures file. Textures made from
  // the file go to the spare pool and their descriptors forget the file.
  void Exit();
  // The prefix of image file paths, used as it stands (it ends with a path separator).
  void InitDefaultTexDir(const char* dir);
  // Opens one more land textures file (ILandTexturesFile::Open).
  bool InitTexFile(const char* path);
  ILandTexturesFile& getTexturesFile() { return *file_; }

  // The descriptor of `name` (a name without "." becomes name.bmp when the file has that entry,
  // else name.dds), made on first request and advanced by one quick step; `level` raises its
  // wanted level, and it joins load list `list` and preload list `list` (0, or anything else
  // for 1). Letter case does not count. An empty handle for a null name.
  tex_desc_ref getTexture(const char* name, int level, int list);
  // Moves an entry of this manager to the end of list 0 or 1 of its kind.
  void AddToPreLoadList(tex_desc* desc, int list);
  void AddToLoadList(tex_desc* desc, int list);

  // One preload step of the first entry of preload list 0 (or of list 1 when 0 is empty). True
  // when both lists were empty.
  bool PreLoad();
  // One step for every entry of load list 0 (quick ones once counter.seconds passes budget), then
  // steps for entries of list 1 while counter.seconds stays within budget; each step is measured
  // into counter. True when both load lists are empty afterwards. Throws misc::error "DX error
  // %d" when render-target mode cannot switch the device's render target (the device is left
  // as it was).
  bool Load(misc::FunEvalTimeCounter& counter, float budget);
  // Forgets every descriptor no handle holds; their textures go to the spare pool.
  void freeUnused();
  // Forgets everything: the lists, every descriptor (its texture released) and every spare and
  // staging texture.
  void flash();

  // A texture for the entry's levels (from its permanent level down when `small`): a spare one
  // of the same format, size and level count, else a new one in the manager's pool. Null when
  // none can be made (no device, no levels, or the device refuses). The caller owns it.
  IDirect3DTexture8* CreateTextureFromTexFile(TexFileHeader::texture* source, bool small);
  // Copies level `level` of the entry into level `targetLevel` (-1: the same) of `texture`.
  // False when a device call fails or the entry's level and the texture's differ in size or
  // format (then as many bytes as both hold are copied).
  bool LoadSurface(TexFileHeader::texture* source, int level, IDirect3DTexture8* texture,
                   int targetLevel);
  // The image file `name` in the default folder as a managed texture with a full mip chain; null
  // when it cannot be read. Names reaching outside the folder ("..", a leading separator) are
  // refused. The caller owns the texture.
  IDirect3DTexture8* LoadFullTexture(const char* name);
  // Takes the caller's texture into the spare pool.
  void ReleaseTexture(IDirect3DTexture8* texture);
  // No substitute textures are made here: null.
  IDirect3DTexture8* GetPermanentTexture(TexFileHeader::texture* source);
  // Reads the texture's description; nothing is kept.
  void AddMemoryTexture(IDirect3DTexture8* texture);
  // Textures loaded by the last Load (less those released since), with their bytes in `bytes`.
  int getStatistic(int& bytes);

  // The ring all managers report to (resman_log.h).
  static void SetRingName(const char* name);
  // The clock Load measures its steps with (the platform's counter unless set); not owned.
  void setClock(const misc::TickClock& clock) { clock_ = &clock; }
  // Bytes the spare and staging textures may hold together (TexturePool::kDefaultBudget).
  void setCacheBudget(uint64_t bytes);
  const textures::TexturePool& pool() const { return pool_; }
  // Descriptors listed, and entries of a list (0 or 1).
  int descriptorCount() const { return static_cast<int>(set_.size()); }
  int preloadListSize(int list) const { return preload_[list ? 1 : 0].size; }
  int loadListSize(int list) const { return load_[list ? 1 : 0].size; }

 private:
  class RenderTargetScope;
  struct List;
  // An entry's place in a list of one kind (preload or load): the lists run through the entries.
  struct Link {
    tex_desc* prev = nullptr;
    tex_desc* next = nullptr;
    List* list = nullptr;  // null: in no list of that kind
  };
  using Kind = Link tex_desc::*;
  struct List {
    tex_desc* first = nullptr;
    tex_desc* last = nullptr;
    int size = 0;
    bool empty() const { return first == nullptr; }
  };

  // Appends d to `list`, out of the list of that kind it was in.
  static void link(List& list, Kind kind, tex_desc* d);
  static void drop(Kind kind, tex_desc* d);
  void forget(tex_desc* d);
  // Copies packed rows of `row` bytes into a level, whatever its pitch.
  bool copyLevel(IDirect3DTexture8* texture, UINT level, uint64_t row, const uint8_t* bytes, uint64_t size);
  // The cached system-memory texture that fills default-pool textures of this level 0.
  platform::gfx::ComRef<IDirect3DTexture8> stagingFor(const D3DSURFACE_DESC& level0);

  ILandTexturesFile* file_;
  std::string texDir_;
  IDirect3DDevice8* device_ = nullptr;
  FILE* log_ = nullptr;
  D3DPOOL texturePool_ = D3DPOOL_MANAGED;
  std::map<std::string, tex_desc*, misc::NoCaseLess> set_;
  List preload_[2];
  List load_[2];
  textures::TexturePool pool_;
  platform::gfx::ComRef<IDirect3DTexture8> renderTarget_;
  platform::gfx::ComRef<IDirect3DVertexBuffer8> vertices_;
  bool renderTargetMode_ = false;
  bool drawing_ = false;  // inside Load's render-target section
  int64_t bytes_ = 0;  // statistics of the last Load
  int64_t textures_ = 0;
  const misc::TickClock* clock_;
};

class GEOMESH_API lTextureManager::tex_desc {
 public:
  static constexpr int32_t kNothingLoaded = 100;

  tex_desc() = default;
  ~tex_desc();  // free(nullptr)
  tex_desc(const tex_desc&) = delete;
  tex_desc& operator=(const tex_desc&) = delete;

  bool isLoaded() const { return texture != nullptr || permanent != nullptr; }
  bool isUnused() const { return useCount == 0; }
  bool operator<(const tex_desc& other) const { return misc::compareNoCase(name, other.name) < 0; }

  // Advances the texture by at most one mip level (`quick`: only when it has no texture yet);
  // true when the wanted level (at most the entry's smallest) is loaded or cannot be.
  bool load(bool quick, lTextureManager* manager);
  // Pages in one more level of the entry, from the smallest; true when the wanted level (at most
  // the smallest) is reached, and for a texture loaded from an image file.
  bool preload();
  // Gives the texture to the manager's spare pool (or releases it without a manager) and
  // forgets the entry.
  void free(lTextureManager* manager);
  // Sets cull mode none and binds the texture (the permanent one when set) to `stage`.
  void setTexture(unsigned stage, IDirect3DDevice8* device);
  // Asks the device to make the texture resident.
  void PreDraw();

  IDirect3DTexture8* permanent = nullptr;  // never set here
  IDirect3DTexture8* texture = nullptr;    // one reference, owned
  TexFileHeader::texture* source = nullptr;  // points into the manager's land textures file
  int32_t loadedLevel = kNothingLoaded;      // finest level in `texture`
  int32_t wantedLevel = 0;
  int32_t preloadLevel = kNothingLoaded;
  int32_t useCount = 0;  // handles
  int32_t reserved = 0;
  std::string name;  // with its extension
  bool roadFlag = false;  // the requested name began with "r_"
  bool notBmp = false;    // the extension is not ".bmp"

 private:
  friend class lTextureManager;
  friend class lTextureManager::tex_desc_ref;

  // The levels of the entry (those of the entry it shares, when it shares).
  int levelCount() const { return source != nullptr ? source->levels().count() : 0; }
  // The level reached when loading is done: wantedLevel, at most the entry's smallest.
  int32_t target() const;

  lTextureManager* owner_ = nullptr;  // null once forgotten: then deleted with its last handle
  Link preloadLink_, loadLink_;
};

class GEOMESH_API lTextureManager::tex_desc_ref {
 public:
  tex_desc_ref() = default;
  explicit tex_desc_ref(tex_desc* desc);
  tex_desc_ref(const tex_desc_ref& other) : tex_desc_ref(other.desc_) {}
  tex_desc_ref(tex_desc_ref&& other) noexcept : desc_(other.desc_) { other.desc_ = nullptr; }
  tex_desc_ref& operator=(tex_desc_ref other) noexcept {
    std::swap(desc_, other.desc_);
    return *this;
  }
  ~tex_desc_ref() { reset(); }

  tex_desc* get() const { return desc_; }
  tex_desc* operator->() const { return desc_; }
  tex_desc& operator*() const { return *desc_; }
  explicit operator bool() const { return desc_ != nullptr; }
  void reset();

 private:
  tex_desc* desc_ = nullptr;
};
