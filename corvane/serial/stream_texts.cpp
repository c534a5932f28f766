/*
 * Maps storage failure codes to fixed texts, and opens the compound-file stores and streams the
 * serializers read and write, throwing those texts as char const* when a step fails. openStore
 * gives the IStorage at a path from storePath, and openOrCreateStream and replaceStream then give
 * streams inside it. Every open and create uses STGM_SHARE_EXCLUSIVE. clearStore removes a store
 * through the persistors manager or, without one, deletes the file of that name.
 */
#include "corvane/serial/stream_texts.h"

#include <cstdio>

#include "corvane/serial/persistors_manager.h"
#include "corvane/storage/storage.h"

namespace Velmora::Common::serial_detail {

// Some texts serve two codes, a storage code and its general counterpart. Any unlisted code,
// STG_E_FILENOTFOUND among them, gets "Create file failed".
char const* streamFailure(HRESULT hr) {
  switch (hr) {
    case STG_E_INVALIDPARAMETER:
    case E_INVALIDARG:
      return "One of the parameters was invalid. ";
    case STG_E_INVALIDNAME:
      return "Invalid value for pwcsName. ";
    case STG_E_INVALIDFLAG:
      return "The value specified for the grfMode flag is not a valid STGM enumeration value. ";
    case STG_E_REVERTED:
      return "The storage object has been invalidated by a revert operation above it in the "
             "transaction tree. ";
    case STG_E_FILEALREADYEXISTS:
      return "The name specified for the stream already exists in the storage object and the "
             "grfmode flag includes the flag STGM_FAILIFTHERE. ";
    case STG_E_INVALIDFUNCTION:
      return "The specified combination of grfMode flags is not supported. For example, if this "
             "method is called without the STGM_SHARE_EXCLUSIVE flag. ";
    case STG_E_TOOMANYOPENFILES:
      return "The stream was not created because there are too many open files. ";
    case STG_E_ACCESSDENIED:
      return "Insufficient permissions to create stream. ";
    case STG_E_INSUFFICIENTMEMORY:
    case E_OUTOFMEMORY:
      return "The stream was not created due to a lack of memory. ";
    case STG_E_INVALIDPOINTER:
    case E_POINTER:
      return "The pointer specified for the stream object was invalid. ";
    default:
      return "Create file failed";
  }
}

IStream* openOrCreateStream(IStorage* storage, std::string const& name, bool loading) {
  // A null storage is reported with the text of a reverted storage object; there is no separate
  // message for it.
  if (storage == nullptr) throw streamFailure(STG_E_REVERTED);
  // For example, loading=true gives STGM_READ | STGM_SHARE_EXCLUSIVE, and loading=false gives
  // STGM_READWRITE | STGM_SHARE_EXCLUSIVE.
  const uint32_t mode = (loading ? STGM_READ : STGM_READWRITE) | STGM_SHARE_EXCLUSIVE;
  IStream* stream = nullptr;
  HRESULT hr = storage->OpenStream(name.c_str(), mode, &stream);
  if (SUCCEEDED(hr)) return stream;
  // Only an absent stream is created: one that failed otherwise (open already, say) keeps its
  // bytes.
  if (hr == STG_E_FILENOTFOUND) {
    // The stream is created for reading and writing even when loading, so whether creation works
    // depends on how the storage itself was opened.
    hr = storage->CreateStream(name.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &stream);
    if (SUCCEEDED(hr)) return stream;
  }
  // Any other open failure, or a failed creation, ends here, and no stream is returned for the
  // caller to release.
  throw streamFailure(hr);
}

IStream* replaceStream(IStorage* storage, std::string const& name) {
  if (storage == nullptr) throw streamFailure(STG_E_REVERTED);
  IStream* stream = nullptr;
  // STGM_CREATE replaces a stream that already has this name, so its earlier contents are lost.
  HRESULT hr = storage->CreateStream(name.c_str(),
                                     STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &stream);
  if (FAILED(hr)) throw streamFailure(hr);
  return stream;
}

std::string storePath(std::string const& name) {
  // Without a persistors manager, the store name is used as the file path itself.
  return globalPersistorsManager != nullptr ? globalPersistorsManager->getPath(name) : name;
}

void clearStore(std::string const& name) {
  // The result of std::remove is ignored, so a file that is missing is not an error.
  if (globalPersistorsManager != nullptr)
    globalPersistorsManager->clear(name);
  else
    std::remove(name.c_str());
}

IStorage* openStore(std::string const& path, bool loading) {
  const uint32_t mode = (loading ? STGM_READ : STGM_READWRITE) | STGM_SHARE_EXCLUSIVE;
  IStorage* storage = nullptr;
  HRESULT hr = StgOpenStorage(path.c_str(), mode, &storage);
  if (SUCCEEDED(hr)) return storage;
  // A missing file is an error when loading; a new docfile is made only for writing.
  if (!loading && hr == STG_E_FILENOTFOUND) {
    hr = StgCreateDocfile(path.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                          &storage);
    if (SUCCEEDED(hr)) return storage;
  }
  // Every failure here throws the same text, and hr is not passed on.
  throw "Create docfile failed";
}

}  // namespace Velmora::Common::serial_detail
