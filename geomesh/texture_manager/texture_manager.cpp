/*
 * Keeps one reference-counted entry per texture name. Each entry is fed either level by level from
 * the opened land textures file or all at once from an image file in the texture folder.
 * getTexture finds or makes the entry, gives it a quick first step and queues it on a load list
 * and a preload list. PreLoad touches the file pages of one entry per call, and Load walks the
 * load lists under a time budget, copying one level per step from the smallest level to the
 * largest. Released textures go to a pool keyed by format, size and level count, and levels of
 * default-pool textures pass through a system-memory staging texture.
 */
#include "geomesh/texture_manager/texture_manager.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "geomesh/texture_manager/resman_log.h"
#include "geomesh/textures/image_loader.h"
#include "misc/error.h"
#include "platform/file_case.h"
#include "platform/gfx/format.h"

using platform::gfx::ComRef;
using textures::ResmanMessage;
using textures::TexturePool;
using tex_desc = lTextureManager::tex_desc;
using tex_desc_ref = lTextureManager::tex_desc_ref;

namespace {

constexpr UINT kRenderTargetSide = 16;
// This buffer holds four 24-byte vertices; Init fills the first three with one triangle and zeros
// the rest.
constexpr UINT kVertexBufferBytes = 96;
constexpr DWORD kVertexFormat = D3DFVF_XYZRHW | D3DFVF_TEX1;
constexpr UINT kVertexStride = 24;  // x, y, z, rhw, u, v

// Every device failure becomes a misc::error that carries the HRESULT as a number.
[[noreturn]] void dxError(HRESULT hr) { throw misc::error("DX error %d", static_cast<int>(hr)); }

// Reads one byte of every 4096 of a level, so that the system pages it in.
void touch(const TexFileHeader::surface& level) {
  // The pointer is volatile so that reads whose values go unused are not dropped.
  const volatile char* bytes = level.getData();
  if (bytes == nullptr) return;
  // For example, a level of 10000 bytes is read at offsets 0, 4096 and 8192.
  for (int32_t at = 0; at < level.size; at += 4096) (void)bytes[at];
}

// A name that stays inside the folder it is looked up in: no "..", not absolute.
bool staysInFolder(const char* name) {
  // Both separators count, so a name is judged the same whichever platform it was written for.
  if (name[0] == '/' || name[0] == '\\') return false;
  const char* part = name;
  for (const char* p = name;; ++p) {
    if (*p == '/' || *p == '\\' || *p == 0) {
      // Each part between separators is checked, and only a part that is exactly ".." is refused.
      // "a/../b" fails, while "a..b" and "..x" pass.
      if (p - part == 2 && part[0] == '.' && part[1] == '.') return false;
      if (*p == 0) return true;
      part = p + 1;
    }
  }
}

}  // namespace

// Load's render-target section: the device draws into the small texture, without a depth
// buffer, from the manager's vertex buffer; on the way out (however it is left) the device gets
// back its render target, depth surface and viewport, and lets go of what was bound here.
class lTextureManager::RenderTargetScope {
 public:
  // The device's depth surface, render target and viewport are saved first, so restore can put
  // them back.
  explicit RenderTargetScope(lTextureManager& m) : m_(m), device_(m.device_) {
    if (device_ == nullptr) dxError(D3DERR_INVALIDCALL);
    // A device without a depth surface is allowed: depth_ stays empty, and restore sets the old
    // target back with no depth.
    if (device_->GetDepthStencilSurface(depth_.put()) != D3D_OK) depth_.reset();
    if (HRESULT hr = device_->GetRenderTarget(target_.put()); hr != D3D_OK) dxError(hr);
    haveViewport_ = device_->GetViewport(&viewport_) == D3D_OK;
    ComRef<IDirect3DSurface8> small;
    HRESULT hr = m.renderTarget_->GetSurfaceLevel(0, small.put());
    // The small target is bound with no depth surface, so drawing here never touches the caller's
    // depth buffer.
    if (hr == D3D_OK) hr = device_->SetRenderTarget(small.get(), nullptr);
    if (hr != D3D_OK) dxError(hr);
    // From this point on, restore must put the old render target back.
    switched_ = true;
    // A scene the caller began already serves: only a scene begun here is ended here.
    began_ = device_->BeginScene() == D3D_OK;
    device_->SetRenderState(D3DRS_SHADEMODE, 1);  // flat
    device_->SetRenderState(D3DRS_CULLMODE, 1);   // none
    device_->SetRenderState(D3DRS_LIGHTING, 0);
    device_->SetRenderState(D3DRS_CLIPPING, 0);
    device_->SetVertexShader(kVertexFormat);
    device_->SetPixelShader(0);
    device_->SetStreamSource(0, m.vertices_.get(), kVertexStride);
    // drawing_ tells LoadSurface to draw with each level it fills.
    m.drawing_ = true;
  }
  RenderTargetScope(const RenderTargetScope&) = delete;
  RenderTargetScope& operator=(const RenderTargetScope&) = delete;
  // When the scope is left by an exception, a restore failure is ignored, because a throw from a
  // destructor during unwinding would call std::terminate.
  ~RenderTargetScope() {
    if (!done_) restore();
  }

  // Restores the device; throws "DX error %d" when its render target cannot be set back.
  void finish() {
    // done_ is set before restore, so if dxError throws, the destructor does not restore a second
    // time.
    done_ = true;
    if (HRESULT hr = restore(); hr != D3D_OK) dxError(hr);
  }

 private:
  // Unbinds the texture and vertex stream bound here and ends only a scene begun here. It puts
  // back the viewport only if it was read, and returns the result of setting the render target
  // back.
  HRESULT restore() {
    m_.drawing_ = false;
    device_->SetTexture(0, nullptr);
    device_->SetStreamSource(0, nullptr, 0);
    if (began_) device_->EndScene();
    HRESULT hr = D3D_OK;
    if (switched_) hr = device_->SetRenderTarget(target_.get(), depth_.get());
    if (haveViewport_) device_->SetViewport(&viewport_);
    return hr;
  }

  lTextureManager& m_;
  IDirect3DDevice8* device_;
  ComRef<IDirect3DSurface8> target_, depth_;
  D3DVIEWPORT8 viewport_{};
  bool haveViewport_ = false, switched_ = false, began_ = false, done_ = false;
};

// --- tex_desc ----------------------------------------------------------------------------------

tex_desc::~tex_desc() { free(nullptr); }

int32_t tex_desc::target() const {
  const int n = levelCount();
  // With a file source, wantedLevel is cut to the smallest level. For example, with 5 levels and
  // wantedLevel 7 the target is 4; without a source, wantedLevel is returned as it is.
  return source != nullptr && n > 0 && wantedLevel > n - 1 ? n - 1 : wantedLevel;
}

// Performs one step of loading. It returns true when the entry needs no more steps, and false when
// more are needed or a quick step declined to copy anything.
bool tex_desc::load(bool quick, lTextureManager* manager) {
  const int32_t goal = target();
  // loadedLevel is the largest level loaded so far, as a mip index where a lower index means a
  // larger level. goal >= loadedLevel therefore means nothing is missing.
  if (goal >= loadedLevel) return true;
  // A quick step only creates a missing texture; an entry that already has a texture waits for a
  // full step.
  if (quick && texture != nullptr) return false;
  if (manager == nullptr || manager->device_ == nullptr) {
    // Nothing can be made yet; the entry stays as it is for a later call.
    ResmanMessage("tex %s not created", name.c_str());
    return false;
  }
  if (source != nullptr) {
    // The next level to copy is loadedLevel - 1, so a full step waits until preload has touched
    // that level.
    if (!quick && preloadLevel >= loadedLevel) return false;  // preloading has not got ahead yet
    if (texture == nullptr) {
      permanent = manager->GetPermanentTexture(source);
      texture = manager->CreateTextureFromTexFile(source, false);
      // An entry whose texture cannot be created is finished: it reports done with loadedLevel 0
      // and no texture.
      if (texture == nullptr) {
        loadedLevel = 0;
        ResmanMessage("tex %s not created", name.c_str());
        return true;
      }
      // A new texture holds nothing yet, so loadedLevel starts one past the smallest level.
      loadedLevel = levelCount();
    }
    loadedLevel = std::min(loadedLevel, levelCount());
    const int level = loadedLevel - 1;
    // A level that fails or does not match is reported, but loadedLevel still moves on, so a bad
    // level cannot stall the list.
    if (!manager->LoadSurface(source, level, texture, -1))
      ResmanMessage("tex %s level %d not load", name.c_str(), level);
    --loadedLevel;
    // Once the target is reached, the permanent texture is dropped so setTexture binds the loaded
    // one, and PreLoad asks the device to make it resident.
    if (goal == loadedLevel) {
      permanent = nullptr;
      texture->PreLoad();
    }
  } else {
    // A texture left from a source the manager has closed since goes first.
    if (texture != nullptr) manager->ReleaseTexture(std::exchange(texture, nullptr));
    // An image-file entry loads whole in one step, so loadedLevel 0 marks every level as present.
    texture = manager->LoadFullTexture(name.c_str());
    loadedLevel = 0;
  }
  if (texture == nullptr) {
    ResmanMessage("tex %s not loaded", name.c_str());
  } else if (loadedLevel <= goal) {
    ResmanMessage("tex %s level %d", name.c_str(), loadedLevel);
  }
  return loadedLevel <= goal;
}

// Touches one more level of the file data per call, from the smallest level toward the target. It
// returns true when nothing is left to touch; entries without a file source finish at once.
bool tex_desc::preload() {
  const int n = levelCount();
  if (source == nullptr || n <= 0) return true;
  const int32_t goal = target();
  if (preloadLevel <= goal) return true;
  --preloadLevel;
  if (preloadLevel > n - 1) preloadLevel = n - 1;  // the first step lands on the smallest level
  touch(source->levels()[preloadLevel]);
  return preloadLevel <= goal;
}

// With a manager, the texture goes back to the manager's pool; without one (the destructor or
// flash), it is released outright. The level counters reset only when a texture existed.
void tex_desc::free(lTextureManager* manager) {
  if (texture != nullptr) {
    ResmanMessage("free tex %s", name.c_str());
    if (manager != nullptr) {
      manager->ReleaseTexture(texture);
    } else {
      texture->Release();
    }
    loadedLevel = preloadLevel = kNothingLoaded;
    reserved = 0;
  }
  permanent = nullptr;
  texture = nullptr;
  // source is cleared as well, so an entry freed by Exit loads from the image folder next time,
  // not from the closed file.
  source = nullptr;
}

void tex_desc::setTexture(unsigned stage, IDirect3DDevice8* device) {
  if (device == nullptr) return;
  device->SetRenderState(D3DRS_CULLMODE, 1);
  // The permanent texture is bound while it is set, and the loaded texture otherwise.
  device->SetTexture(stage, permanent != nullptr ? permanent : texture);
}

void tex_desc::PreDraw() {
  if (texture != nullptr) texture->PreLoad();
}

tex_desc_ref::tex_desc_ref(tex_desc* desc) : desc_(desc) {
  if (desc_ != nullptr) ++desc_->useCount;
}

void tex_desc_ref::reset() {
  tex_desc* d = std::exchange(desc_, nullptr);
  // While the manager owns an entry, the manager deletes it. Only after forget clears owner_ does
  // the last handle delete it.
  if (d != nullptr && --d->useCount == 0 && d->owner_ == nullptr) delete d;
}

// --- lTextureManager ----------------------------------------------------------------------------

lTextureManager::lTextureManager()
    : file_(CreateLandTexturesFile()), clock_(&misc::TickClock::system()) {}

lTextureManager::~lTextureManager() {
  // flash releases every texture outright and empties the pool before the render target, vertex
  // buffer and file go.
  flash();
  renderTarget_.reset();
  vertices_.reset();
  file_->Release();
}

void lTextureManager::SetRingName(const char* name) { textures::SetResmanRingName(name); }

// Out of line: the pool is the library's own, and hosts call this.
void lTextureManager::setCacheBudget(uint64_t bytes) { pool_.setBudget(bytes); }

void lTextureManager::Init(IDirect3DDevice8* device, D3DPOOL pool, bool renderTargetMode, FILE* log) {
  // The pool is emptied only when the device changes, because pooled textures were made by the old
  // device.
  if (device != device_) pool_.clear();  // they belong to the other device
  device_ = device;
  texturePool_ = pool;
  log_ = log;
  bytes_ = textures_ = 0;
  renderTarget_.reset();
  vertices_.reset();
  // The mode is off until every step below succeeds, so a throw leaves it off with no render
  // target.
  renderTargetMode_ = false;
  if (!renderTargetMode) return;
  if (device == nullptr) dxError(D3DERR_INVALIDCALL);

  ComRef<IDirect3DTexture8> target;
  HRESULT hr = device->CreateTexture(kRenderTargetSide, kRenderTargetSide, 1, D3DUSAGE_RENDERTARGET,
                                     D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, target.put());
  if (hr != D3D_OK) dxError(hr);
  ComRef<IDirect3DVertexBuffer8> vertices;
  hr = device->CreateVertexBuffer(kVertexBufferBytes, D3DUSAGE_WRITEONLY, kVertexFormat, D3DPOOL_DEFAULT,
                                  vertices.put());
  if (hr != D3D_OK) dxError(hr);
  BYTE* data = nullptr;
  if ((hr = vertices->Lock(0, 0, &data, 0)) != D3D_OK) dxError(hr);
  // One triangle: (x, y, z, rhw, u, v) three times; the rest of the buffer zero.
  const float triangle[18] = {0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0.2f, 0, 10, 10, 0, 0, 0.2f, 0.2f};
  std::memset(data, 0, kVertexBufferBytes);
  std::memcpy(data, triangle, sizeof triangle);
  if ((hr = vertices->Unlock()) != D3D_OK) dxError(hr);
  renderTarget_ = std::move(target);
  vertices_ = std::move(vertices);
  renderTargetMode_ = true;
}

void lTextureManager::Exit() {
  renderTarget_.reset();
  vertices_.reset();
  renderTargetMode_ = false;
  // Nothing may point into the file once it is closed.
  for (auto& [name, d] : set_)
    if (d->source != nullptr) d->free(this);
  file_->Close();
}

void lTextureManager::InitDefaultTexDir(const char* dir) { texDir_ = dir != nullptr ? dir : ""; }

bool lTextureManager::InitTexFile(const char* path) { return file_->Open(path); }

tex_desc_ref lTextureManager::getTexture(const char* requested, int level, int list) {
  if (requested == nullptr) return {};
  std::string name = requested;
  // A name without an extension tries .bmp in the file and falls back to .dds. For example,
  // "grass" becomes "grass.bmp" if the file holds it and "grass.dds" otherwise, and it shares an
  // entry with a request for that full name.
  if (name.find('.') == std::string::npos) {
    name += ".bmp";
    if (file_->getTex(name.c_str()) == nullptr) name.replace(name.size() - 4, 4, ".dds");
  }
  tex_desc* d = nullptr;
  if (auto it = set_.find(name); it != set_.end()) {
    d = it->second;
  } else {
    auto fresh = std::make_unique<tex_desc>();
    fresh->name = name;
    // roadFlag looks at the name as requested, before any extension is added.
    fresh->roadFlag = std::strncmp(requested, "r_", 2) == 0;
    // name.find('.') is never npos here: either the request had a dot or one was just appended.
    fresh->notBmp = strcasecmp(name.c_str() + name.find('.'), ".bmp") != 0;
    fresh->source = file_->getTex(name.c_str());
    fresh->owner_ = this;
    d = fresh.get();
    set_.emplace(name, fresh.release());
  }
  tex_desc_ref ref(d);
  // The quick step creates the texture if it is missing, so the caller has something to bind at
  // once; the levels follow through Load.
  d->load(true, this);
  // wantedLevel keeps the largest level index asked for across all requests.
  d->wantedLevel = std::max(d->wantedLevel, static_cast<int32_t>(level));
  AddToLoadList(d, list);
  AddToPreLoadList(d, list);
  return ref;
}

// The load and preload lists are intrusive doubly linked lists. Each entry carries one Link per
// list kind, chosen by the member pointer, so an entry sits in at most one list of each kind. link
// moves the entry to the end of the list, unlinking it first from wherever it was.
void lTextureManager::link(List& list, Kind kind, tex_desc* d) {
  Link& l = d->*kind;
  // Re-adding the last entry changes neither the order nor the size.
  if (l.list == &list && list.last == d) return;  // already last
  drop(kind, d);
  l.prev = list.last;
  l.next = nullptr;
  l.list = &list;
  (list.last != nullptr ? (list.last->*kind).next : list.first) = d;
  list.last = d;
  ++list.size;
}

void lTextureManager::drop(Kind kind, tex_desc* d) {
  Link& l = d->*kind;
  if (l.list == nullptr) return;
  (l.prev != nullptr ? (l.prev->*kind).next : l.list->first) = l.next;
  (l.next != nullptr ? (l.next->*kind).prev : l.list->last) = l.prev;
  --l.list->size;
  // A cleared Link marks the entry as in no list, which is what link and drop test for.
  l = Link{};
}

void lTextureManager::AddToPreLoadList(tex_desc* d, int list) {
  // Entries the manager has forgotten are never queued, and any list index other than 0 means list
  // 1.
  if (d != nullptr && d->owner_ == this) link(preload_[list != 0 ? 1 : 0], &tex_desc::preloadLink_, d);
}

void lTextureManager::AddToLoadList(tex_desc* d, int list) {
  if (d != nullptr && d->owner_ == this) link(load_[list != 0 ? 1 : 0], &tex_desc::loadLink_, d);
}

bool lTextureManager::PreLoad() {
  // List 0 is served before list 1. A finished entry leaves its list, and an unfinished one moves
  // to the end, so entries take turns.
  List* list = !preload_[0].empty() ? &preload_[0] : !preload_[1].empty() ? &preload_[1] : nullptr;
  if (list == nullptr) return true;
  tex_desc* d = list->first;
  if (d->preload()) {
    drop(&tex_desc::preloadLink_, d);
  } else {
    link(*list, &tex_desc::preloadLink_, d);
  }
  return false;
}

// Returns true when both load lists are empty afterwards. bytes_ and textures_ count this call
// only, and getStatistic reports them.
bool lTextureManager::Load(misc::FunEvalTimeCounter& counter, float budget) {
  bytes_ = textures_ = 0;
  if (load_[0].empty() && load_[1].empty()) return true;
  std::optional<RenderTargetScope> scope;
  // The optional scope switches the device for the whole call and is destroyed on any exit,
  // including an exception.
  if (renderTargetMode_) scope.emplace(*this);
  const double limit = budget;
  // One clock reading between two steps serves as the end of one and the start of the next.
  misc::ConsecutiveCalls calls(counter, *clock_);
  auto step = [&](tex_desc* d, bool quick) {
    if (calls.measure([&] { return d->load(quick, this); })) drop(&tex_desc::loadLink_, d);
  };
  // Every entry of list 0 gets a step, a quick one once the budget is spent; list 1 gets the
  // time left, one step per entry at most. A step takes out of the list only its own entry.
  for (tex_desc *d = load_[0].first, *next; d != nullptr; d = next) {
    // next is saved before the step, because a finished step unlinks d.
    next = d->loadLink_.next;
    // For example, with a budget of 0.01 s, once 0.012 s has been measured every remaining entry
    // of list 0 gets a quick step.
    step(d, counter.seconds > limit);
  }
  for (tex_desc *d = load_[1].first, *next; d != nullptr && !(counter.seconds > limit); d = next) {
    next = d->loadLink_.next;
    step(d, false);
  }
  // finish throws if the render target cannot be set back, so the result is returned only after a
  // good restore.
  if (scope) scope->finish();
  return load_[0].empty() && load_[1].empty();
}

// The entry must already be erased from set_. An entry that still has handles is left for its last
// handle to delete.
void lTextureManager::forget(tex_desc* d) {
  drop(&tex_desc::preloadLink_, d);
  drop(&tex_desc::loadLink_, d);
  d->owner_ = nullptr;
  if (d->useCount == 0) delete d;  // else its last handle deletes it
}

void lTextureManager::freeUnused() {
  for (auto it = set_.begin(); it != set_.end();) {
    tex_desc* d = it->second;
    if (d->useCount != 0) {
      ++it;
      continue;
    }
    d->free(this);
    // The entry is erased from the map before forget may delete it, and the iterator returned by
    // erase leads on to the next entry.
    it = set_.erase(it);
    forget(d);
  }
}

void lTextureManager::flash() {
  // Entries still held by handles survive as orphans; their last handle deletes them.
  auto all = std::move(set_);
  // A moved-from map is valid but unspecified, so it is cleared explicitly.
  set_.clear();
  for (auto& [name, d] : all) {
    d->free(nullptr);
    forget(d);
  }
  pool_.clear();
}

// A spare texture of matching format, size and level count is taken from the pool before a new one
// is created. For example, with small set, a 256 x 128 texture of 9 levels and permanentLevel 2 is
// keyed as 64 x 32 with 7 levels.
IDirect3DTexture8* lTextureManager::CreateTextureFromTexFile(TexFileHeader::texture* source, bool small) {
  if (source == nullptr || device_ == nullptr) return nullptr;
  const int count = source->levels().count();
  if (count <= 0 || source->width <= 0 || source->height <= 0) return nullptr;
  TexturePool::Key key{static_cast<D3DFORMAT>(static_cast<uint32_t>(source->format)),
                       static_cast<UINT>(source->width), static_cast<UINT>(source->height), static_cast<UINT>(count)};
  if (small) {
    // The clamp keeps a permanentLevel from the file within the level range, so the key never asks
    // for zero levels.
    const int first = std::clamp(source->permanentLevel, 0, count - 1);
    key.width = platform::gfx::mipDimension(key.width, static_cast<uint32_t>(first));
    key.height = platform::gfx::mipDimension(key.height, static_cast<uint32_t>(first));
    key.levels = static_cast<UINT>(count - first);
  }
  if (IDirect3DTexture8* spare = pool_.take(key)) return spare;
  IDirect3DTexture8* texture = nullptr;
  if (device_->CreateTexture(key.width, key.height, key.levels, 0, key.format, texturePool_, &texture) != D3D_OK)
    return nullptr;
  return texture;
}

// Copies size bytes in rows of `row` bytes into a locked level, going row by row when the pitch is
// wider. For example, with row 64, pitch 76 and size 256, four rows land at offsets 0, 76, 152 and
// 228.
bool lTextureManager::copyLevel(IDirect3DTexture8* texture, UINT level, uint64_t row, const uint8_t* bytes,
                                uint64_t size) {
  D3DLOCKED_RECT locked{};
  if (row == 0 || texture->LockRect(level, &locked, nullptr, 0) != D3D_OK) return false;
  auto* to = static_cast<uint8_t*>(locked.pBits);
  // A pitch narrower than a source row would overrun the locked rows, so the level is unlocked and
  // refused.
  if (locked.Pitch < 0 || static_cast<uint64_t>(locked.Pitch) < row) {
    texture->UnlockRect(level);
    return false;
  }
  if (size == 0) {
    // nothing to copy (and no bytes to copy from)
  } else if (static_cast<uint64_t>(locked.Pitch) == row) {
    std::memcpy(to, bytes, size);
  } else {
    // A final partial row copies only the bytes that are left.
    for (uint64_t at = 0; at < size; at += row, to += locked.Pitch) std::memcpy(to, bytes + at, std::min(row, size - at));
  }
  return texture->UnlockRect(level) == D3D_OK;
}

// Level 0's key with 0 levels names a system-memory texture with a full mip chain. One already
// kept by the pool is reused, and a newly made one is handed to the pool to keep.
ComRef<IDirect3DTexture8> lTextureManager::stagingFor(const D3DSURFACE_DESC& level0) {
  const TexturePool::Key key{level0.Format, level0.Width, level0.Height, 0};
  ComRef<IDirect3DTexture8> staging = pool_.staging(key);
  if (!staging && device_ != nullptr &&
      device_->CreateTexture(level0.Width, level0.Height, 0, 0, level0.Format, D3DPOOL_SYSTEMMEM, staging.put()) ==
          D3D_OK)
    pool_.keepStaging(key, staging.get(), TexturePool::keyBytes(key));
  return staging;
}

// Copies file level `level` into texture level `targetLevel`, which is the same index when -1 is
// passed. It returns true only when byte count, size and format match exactly; a mismatched level
// is still copied as far as both sides allow and still counts toward the statistics.
bool lTextureManager::LoadSurface(TexFileHeader::texture* source, int level, IDirect3DTexture8* texture,
                                  int targetLevel) {
  if (source == nullptr || texture == nullptr) return false;
  const misc::vector<TexFileHeader::surface>& levels = source->levels();
  if (level < 0 || level >= levels.count()) return false;
  if (targetLevel == -1) targetLevel = level;
  if (targetLevel < 0 || static_cast<DWORD>(targetLevel) >= texture->GetLevelCount()) return false;
  const UINT to = static_cast<UINT>(targetLevel);
  D3DSURFACE_DESC desc{};
  if (texture->GetLevelDesc(to, &desc) != D3D_OK) return false;

  // The level takes what both sides hold; a level that does not match the texture's is refused
  // after that.
  const TexFileHeader::surface& from = levels[static_cast<size_t>(level)];
  const uint64_t row = platform::gfx::rowBytes(desc.Format, desc.Width);
  // For example, a 64 x 64 level of 4 bytes per texel has a row of 256 bytes and 64 rows, which is
  // 16384 bytes.
  const uint64_t levelBytes = row * platform::gfx::rowCount(desc.Format, desc.Height);
  const uint64_t stored = from.size > 0 ? static_cast<uint64_t>(from.size) : 0;
  const uint64_t bytes = std::min(stored, levelBytes);
  const auto* data = reinterpret_cast<const uint8_t*>(from.getData());
  // With nothing to copy, null data is accepted, because copyLevel then skips the copy.
  if (data == nullptr && bytes != 0) return false;
  const bool matches = stored == levelBytes && from.width == static_cast<int32_t>(desc.Width) &&
                       from.height == static_cast<int32_t>(desc.Height) &&
                       source->format == static_cast<int32_t>(desc.Format);

  // Textures outside the default pool are locked and filled directly. Default-pool textures are
  // filled through the staging texture and then CopyRects.
  if (desc.Pool != D3DPOOL_DEFAULT) {
    if (!copyLevel(texture, to, row, data, bytes)) return false;
  } else {
    D3DSURFACE_DESC level0{};
    if (texture->GetLevelDesc(0, &level0) != D3D_OK) return false;
    // The staging texture is sized after level 0, so its level `to` has the same size as the
    // target level.
    ComRef<IDirect3DTexture8> staging = stagingFor(level0);
    if (!staging || !copyLevel(staging.get(), to, row, data, bytes)) return false;
    ComRef<IDirect3DSurface8> a, b;
    if (staging->GetSurfaceLevel(to, a.put()) != D3D_OK || texture->GetSurfaceLevel(to, b.put()) != D3D_OK ||
        device_ == nullptr || device_->CopyRects(a.get(), nullptr, 0, b.get(), nullptr) != D3D_OK)
      return false;
  }
  if (renderTargetMode_ && drawing_) {
    // Drawing with only this level makes the driver upload it now.
    if (device_->SetTexture(0, texture) != D3D_OK ||
        device_->SetTextureStageState(0, D3DTSS_MAXMIPLEVEL, to) != D3D_OK ||
        device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1) != D3D_OK)
      return false;
  }
  bytes_ += static_cast<int64_t>(bytes);
  ++textures_;
  // Only level 0 is logged; %.32s reads at most 32 characters of the name.
  if (level == 0 && log_ != nullptr) std::fprintf(log_, "load texture %.32s\r\n", source->name);
  return matches;
}

// Image files come from texDir_ by a case-insensitive lookup into the managed pool, in a format
// chosen from the name. Names that would leave the folder are refused without a lookup. The log
// line shows the folder joined with the name as given.
IDirect3DTexture8* lTextureManager::LoadFullTexture(const char* name) {
  if (name == nullptr || device_ == nullptr) return nullptr;
  const std::string path = texDir_ + name;
  IDirect3DTexture8* texture = nullptr;
  if (staysInFolder(name)) {
    if (std::optional<std::string> found = platform::findFileNoCase(texDir_, name)) {
      textures::ImageLoadOptions options;
      options.format = textures::ImageFormatForName(name);
      options.pool = D3DPOOL_MANAGED;
      if (textures::CreateTextureFromImageFile(device_, found->c_str(), options, &texture) != D3D_OK)
        texture = nullptr;
    }
  }
  if (log_ != nullptr) std::fprintf(log_, texture != nullptr ? "load texture %s\r\n" : "cant load texture %s\r\n", path.c_str());
  return texture;
}

// Gives the texture back to the pool under its format, size and level count, and takes level 0's
// size off the byte count. A texture whose level cannot be described is released instead.
void lTextureManager::ReleaseTexture(IDirect3DTexture8* texture) {
  if (texture == nullptr) return;
  D3DSURFACE_DESC d{};
  if (texture->GetLevelDesc(0, &d) != D3D_OK) {
    texture->Release();
    return;
  }
  bytes_ -= d.Size;
  --textures_;
  const TexturePool::Key key{d.Format, d.Width, d.Height, texture->GetLevelCount()};
  pool_.put(key, texture, TexturePool::keyBytes(key));
}

// This returns null, so the permanent field stays null and setTexture binds the loaded texture.
IDirect3DTexture8* lTextureManager::GetPermanentTexture(TexFileHeader::texture*) { return nullptr; }

void lTextureManager::AddMemoryTexture(IDirect3DTexture8* texture) {
  if (texture == nullptr) return;
  D3DSURFACE_DESC d{};
  texture->GetLevelDesc(0, &d);
}

int lTextureManager::getStatistic(int& bytes) {
  // Both counters are clamped into the int range. They cover levels copied minus textures released
  // since the last Load or Init.
  auto narrow = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  bytes = narrow(bytes_);
  return narrow(textures_);
}
