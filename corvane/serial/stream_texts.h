// What the stream serializers share: the texts thrown for a stream that can be neither opened
// nor created, the store paths of the persistors manager (the name itself while the process has
// none), and a guard that puts a serializer's current stream and mode back however a scope
// ends. Internal to the serializers.
#pragma once

#include <string>

#include "platform/com.h"

struct IStorage;
struct IStream;

namespace Velmora::Common::serial_detail {

// The text thrown for a stream that failed with hr.
char const* streamFailure(HRESULT hr);
// Opens the stream `name` of storage for reading (loading) or reading and writing; creates it
// when it is absent and the storage is writable. Throws the text of the failure.
IStream* openOrCreateStream(IStorage* storage, std::string const& name, bool loading);
// Creates `name` anew (emptied when present), for writing; throws the text of the failure.
IStream* replaceStream(IStorage* storage, std::string const& name);

// The path of the store `name` and its removal, through the process's persistors manager.
std::string storePath(std::string const& name);
void clearStore(std::string const& name);

// Opens the compound file of a store: never creates one for loading, and creates one for
// writing only where no file is (a damaged or locked file is never replaced). Throws "Create
// docfile failed".
IStorage* openStore(std::string const& path, bool loading);

}  // namespace Velmora::Common::serial_detail
