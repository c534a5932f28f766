/*
 * Implements the Direct3D-8-shaped device in memory: textures, surfaces and vertex buffers are
 * heap objects that check their calls against the interface's rules, and the device records each
 * accepted call instead of drawing. All objects share one Core through shared_ptr. The Core holds
 * the limits, the call log, the memory total, the sets of live objects used to recognise pointers
 * handed back, what is bound, and the fail-on-Nth counters that callers arm. Texture levels are
 * Surfaces living inside their Texture, and they forward reference counts to it. Plane holds the
 * pixels and the lock logic that both kinds of surface share. The Core outlives the device while
 * any object is held, so late Release calls still find it.
 */
#include "platform/gfx/software_device.h"

#include <cstring>
#include <unordered_set>

#include "platform/gfx/format.h"

namespace platform::gfx {

namespace {

class Surface;
class Texture;
class VertexBuffer;

// This is the 64-bit FNV-1a hash over n bytes. It serves only to notice whether a read-only lock's
// bytes changed between lock and unlock.
uint64_t fnv1a(const uint8_t* p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Zero is excluded. v & (v - 1) clears the lowest set bit, so 64 gives 0 and 48 gives 32.
bool isPowerOfTwo(UINT v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

// Holds the state shared by the device and every object it made. Objects hold it by shared_ptr, so
// it lives as long as the last of them.
struct SoftwareDevice::Core {
  Limits limits;
  // The device's destructor clears this flag. Objects still held keep working after that, but
  // nothing more is logged.
  bool deviceAlive = true;
  bool logging = true;
  std::vector<Call> calls;
  // Sums the texture block sizes (padding included) and the vertex buffer lengths. The device's
  // own back and depth buffers are not in it.
  uint64_t memory = 0;  // of created objects
  // failCreateAt and failLockAt hold the absolute count at which the next create or lock fails,
  // and 0 means none is armed.
  uint64_t creates = 0, failCreateAt = 0;
  uint64_t locks = 0, failLockAt = 0;
  HRESULT createCode = E_OUTOFMEMORY, lockCode = D3DERR_INVALIDCALL;
  int readOnlyViolations = 0;
  // Holds the addresses of live objects: constructors add them and destructors remove them. Calls
  // that take an object check membership before casting it to the concrete type, so an unknown
  // pointer is refused without being dereferenced.
  std::unordered_set<const void*> textures, surfaces, buffers;

  // What is bound to the device, with one reference each.
  std::array<Texture*, 8> boundTextures = {};
  VertexBuffer* stream = nullptr;
  UINT stride = 0;
  Surface* renderTarget = nullptr;
  Surface* depth = nullptr;
  Surface* backBuffer = nullptr;  // the device's own, not counted as created objects
  Surface* depthBuffer = nullptr;
  D3DVIEWPORT8 viewport = {};
  DWORD vertexShader = 0, pixelShader = 0;
  bool inScene = false;
  int draws = 0;
  std::map<UINT, std::array<PALETTEENTRY, 256>> palettes;
  // 0xFFFF means no palette has been made current yet. SetPaletteEntries refuses that number, so
  // it never names a filled palette.
  UINT currentPalette = 0xFFFF;

  // Whether accepted calls are kept (callers skip making a Call when not).
  bool keeping() const { return deviceAlive && logging; }
  void log(const Call& call) {
    if (keeping()) calls.push_back(call);
  }
  // Counts a create or lock and tells whether it is the one asked to fail.
  bool createFails() {
    // The count moves only when a call reaches this check, which is after its arguments have
    // passed. An armed failure fires once and then disarms.
    ++creates;
    if (failCreateAt == 0 || creates != failCreateAt) return false;
    failCreateAt = 0;
    return true;
  }
  bool lockFails() {
    ++locks;
    if (failLockAt == 0 || locks != failLockAt) return false;
    failLockAt = 0;
    return true;
  }
};

namespace {

using Core = SoftwareDevice::Core;
using CallKind = SoftwareDevice::CallKind;
using Call = SoftwareDevice::Call;

// One level's pixels (or a standalone surface's).
struct Plane {
  D3DFORMAT format = D3DFMT_UNKNOWN;
  UINT width = 0, height = 0;
  DWORD usage = 0;
  D3DPOOL pool = D3DPOOL_DEFAULT;
  uint32_t rowBytes = 0, rows = 0, pitch = 0;
  std::unique_ptr<uint8_t[]> bits;  // pitch x rows, exactly: overruns reach the allocator's guard
  uint64_t bytes = 0;
  UINT size = 0;  // the packed size a description gives
  bool locked = false, readOnly = false;
  uint64_t hash = 0;

  // Pitch and memory for a level; the bytes start as 0xCD so that unfilled levels show.
  void allocate(UINT padding) {
    // Example: A8R8G8B8 at 5 x 3 pixels with padding 12 gives rowBytes 20, pitch 32, bytes 96 and
    // size 60. DXT rows count blocks, so rows is height / 4 rounded up.
    rowBytes = static_cast<uint32_t>(gfx::rowBytes(format, width));
    rows = rowCount(format, height);
    pitch = rowBytes + padding;
    bytes = static_cast<uint64_t>(pitch) * rows;
    size = static_cast<UINT>(levelSize(format, width, height));
    bits.reset(new uint8_t[bytes]);
    std::memset(bits.get(), 0xCD, bytes);
  }
  // Copies the rows out without their padding, which gives the rowBytes x rows layout that Size
  // describes.
  std::vector<uint8_t> packed() const {
    std::vector<uint8_t> out(static_cast<size_t>(rowBytes) * rows);
    for (uint32_t r = 0; r < rows; ++r)
      std::memcpy(out.data() + static_cast<size_t>(r) * rowBytes, bits.get() + static_cast<size_t>(r) * pitch,
                  rowBytes);
    return out;
  }
  void describe(D3DSURFACE_DESC* d) const {
    d->Format = format;
    d->Type = D3DRTYPE_SURFACE;
    d->Usage = usage;
    d->Pool = pool;
    d->Size = size;
    d->MultiSampleType = D3DMULTISAMPLE_NONE;
    d->Width = width;
    d->Height = height;
  }
  // A rectangle inside the plane whose edges fall on block borders (or the plane's edge).
  bool validRect(const RECT& r) const {
    // Right and bottom are exclusive, and empty or inverted rectangles are refused.
    if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom) return false;
    if (static_cast<UINT>(r.right) > width || static_cast<UINT>(r.bottom) > height) return false;
    if (!formatInfo(format).compressed) return true;
    // On a DXT plane 6 pixels wide, right 4 or 6 passes and right 5 fails. Left and top must
    // always be multiples of 4.
    auto edge = [](LONG v, UINT size) { return v % 4 == 0 || static_cast<UINT>(v) == size; };
    return r.left % 4 == 0 && r.top % 4 == 0 && edge(r.right, width) && edge(r.bottom, height);
  }
  uint8_t* at(LONG x, LONG y) const {
    FormatInfo f = formatInfo(format);
    // For DXT, pixel coordinates become block coordinates: (8, 4) is block column 2 of row 1, and
    // each block takes unitBytes of the row.
    LONG bx = f.compressed ? x / 4 : x, by = f.compressed ? y / 4 : y;
    return bits.get() + static_cast<size_t>(by) * pitch + static_cast<size_t>(bx) * f.unitBytes;
  }

  HRESULT lock(Core& core, const void* object, D3DLOCKED_RECT* out, const RECT* rect,
               DWORD flags) {
    // Default-pool planes (render targets, the device's own buffers, default-pool textures) cannot
    // be locked, and a plane takes only one lock at a time.
    if (out == nullptr || pool == D3DPOOL_DEFAULT || locked) return D3DERR_INVALIDCALL;
    if (rect != nullptr && !validRect(*rect)) return D3DERR_INVALIDCALL;
    // The failure injection runs after the argument checks, so only locks that would otherwise
    // succeed are counted.
    if (core.lockFails()) return core.lockCode;
    locked = true;
    readOnly = (flags & D3DLOCK_READONLY) != 0;
    // A read-only lock hashes the whole allocation, padding included, so the unlock can count any
    // write made through the lock.
    if (readOnly) hash = fnv1a(bits.get(), bytes);
    out->Pitch = static_cast<INT>(pitch);
    // With a rectangle, pBits points at its top-left pixel or block, while Pitch stays the full
    // row stride.
    out->pBits = rect != nullptr ? at(rect->left, rect->top) : bits.get();
    if (core.keeping()) {
      Call c{CallKind::LockRect};
      c.object = object;
      // The args are the flags, then 1 when a rectangle was given.
      c.args = {flags, rect != nullptr ? 1u : 0u};
      core.log(c);
    }
    return D3D_OK;
  }
  HRESULT unlock(Core& core, const void* object) {
    if (!locked) return D3DERR_INVALIDCALL;
    // A changed hash adds one violation, but the unlock still succeeds.
    if (readOnly && fnv1a(bits.get(), bytes) != hash) ++core.readOnlyViolations;
    locked = readOnly = false;
    if (core.keeping()) {
      Call c{CallKind::UnlockRect};
      c.object = object;
      core.log(c);
    }
    return D3D_OK;
  }
};

class Surface final : public IDirect3DSurface8 {
 public:
  // A level of `container` (which counts the references), or standalone when it is null.
  Surface(std::shared_ptr<Core> core, Plane plane, Texture* container)
      : core_(std::move(core)), plane_(std::move(plane)), container_(container) {
    // Registers the address so that CopyRects, SetRenderTarget and contents accept it. Levels
    // register too, from inside their Texture.
    core_->surfaces.insert(this);
  }

  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override {
    if (desc == nullptr) return D3DERR_INVALIDCALL;
    plane_.describe(desc);
    return D3D_OK;
  }
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
    return plane_.lock(*core_, this, locked, rect, flags);
  }
  HRESULT UnlockRect() override { return plane_.unlock(*core_, this); }

  Plane& plane() { return plane_; }
  Core& core() const { return *core_; }

  // A level goes with its texture; a standalone surface with its last reference.
  ~Surface() { core_->surfaces.erase(this); }

 private:

  std::shared_ptr<Core> core_;
  Plane plane_;
  // Not owned, because the Texture owns its levels. It is null for standalone surfaces, which
  // count their own references in refs_.
  Texture* container_;
  // Starts at 1, the creator's reference, and is used only when container_ is null.
  ULONG refs_ = 1;
};

class Texture final : public IDirect3DTexture8 {
 public:
  // Room for `levels` levels, added with addLevel; the surfaces lie side by side in one block.
  Texture(std::shared_ptr<Core> core, uint64_t bytes, UINT levels)
      : core_(std::move(core)), levels_(new std::optional<Surface>[levels]), bytes_(bytes) {
    // bytes is the whole chain with padding. It is charged to memory at once and refunded in the
    // destructor.
    core_->textures.insert(this);
    core_->memory += bytes_;
  }

  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    // Only Release deletes, because the destructor is private, and the level surfaces go with the
    // texture.
    if (left == 0) delete this;
    return left;
  }
  void PreLoad() override {
    if (!core_->keeping()) return;
    Call c{CallKind::PreLoad};
    c.object = this;
    core_->log(c);
  }
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD GetLevelCount() override { return count_; }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override {
    if (level >= count_ || desc == nullptr) return D3DERR_INVALIDCALL;
    // The test level < count_ also keeps the optional engaged, since slots at or above count_ were
    // never filled.
    levels_[level]->plane().describe(desc);
    return D3D_OK;
  }
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) override {
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (level >= count_) return D3DERR_INVALIDCALL;
    // The level shares the texture's count, so the reference handed out is one on the texture, and
    // releasing the surface later releases the texture.
    AddRef();
    *surface = &*levels_[level];
    return D3D_OK;
  }
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
    if (level >= count_) return D3DERR_INVALIDCALL;
    Surface& s = *levels_[level];
    return s.plane().lock(*core_, &s, locked, rect, flags);
  }
  HRESULT UnlockRect(UINT level) override {
    if (level >= count_) return D3DERR_INVALIDCALL;
    Surface& s = *levels_[level];
    return s.plane().unlock(*core_, &s);
  }

  // Levels go in order, at most as many as the constructor made room for. Building each Surface in
  // place keeps its address stable, which the surfaces set and the bound pointers rely on.
  void addLevel(Plane plane) { levels_[count_++].emplace(core_, std::move(plane), this); }
  Surface* level(UINT i) const { return i < count_ ? &*levels_[i] : nullptr; }

 private:
  ~Texture() {
    // The levels are destroyed first, each erasing itself from the surfaces set while core_ is
    // still held.
    levels_.reset();
    core_->memory -= bytes_;
    core_->textures.erase(this);
  }

  std::shared_ptr<Core> core_;
  // The optional slots let levels be built later in place without a default Surface, and the array
  // never moves.
  std::unique_ptr<std::optional<Surface>[]> levels_;
  UINT count_ = 0;
  uint64_t bytes_;
  ULONG refs_ = 1;
};

// A level forwards to its texture and returns the texture's count.
ULONG Surface::AddRef() { return container_ != nullptr ? container_->AddRef() : ++refs_; }

ULONG Surface::Release() {
  if (container_ != nullptr) return container_->Release();
  ULONG left = --refs_;
  // A standalone surface deletes itself when its count reaches zero.
  if (left == 0) delete this;
  return left;
}

class VertexBuffer final : public IDirect3DVertexBuffer8 {
 public:
  VertexBuffer(std::shared_ptr<Core> core, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
      : core_(std::move(core)), data_(new uint8_t[length]), length_(length), usage_(usage),
        fvf_(fvf), pool_(pool) {
    // Fresh bytes read as 0xCD, as texture levels do, so unwritten vertices show.
    std::memset(data_.get(), 0xCD, length);
    core_->buffers.insert(this);
    core_->memory += length_;
  }

  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  void PreLoad() override {
    Call c{CallKind::PreLoad};
    c.object = this;
    core_->log(c);
  }
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override {
    // offset == length_ passes this check, and with size 0 it then locks an empty range at the
    // end.
    if (data == nullptr || locked_ || offset > length_) return D3DERR_INVALIDCALL;
    // Size 0 means the rest of the buffer: with length 100 and offset 40, it becomes 60.
    if (size == 0) size = length_ - offset;
    // The test compares against length - offset so that offset + size cannot wrap: with length 100
    // and offset 40, sizes up to 60 pass.
    if (size > length_ - offset) return D3DERR_INVALIDCALL;
    if (core_->lockFails()) return core_->lockCode;
    locked_ = true;
    *data = data_.get() + offset;
    Call c{CallKind::LockBuffer};
    c.object = this;
    // The args are the offset, the size as resolved above and the flags.
    c.args = {offset, size, flags};
    core_->log(c);
    return D3D_OK;
  }
  HRESULT Unlock() override {
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    Call c{CallKind::UnlockBuffer};
    c.object = this;
    core_->log(c);
    return D3D_OK;
  }
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* d) override {
    if (d == nullptr) return D3DERR_INVALIDCALL;
    *d = D3DVERTEXBUFFER_DESC{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage_, pool_, length_, fvf_};
    return D3D_OK;
  }

  bool locked() const { return locked_; }
  UINT length() const { return length_; }
  std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data_.get(), data_.get() + length_); }

 private:
  ~VertexBuffer() {
    core_->memory -= length_;
    core_->buffers.erase(this);
  }

  std::shared_ptr<Core> core_;
  std::unique_ptr<uint8_t[]> data_;
  UINT length_;
  DWORD usage_, fvf_;
  D3DPOOL pool_;
  bool locked_ = false;
  ULONG refs_ = 1;
};


// Binds value into a device slot, taking its reference before dropping the old one. Rebinding the
// object already in the slot therefore never lets its count reach zero in between.
template <class T>
void rebind(T*& slot, T* value) {
  if (value != nullptr) value->AddRef();
  if (slot != nullptr) slot->Release();
  slot = value;
}

// Builds a default-pool surface with no padding and no container. It starts with one reference for
// the caller and is registered in surfaces, but is not charged to memory.
Surface* standalone(const std::shared_ptr<Core>& core, D3DFORMAT format, UINT w, UINT h, DWORD usage) {
  Plane p;
  p.format = format;
  p.width = w;
  p.height = h;
  p.usage = usage;
  p.pool = D3DPOOL_DEFAULT;
  p.allocate(0);
  return new Surface(core, std::move(p), nullptr);
}

// Gives the vertices drawn for count primitives. Ten triangles take 30 vertices as a list and 12
// as a strip or fan, and an unknown type gives 0, which DrawPrimitive refuses.
UINT verticesOf(D3DPRIMITIVETYPE type, UINT count) {
  switch (type) {
    case D3DPT_POINTLIST: return count;
    case D3DPT_LINELIST: return count * 2;
    case D3DPT_LINESTRIP: return count + 1;
    case D3DPT_TRIANGLELIST: return count * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return count + 2;
    default: return 0;
  }
}

}  // namespace

SoftwareDevice::SoftwareDevice() : SoftwareDevice(Limits{}) {}

SoftwareDevice::SoftwareDevice(const Limits& limits) : core_(std::make_shared<Core>()) {
  core_->limits = limits;
  // A zero back-buffer size becomes 1, so the render target and viewport always have area.
  UINT w = limits.backBufferWidth == 0 ? 1 : limits.backBufferWidth;
  UINT h = limits.backBufferHeight == 0 ? 1 : limits.backBufferHeight;
  // Each buffer keeps its creation reference in backBuffer or depthBuffer and gets a second one
  // from rebind as the bound target. The destructor returns both.
  core_->backBuffer = standalone(core_, D3DFMT_X8R8G8B8, w, h, D3DUSAGE_RENDERTARGET);
  core_->depthBuffer = standalone(core_, D3DFMT_D24S8, w, h, D3DUSAGE_DEPTHSTENCIL);
  rebind(core_->renderTarget, core_->backBuffer);
  rebind(core_->depth, core_->depthBuffer);
  core_->viewport = D3DVIEWPORT8{0, 0, w, h, 0.0f, 1.0f};
}

SoftwareDevice::~SoftwareDevice() {
  // The references the device holds go back; objects the caller still holds live on.
  Core& c = *core_;
  // Cleared first, so nothing from here on, nor from objects the caller still holds, is logged.
  c.deviceAlive = false;
  for (Texture*& t : c.boundTextures) rebind(t, static_cast<Texture*>(nullptr));
  rebind(c.stream, static_cast<VertexBuffer*>(nullptr));
  rebind(c.renderTarget, static_cast<Surface*>(nullptr));
  rebind(c.depth, static_cast<Surface*>(nullptr));
  rebind(c.backBuffer, static_cast<Surface*>(nullptr));
  rebind(c.depthBuffer, static_cast<Surface*>(nullptr));
}

void SoftwareDevice::log(const Call& call) { core_->log(call); }

// Stage -1 marks a render state. While a block is being recorded, calls go only into it, and the
// live render_ and stages_ maps stay as they were.
void SoftwareDevice::set(int32_t stage, DWORD type, DWORD value) {
  if (recording_) {
    current_.push_back(StateCall{stage, type, value});
  } else if (stage < 0) {
    render_[type] = value;
  } else {
    stages_[{static_cast<DWORD>(stage), type}] = value;
  }
}

HRESULT SoftwareDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  // The call is logged even while a block is being recorded.
  log(Call{CallKind::RenderState, StateCall{-1, state, value}});
  set(-1, state, value);
  return D3D_OK;
}

HRESULT SoftwareDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                             DWORD value) {
  // Direct3D 8 devices have 8 texture stages at most.
  if (stage >= 8) return D3DERR_INVALIDCALL;
  log(Call{CallKind::StageState, StateCall{static_cast<int32_t>(stage), type, value}});
  set(static_cast<int32_t>(stage), type, value);
  return D3D_OK;
}

HRESULT SoftwareDevice::BeginStateBlock() {
  // State blocks do not nest.
  if (recording_) return D3DERR_INVALIDCALL;
  log(Call{CallKind::BeginBlock});
  recording_ = true;
  current_.clear();
  return D3D_OK;
}

HRESULT SoftwareDevice::EndStateBlock(DWORD* token) {
  if (!recording_ || token == nullptr) return D3DERR_INVALIDCALL;
  log(Call{CallKind::EndBlock});
  recording_ = false;
  *token = nextToken_++;
  blocks_[*token] = std::move(current_);
  // The moved-from vector is cleared so the next recording starts empty, whatever the move left in
  // it.
  current_.clear();
  return D3D_OK;
}

HRESULT SoftwareDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                      D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DTexture8** texture) {
  if (texture == nullptr) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  const Limits& lim = core_->limits;
  const FormatInfo f = formatInfo(format);
  // The checks run in this order: size against limits, power of two, format, DXT alignment, pool,
  // usage, then levels. All of them come before the failure counter or memory is touched.
  if (width == 0 || height == 0 || width > lim.maxTextureSize || height > lim.maxTextureSize)
    return D3DERR_INVALIDCALL;
  if (lim.powerOfTwo && (!isPowerOfTwo(width) || !isPowerOfTwo(height))) return D3DERR_INVALIDCALL;
  if (!isTextureFormat(format)) return D3DERR_INVALIDCALL;
  // Block-compressed textures start at whole blocks.
  if (f.compressed && (width % 4 != 0 || height % 4 != 0)) return D3DERR_INVALIDCALL;
  if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED && pool != D3DPOOL_SYSTEMMEM)
    return D3DERR_INVALIDCALL;
  // Only RENDERTARGET may be set, and only for default-pool textures, so WRITEONLY or DEPTHSTENCIL
  // is refused.
  if ((usage & ~D3DUSAGE_RENDERTARGET) != 0) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_RENDERTARGET) != 0 && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  const UINT full = fullMipCount(width, height);
  // levels 0 asks for the full chain: 64 x 16 gives 7 levels, and asking for 8 is refused.
  if (levels == 0) levels = full;
  if (levels > full) return D3DERR_INVALIDCALL;

  std::vector<Plane> planes(levels);
  uint64_t bytes = 0;
  for (UINT i = 0; i < levels; ++i) {
    Plane& p = planes[i];
    p.format = format;
    p.width = mipDimension(width, i);
    p.height = mipDimension(height, i);
    p.usage = usage;
    p.pool = pool;
    // Each level is charged with its padding. For 8 x 8 A8R8G8B8 with rowPadding 4 and 4 levels,
    // the charge is 36 x 8 + 20 x 4 + 12 x 2 + 8 x 1 = 400 bytes.
    bytes += (rowBytes(format, p.width) + lim.rowPadding) * rowCount(format, p.height);
  }
  // An injected failure comes before the memory check and consumes its count only for calls that
  // passed validation.
  if (core_->createFails()) return core_->createCode;
  // The test is written as memory > limit - bytes so that memory + bytes cannot wrap, and the
  // first test keeps limit - bytes from going below zero. The error code depends on the pool.
  if (bytes > lim.memoryBytes || core_->memory > lim.memoryBytes - bytes)
    return pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY;

  auto* t = new Texture(core_, bytes, levels);
  for (Plane& p : planes) {
    // Each level is allocated with the same padding used for the charge above, so memory matches
    // the bytes the planes hold.
    p.allocate(lim.rowPadding);
    t->addLevel(std::move(p));
  }
  *texture = t;
  Call c{CallKind::CreateTexture};
  c.object = t;
  // The args are logged in the call's own order; format and pool go in as their numeric codes.
  c.args = {width, height, levels, usage, format, pool};
  log(c);
  return D3D_OK;
}

HRESULT SoftwareDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                           IDirect3DVertexBuffer8** buffer) {
  if (buffer == nullptr) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  if (length == 0) return D3DERR_INVALIDCALL;
  if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED && pool != D3DPOOL_SYSTEMMEM)
    return D3DERR_INVALIDCALL;
  if (core_->createFails()) return core_->createCode;
  const Limits& lim = core_->limits;
  // This uses the same wrap-free budget test as CreateTexture, with the buffer length as the
  // charge.
  if (length > lim.memoryBytes || core_->memory > lim.memoryBytes - length)
    return pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY;
  auto* b = new VertexBuffer(core_, length, usage, fvf, pool);
  *buffer = b;
  Call c{CallKind::CreateVertexBuffer};
  c.object = b;
  c.args = {length, usage, fvf, pool};
  log(c);
  return D3D_OK;
}

HRESULT SoftwareDevice::CopyRects(IDirect3DSurface8* source, const RECT* rects, UINT count,
                                  IDirect3DSurface8* destination, const POINT* points) {
  // Both surfaces are recognised through the Core's set before any cast, and copying a surface
  // onto itself is refused.
  if (!core_->surfaces.count(source) || !core_->surfaces.count(destination) ||
      source == destination)
    return D3DERR_INVALIDCALL;
  Plane& s = static_cast<Surface*>(source)->plane();
  Plane& d = static_cast<Surface*>(destination)->plane();
  // Pools are not checked, so copies into default-pool surfaces work even though those surfaces
  // cannot be locked.
  if (s.format != d.format || formatInfo(s.format).depth || s.locked || d.locked)
    return D3DERR_INVALIDCALL;
  const RECT whole{0, 0, static_cast<LONG>(s.width), static_cast<LONG>(s.height)};
  if (rects == nullptr) {
    // A null list copies the whole source once, to the same position, which must then fit in the
    // destination.
    rects = &whole;
    count = 1;
  }
  if (count == 0) return D3DERR_INVALIDCALL;
  // Every rectangle is checked before anything is copied.
  for (UINT i = 0; i < count; ++i) {
    const RECT& r = rects[i];
    // With no points, each rectangle keeps its position. The destination rectangle has the
    // source's size and must pass the destination's own bounds and block rules.
    POINT at = points != nullptr ? points[i] : POINT{r.left, r.top};
    RECT to{at.x, at.y, at.x + (r.right - r.left), at.y + (r.bottom - r.top)};
    if (!s.validRect(r) || at.x < 0 || at.y < 0 || !d.validRect(to)) return D3DERR_INVALIDCALL;
  }
  const FormatInfo f = formatInfo(s.format);
  for (UINT i = 0; i < count; ++i) {
    const RECT& r = rects[i];
    POINT at = points != nullptr ? points[i] : POINT{r.left, r.top};
    const uint32_t w = static_cast<uint32_t>(r.right - r.left), h = static_cast<uint32_t>(r.bottom - r.top);
    const uint64_t bytes = rowBytes(s.format, w);
    // DXT copies go by block rows: an 8 x 8 DXT1 rectangle is 2 rows of 16 bytes, and dy steps 4
    // pixels so that at() lands on the next block row.
    const uint32_t rows = f.compressed ? (h + 3) / 4 : h;
    for (uint32_t row = 0; row < rows; ++row) {
      const LONG dy = static_cast<LONG>(f.compressed ? row * 4 : row);
      std::memcpy(d.at(at.x, at.y + dy), s.at(r.left, r.top + dy), bytes);
    }
  }
  Call c{CallKind::CopyRects};
  c.object = destination;
  // Logged against the destination, with the number of rectangles.
  c.args = {count};
  log(c);
  return D3D_OK;
}

HRESULT SoftwareDevice::SetRenderTarget(IDirect3DSurface8* renderTarget, IDirect3DSurface8* depth) {
  Core& c = *core_;
  Surface* rt = c.renderTarget;
  // Every check runs before either rebind, so a refused call changes nothing.
  if (renderTarget != nullptr) {
    if (!c.surfaces.count(renderTarget)) return D3DERR_INVALIDCALL;
    rt = static_cast<Surface*>(renderTarget);
    if ((rt->plane().usage & D3DUSAGE_RENDERTARGET) == 0) return D3DERR_INVALIDCALL;
  }
  Surface* z = nullptr;
  if (depth != nullptr) {
    if (!c.surfaces.count(depth)) return D3DERR_INVALIDCALL;
    z = static_cast<Surface*>(depth);
    // The depth surface is measured against the target in effect after the call, which is the
    // current one when renderTarget is null, and must be at least as large.
    if ((z->plane().usage & D3DUSAGE_DEPTHSTENCIL) == 0 || z->plane().width < rt->plane().width ||
        z->plane().height < rt->plane().height)
      return D3DERR_INVALIDCALL;
  }
  rebind(c.renderTarget, rt);
  rebind(c.depth, z);
  // Each successful call resets the viewport to the whole target, discarding an earlier
  // SetViewport.
  c.viewport = D3DVIEWPORT8{0, 0, rt->plane().width, rt->plane().height, 0.0f, 1.0f};
  Call call{CallKind::SetRenderTarget};
  call.object = rt;
  call.args = {z != nullptr ? 1u : 0u};
  log(call);
  return D3D_OK;
}

HRESULT SoftwareDevice::GetRenderTarget(IDirect3DSurface8** renderTarget) {
  if (renderTarget == nullptr) return D3DERR_INVALIDCALL;
  // A render target is bound from construction until the destructor, so this pointer is set while
  // the device lives, and the caller receives its own reference.
  core_->renderTarget->AddRef();
  *renderTarget = core_->renderTarget;
  return D3D_OK;
}

HRESULT SoftwareDevice::GetDepthStencilSurface(IDirect3DSurface8** depth) {
  if (depth == nullptr) return D3DERR_INVALIDCALL;
  *depth = core_->depth;
  if (core_->depth == nullptr) return D3DERR_NOTFOUND;
  core_->depth->AddRef();
  return D3D_OK;
}

HRESULT SoftwareDevice::SetViewport(const D3DVIEWPORT8* viewport) {
  if (viewport == nullptr) return D3DERR_INVALIDCALL;
  const Plane& rt = core_->renderTarget->plane();
  const D3DVIEWPORT8& v = *viewport;
  // The bounds are checked by subtraction so X + Width cannot wrap: on a 640-wide target, X 600
  // with Width 50 fails because 50 > 40. The negated Z test also refuses NaN.
  if (v.Width == 0 || v.Height == 0 || v.X > rt.width || v.Width > rt.width - v.X ||
      v.Y > rt.height || v.Height > rt.height - v.Y || !(v.MinZ >= 0.0f && v.MinZ <= v.MaxZ && v.MaxZ <= 1.0f))
    return D3DERR_INVALIDCALL;
  core_->viewport = v;
  Call c{CallKind::SetViewport};
  c.args = {v.X, v.Y, v.Width, v.Height};
  log(c);
  return D3D_OK;
}

HRESULT SoftwareDevice::GetViewport(D3DVIEWPORT8* viewport) {
  if (viewport == nullptr) return D3DERR_INVALIDCALL;
  *viewport = core_->viewport;
  return D3D_OK;
}

HRESULT SoftwareDevice::BeginScene() {
  // Scenes do not nest, and DrawPrimitive needs one to be open.
  if (core_->inScene) return D3DERR_INVALIDCALL;
  core_->inScene = true;
  log(Call{CallKind::BeginScene});
  return D3D_OK;
}

HRESULT SoftwareDevice::EndScene() {
  if (!core_->inScene) return D3DERR_INVALIDCALL;
  core_->inScene = false;
  log(Call{CallKind::EndScene});
  return D3D_OK;
}

HRESULT SoftwareDevice::SetVertexShader(DWORD handle) {
  // Handle 0 counts as no shader, and DrawPrimitive refuses to draw without a vertex shader.
  core_->vertexShader = handle;
  Call c{CallKind::SetVertexShader};
  c.args = {handle};
  log(c);
  return D3D_OK;
}

HRESULT SoftwareDevice::SetPixelShader(DWORD handle) {
  core_->pixelShader = handle;
  Call c{CallKind::SetPixelShader};
  c.args = {handle};
  log(c);
  return D3D_OK;
}

HRESULT SoftwareDevice::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) {
  // Only stream 0 is kept; Direct3D 8 devices have at most 16 streams.
  if (stream >= 16) return D3DERR_INVALIDCALL;
  if (buffer != nullptr && !core_->buffers.count(buffer)) return D3DERR_INVALIDCALL;
  // Streams 1 to 15 are accepted and logged, but they bind nothing.
  if (stream == 0) {
    rebind(core_->stream, static_cast<VertexBuffer*>(buffer));
    core_->stride = stride;
  }
  Call c{CallKind::SetStreamSource};
  c.object = buffer;
  c.args = {stream, stride};
  log(c);
  return D3D_OK;
}

HRESULT SoftwareDevice::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) {
  if (stage >= 8) return D3DERR_INVALIDCALL;
  if (texture != nullptr && !core_->textures.count(texture)) return D3DERR_INVALIDCALL;
  // The stage holds its own reference, and passing null unbinds and releases it.
  rebind(core_->boundTextures[stage], static_cast<Texture*>(texture));
  Call c{CallKind::SetTexture};
  c.object = texture;
  c.args = {stage};
  log(c);
  return D3D_OK;
}

HRESULT SoftwareDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
  Core& c = *core_;
  const UINT vertices = verticesOf(type, primitiveCount);
  if (!c.inScene || c.vertexShader == 0 || c.stream == nullptr || c.stride == 0 ||
      primitiveCount == 0 || vertices == 0 || c.stream->locked())
    return D3DERR_INVALIDCALL;
  // The product is 64-bit so a large start or stride cannot wrap. A list of 2 triangles from
  // vertex 3 with stride 20 needs (3 + 6) x 20 = 180 bytes.
  const uint64_t end = (static_cast<uint64_t>(startVertex) + vertices) * c.stride;
  if (end > c.stream->length()) return D3DERR_INVALIDCALL;
  // A locked level in any bound texture refuses the draw.
  for (Texture* t : c.boundTextures)
    if (t != nullptr)
      for (UINT i = 0; i < t->GetLevelCount(); ++i)
        if (t->level(i)->plane().locked) return D3DERR_INVALIDCALL;
  // Nothing is rasterised: a valid draw is only counted and logged, along with the stage-0
  // texture.
  ++c.draws;
  Call call{CallKind::DrawPrimitive};
  call.object = c.boundTextures[0];
  call.args = {type, startVertex, primitiveCount};
  log(call);
  return D3D_OK;
}

HRESULT SoftwareDevice::SetPaletteEntries(UINT palette, const PALETTEENTRY* entries) {
  // 0xFFFF is refused because it is currentPalette's value for none. The first Set for a number
  // creates that palette.
  if (entries == nullptr || palette >= 0xFFFF) return D3DERR_INVALIDCALL;
  // Exactly 256 entries, 1024 bytes, are read from entries.
  std::memcpy(core_->palettes[palette].data(), entries, 256 * sizeof(PALETTEENTRY));
  Call c{CallKind::SetPaletteEntries};
  c.args = {palette};
  log(c);
  return D3D_OK;
}

HRESULT SoftwareDevice::GetPaletteEntries(UINT palette, PALETTEENTRY* entries) {
  auto it = core_->palettes.find(palette);
  // A palette that was never set is refused rather than read as zeros.
  if (entries == nullptr || it == core_->palettes.end()) return D3DERR_INVALIDCALL;
  std::memcpy(entries, it->second.data(), 256 * sizeof(PALETTEENTRY));
  return D3D_OK;
}

HRESULT SoftwareDevice::SetCurrentTexturePalette(UINT palette) {
  // Only a palette already filled by SetPaletteEntries can be made current.
  if (!core_->palettes.count(palette)) return D3DERR_INVALIDCALL;
  core_->currentPalette = palette;
  Call c{CallKind::SetCurrentTexturePalette};
  c.args = {palette};
  log(c);
  return D3D_OK;
}

HRESULT SoftwareDevice::GetCurrentTexturePalette(UINT* palette) {
  if (palette == nullptr) return D3DERR_INVALIDCALL;
  *palette = core_->currentPalette;
  return D3D_OK;
}

// Returns nullopt for a state never set outside a state block.
std::optional<DWORD> SoftwareDevice::renderState(DWORD type) const {
  auto it = render_.find(type);
  return it == render_.end() ? std::nullopt : std::optional<DWORD>(it->second);
}

std::optional<DWORD> SoftwareDevice::stageState(DWORD stage, DWORD type) const {
  auto it = stages_.find({stage, type});
  return it == stages_.end() ? std::nullopt : std::optional<DWORD>(it->second);
}

// Returns null for a token with no recorded block.
const std::vector<SoftwareDevice::StateCall>* SoftwareDevice::block(DWORD token) const {
  auto it = blocks_.find(token);
  return it == blocks_.end() ? nullptr : &it->second;
}

const std::vector<SoftwareDevice::Call>& SoftwareDevice::calls() const { return core_->calls; }
// Clears the log only; counters, bindings and state stay.
void SoftwareDevice::clearCalls() { core_->calls.clear(); }
void SoftwareDevice::setLogging(bool on) { core_->logging = on; }

void SoftwareDevice::failNthCreate(uint64_t n, HRESULT code) {
  // n counts from now: with 5 creates so far, n = 2 arms the 7th, so the second create from here
  // fails with code. n = 0 disarms.
  core_->failCreateAt = n == 0 ? 0 : core_->creates + n;
  core_->createCode = code;
}

void SoftwareDevice::failNthLock(uint64_t n, HRESULT code) {
  // This counts locks the same way failNthCreate counts creates; texture, surface and
  // vertex-buffer locks share one counter.
  core_->failLockAt = n == 0 ? 0 : core_->locks + n;
  core_->lockCode = code;
}

int SoftwareDevice::liveTextures() const { return static_cast<int>(core_->textures.size()); }
int SoftwareDevice::liveVertexBuffers() const { return static_cast<int>(core_->buffers.size()); }
uint64_t SoftwareDevice::memoryInUse() const { return core_->memory; }
int SoftwareDevice::readOnlyViolations() const { return core_->readOnlyViolations; }
int SoftwareDevice::draws() const { return core_->draws; }
bool SoftwareDevice::inScene() const { return core_->inScene; }

IDirect3DBaseTexture8* SoftwareDevice::boundTexture(DWORD stage) const {
  return stage < 8 ? core_->boundTextures[stage] : nullptr;
}

// An unknown texture or level gives an empty vector. Otherwise the level comes back packed without
// padding, whatever its pool.
std::vector<uint8_t> SoftwareDevice::contents(IDirect3DTexture8* texture, UINT level) const {
  if (!core_->textures.count(texture)) return {};
  Surface* s = static_cast<Texture*>(texture)->level(level);
  return s != nullptr ? s->plane().packed() : std::vector<uint8_t>{};
}

std::vector<uint8_t> SoftwareDevice::contents(IDirect3DSurface8* surface) const {
  if (!core_->surfaces.count(surface)) return {};
  return static_cast<Surface*>(surface)->plane().packed();
}

std::vector<uint8_t> SoftwareDevice::contents(IDirect3DVertexBuffer8* buffer) const {
  // An unregistered buffer gives an empty vector rather than being cast.
  if (!core_->buffers.count(buffer)) return {};
  return static_cast<VertexBuffer*>(buffer)->bytes();
}

}  // namespace platform::gfx
