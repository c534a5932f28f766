// The file manager: IManager hands out sequential readers (IReader) of named files; Manager and
// Reader are its implementation over the operating system's files. globalFileManager designates
// the instance the library makes when it starts (null until then). makePath builds a path in the
// current directory.
//
// Hosts call both interfaces by slot position, so the order of the virtual operations below is
// fixed. IReader's first slot stands where a destructor would: dispose ends the object (its
// class's own delete); the destructors themselves are not virtual and not public, so a reader
// ends only through release, destroyReader or dispose.
//
// A reader is used by one thread at a time; different readers and the manager may be used from
// several threads.
#pragma once

#include <cstdint>
#include <string>

#include "corvane/export.h"

namespace Velmora::Common {

class IReader;

class CORVANE_API IManager {
 public:
  // Slot 1: a reader of the file `name`, also when the file could not be opened (isOpen).
  virtual IReader* createReader(std::string const& name) = 0;
  // Slot 2: ends a reader made here; nothing for null.
  virtual void destroyReader(IReader* reader) = 0;

 protected:
  IManager() = default;
  IManager(const IManager&) = default;
  IManager& operator=(const IManager&) = default;
  ~IManager() = default;
};

class CORVANE_API IReader {
 public:
  // Slot 1 (where the destructor stands): ends the reader at once, closing its file.
  virtual void dispose() = 0;
  // Slot 2: hands the reader to its manager's destroyReader.
  virtual void release() = 0;
  // Slot 3: the path given to createReader.
  virtual std::string const& getName() = 0;
  // Slot 4: whether the file is open (a file of size 0 is not).
  virtual bool isOpen() = 0;
  // Slot 5: moves to `offset` bytes from the start (past the end is allowed). False when not
  // open or offset is negative.
  virtual bool seek(int32_t offset) = 0;
  // Slot 6: the current offset. False when not open.
  virtual bool tell(uint32_t& position) = 0;
  // Slot 7: reads `bytes` bytes into buffer and moves past them. False when not open, when the
  // read fails or when fewer bytes were left (those are in buffer then, and passed).
  virtual bool read(void* buffer, uint32_t bytes) = 0;
  // Slot 8: c := 0, then the next byte. False when not open or at the end of the file.
  virtual bool readChar(char& c) = 0;

 protected:
  IReader() = default;
  IReader(const IReader&) = default;
  IReader& operator=(const IReader&) = default;
  ~IReader() = default;
};

class CORVANE_API Manager final : public IManager {
 public:
  Manager() = default;
  ~Manager() = default;
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  IReader* createReader(std::string const& name) override;
  void destroyReader(IReader* reader) override;
};

// The library's file manager; made and released with the library (null until it starts).
CORVANE_API extern IManager* globalFileManager;

}  // namespace Velmora::Common

// The current directory (of any length), then separator ("\\" when null), then name (nothing
// when null). Without a readable current directory, separator and name alone.
CORVANE_API std::string makePath(char const* name, char const* separator);
