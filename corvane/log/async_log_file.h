// A log file whose writers only queue text: the keeper's call-back writes the queue to the file
// every 500 ms, each text followed by "\r\n". globalLog designates the log the library's own
// components write to; the host sets it (a null globalLog drops their lines).
//
// Any thread may write and report errors: they take only the queue's lock, never the file's,
// so writers never wait for the disk. The call-back runs on the timer thread and holds one lock
// at a time (error, from a failed file write, queues its line under the file's lock). start,
// finish and clear are for the owner's thread.
#pragma once

#include <deque>
#include <string>

#include "corvane/export.h"
#include "corvane/parallel/lockable.h"
#include "corvane/timer/time_keeper.h"

namespace Velmora::Common {

class CORVANE_API AsyncLogFile final : public TimeKeeper::TimeListener {
 public:
  // The file is name in the current directory ("errors.log" when name is empty).
  explicit AsyncLogFile(std::string const& name = std::string());
  ~AsyncLogFile();  // finish()
  AsyncLogFile(AsyncLogFile const&) = delete;
  AsyncLogFile& operator=(AsyncLogFile const&) = delete;

  // Creates the file anew and starts writing every 500 ms; false when already started or on
  // failure (reported by an error line).
  bool start();
  // Stops the timer, writes what is queued and closes the file; false when not started.
  bool finish();
  // Empties the file; false when not started or on failure.
  bool clear();
  bool enabled();
  std::string const& getFileName() const { return fileName; }

  // Queues text (nothing for an empty one), also before start().
  void write(std::string const& text);
  // Formats with printf rules (cut at 1023 characters) and queues the result.
  void write(char const* format, ...) __attribute__((format(printf, 2, 3)));
  // Queues "[where ]Detected Error - <code> : <system text>", code being the calling thread's
  // last system error when 0; the line also goes to the debugger output.
  void error(std::string const& where, long code);

  // The timer's call-back: writes the queue to the file.
  void onTime() override;

 private:
  std::string fileName;
  bool enabled_ = false;        // under fileLock
  void* file = nullptr;         // a std::FILE; under fileLock
  ThreadLocker fileLock;
  std::deque<std::string> queue;  // under queueLock
  ThreadLocker queueLock;
  TimeKeeper keeper;
};

// Not owned: the host sets it.
CORVANE_API extern AsyncLogFile* globalLog;

// As AsyncLogFile::write(format, ...); nothing for a null log.
CORVANE_API void logWrite(AsyncLogFile* log, char const* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace Velmora::Common
