// Structured storage: a compound file holding named byte streams, behind the IStorage and
// IStream calls the serializers make. Files are the standard compound file format (written as
// version 3 with 512-byte sectors; versions 3 and 4 are read).
//
// Opening and sharing. A storage holds its file under an advisory lock while it is open,
// exclusive for writers and for readers that ask for STGM_SHARE_EXCLUSIVE, shared for other
// readers; a second open that conflicts fails with STG_E_SHAREVIOLATION, in this process or
// another. StgOpenStorage never creates a file. StgCreateDocfile creates one only when no file
// has the name (STG_E_FILEALREADYEXISTS otherwise, whatever the flags): a damaged or locked
// store is never replaced by an empty one.
//
// Writing. Streams are held in memory once written to; Commit, and the release of the last
// reference to a storage opened for writing, write the whole file beside the old one and rename
// it over it, so a failure at any point leaves the old file as it was. Only root-level streams
// are written: a file that holds storages opens for reading only.
//
// Each element may be open once at a time (STGM_SHARE_EXCLUSIVE is required). When its storage
// goes, a stream still held answers STG_E_REVERTED. One thread at a time per storage, its
// streams included.
#pragma once

#include <cstdint>
#include <string>

#include "corvane/export.h"
#include "platform/com.h"

// Access, sharing and creation flags of the storage calls (grfMode).
inline constexpr uint32_t STGM_READ = 0x00000000;
inline constexpr uint32_t STGM_WRITE = 0x00000001;
inline constexpr uint32_t STGM_READWRITE = 0x00000002;
inline constexpr uint32_t STGM_SHARE_DENY_NONE = 0x00000040;
inline constexpr uint32_t STGM_SHARE_DENY_READ = 0x00000030;
inline constexpr uint32_t STGM_SHARE_DENY_WRITE = 0x00000020;
inline constexpr uint32_t STGM_SHARE_EXCLUSIVE = 0x00000010;
inline constexpr uint32_t STGM_DIRECT = 0x00000000;
inline constexpr uint32_t STGM_TRANSACTED = 0x00010000;
inline constexpr uint32_t STGM_FAILIFTHERE = 0x00000000;
inline constexpr uint32_t STGM_CREATE = 0x00001000;

// Commit flags (any is accepted; every commit is a whole, atomic one).
inline constexpr uint32_t STGC_DEFAULT = 0;
inline constexpr uint32_t STGC_OVERWRITE = 1;
inline constexpr uint32_t STGC_ONLYIFCURRENT = 2;

// Seek origins.
inline constexpr uint32_t STREAM_SEEK_SET = 0;
inline constexpr uint32_t STREAM_SEEK_CUR = 1;
inline constexpr uint32_t STREAM_SEEK_END = 2;

inline constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);
inline constexpr HRESULT STG_E_FILENOTFOUND = static_cast<HRESULT>(0x80030002u);
inline constexpr HRESULT STG_E_PATHNOTFOUND = static_cast<HRESULT>(0x80030003u);
inline constexpr HRESULT STG_E_TOOMANYOPENFILES = static_cast<HRESULT>(0x80030004u);
inline constexpr HRESULT STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005u);
inline constexpr HRESULT STG_E_INSUFFICIENTMEMORY = static_cast<HRESULT>(0x80030008u);
inline constexpr HRESULT STG_E_INVALIDPOINTER = static_cast<HRESULT>(0x80030009u);
inline constexpr HRESULT STG_E_WRITEFAULT = static_cast<HRESULT>(0x8003001Du);
inline constexpr HRESULT STG_E_READFAULT = static_cast<HRESULT>(0x8003001Eu);
inline constexpr HRESULT STG_E_SHAREVIOLATION = static_cast<HRESULT>(0x80030020u);
inline constexpr HRESULT STG_E_FILEALREADYEXISTS = static_cast<HRESULT>(0x80030050u);
inline constexpr HRESULT STG_E_INVALIDPARAMETER = static_cast<HRESULT>(0x80030057u);
inline constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);
inline constexpr HRESULT STG_E_INVALIDHEADER = static_cast<HRESULT>(0x800300FBu);
inline constexpr HRESULT STG_E_INVALIDNAME = static_cast<HRESULT>(0x800300FCu);
inline constexpr HRESULT STG_E_UNIMPLEMENTEDFUNCTION = static_cast<HRESULT>(0x800300FEu);
inline constexpr HRESULT STG_E_INVALIDFLAG = static_cast<HRESULT>(0x800300FFu);
inline constexpr HRESULT STG_E_REVERTED = static_cast<HRESULT>(0x80030102u);
inline constexpr HRESULT STG_E_DOCFILECORRUPT = static_cast<HRESULT>(0x80030109u);
inline constexpr HRESULT STG_E_DOCFILETOOLARGE = static_cast<HRESULT>(0x80030111u);

inline constexpr IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IStorage = {0x0000000B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// A seekable byte stream. Positions and sizes are 64-bit; a stream holds at most 2 GiB - 1.
struct IStream : IUnknown {
  // Copies up to cb bytes from the position, which advances; fewer at the end of the stream.
  // *read (when given) receives the count.
  virtual HRESULT Read(void* pv, ULONG cb, ULONG* read) = 0;
  // Writes cb bytes at the position, which advances; a position past the end fills the gap with
  // zeros. STG_E_ACCESSDENIED on a stream opened for reading, STG_E_MEDIUMFULL past 2 GiB.
  virtual HRESULT Write(const void* pv, ULONG cb, ULONG* written) = 0;
  // Moves the position by `move` from the start, the position or the end (STREAM_SEEK_*);
  // *position (when given) receives the new one. STG_E_INVALIDFUNCTION before the start.
  virtual HRESULT Seek(int64_t move, uint32_t origin, uint64_t* position) = 0;

 protected:
  ~IStream() = default;
};

// A compound file's root storage.
struct IStorage : IUnknown {
  // A new stream `name` (UTF-8, 1 to 31 UTF-16 units, none of / \ : !), open with grfMode
  // (write access and STGM_SHARE_EXCLUSIVE). An existing one is emptied with STGM_CREATE,
  // else STG_E_FILEALREADYEXISTS.
  virtual HRESULT CreateStream(const char* name, uint32_t grfMode, IStream** out) = 0;
  // Opens the existing stream `name` (found without case): STG_E_FILENOTFOUND when there is
  // none, STG_E_ACCESSDENIED when it is open already or write access is asked of a storage
  // open for reading.
  virtual HRESULT OpenStream(const char* name, uint32_t grfMode, IStream** out) = 0;
  // Writes the file when anything changed (a no-op for a storage open for reading).
  virtual HRESULT Commit(uint32_t grfCommitFlags) = 0;

 protected:
  ~IStorage() = default;
};

// Opens the existing compound file at `path` with grfMode (STGM_READ or STGM_READWRITE, and the
// share mode: writers need STGM_SHARE_EXCLUSIVE). *out gets the storage with one reference.
// Failures: STG_E_FILENOTFOUND, STG_E_PATHNOTFOUND, STG_E_ACCESSDENIED, STG_E_SHAREVIOLATION,
// STG_E_INVALIDHEADER (not a compound file), STG_E_DOCFILECORRUPT (damaged),
// STG_E_UNIMPLEMENTEDFUNCTION (storages inside, asked for writing), STG_E_INVALIDFLAG; *why
// (when given) receives a sentence saying what was wrong.
CORVANE_API HRESULT StgOpenStorage(const char* path, uint32_t grfMode, IStorage** out,
                                   std::string* why = nullptr);

// Creates an empty compound file at `path`, where no file is (STG_E_FILEALREADYEXISTS
// otherwise), and opens it for writing (grfMode: write access and STGM_SHARE_EXCLUSIVE).
CORVANE_API HRESULT StgCreateDocfile(const char* path, uint32_t grfMode, IStorage** out,
                                     std::string* why = nullptr);
