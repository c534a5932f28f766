// The few pieces of the component object model that the runtime's interfaces are made of: result
// codes, GUIDs, the reference-counted IUnknown and the class factory's IClassFactory. Plain
// declarations, usable from any thread; the structured store and the object framework build on
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// A result code: negative for failure.
using HRESULT = int32_t;
using ULONG = uint32_t;

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);

// A GUID as the platform lays it out: 16 bytes, the first three fields little-endian.
struct _GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
using GUID = _GUID;
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
static_assert(sizeof(GUID) == 16);
static_assert(offsetof(GUID, Data2) == 4 && offsetof(GUID, Data3) == 6 && offsetof(GUID, Data4) == 8);

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The reference-counted base of every interface. Its three slots come first in every interface's
// table, in this order. Objects are destroyed through Release, never through delete.
struct IUnknown {
  // Gives this object as the interface `riid` with one reference added, or null and
  // E_NOINTERFACE.
  virtual HRESULT QueryInterface(REFIID riid, void** out) = 0;
  // Adds one reference; answers the new count.
  virtual ULONG AddRef() = 0;
  // Drops one reference, destroying the object at the last; answers the new count.
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Makes objects of the classes it serves. Slots after IUnknown's: CreateInstance, LockServer.
struct IClassFactory : IUnknown {
  // A new object of the class `riid` names, with one reference, in *out; outer is the
  // aggregating object (none here: callers pass null).
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) = 0;
  // Keeps the server loaded (lock true) or lets it go.
  virtual HRESULT LockServer(int lock) = 0;

 protected:
  ~IClassFactory() = default;
};
