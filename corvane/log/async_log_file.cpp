/*
 * Keeps a log file fed from a queue. Writers push copies under queueLock. onTime, called by the
 * keeper and once more by finish, pops one text at a time under queueLock and writes it under
 * fileLock, never holding both locks. enabled_ and file change only under fileLock, and start must
 * succeed before onTime writes anything.
 */
#include "corvane/log/async_log_file.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "corvane/diag/debug_output.h"
#include "platform/sys_error.h"

namespace Velmora::Common {

AsyncLogFile* globalLog = nullptr;

namespace {

std::FILE* asFile(void* f) { return static_cast<std::FILE*>(f); }

// vsnprintf cuts the text to 1023 characters and a terminator; only a negative result, an encoding
// error, drops the line.
bool vformat(char (&buffer)[1024], char const* format, va_list args) {
  if (format == nullptr) return false;
  return std::vsnprintf(buffer, sizeof buffer, format, args) >= 0;
}

}  // namespace

AsyncLogFile::AsyncLogFile(std::string const& name) {
  // The path is fixed here from the current directory, so a later directory change does not move
  // the log. If the directory cannot be read, the bare name is used.
  std::string file = name.empty() ? std::string("errors.log") : name;
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::current_path(ec);
  fileName = ec ? file : dir.string() + "/" + file;
}

AsyncLogFile::~AsyncLogFile() { finish(); }

bool AsyncLogFile::enabled() {
  ObjectLock guard(fileLock);
  return enabled_;
}

bool AsyncLogFile::start() {
  ObjectLock guard(fileLock);
  if (enabled_) return false;
  file = std::fopen(fileName.c_str(), "wb");
  if (file == nullptr) {
    error("AsyncLogFile", 0);
    return false;
  }
  if (!keeper.set(this, true, 500, 15)) {
    error("TimeKeeper", 0);
    // The file opened above is not left open behind a log that is not running.
    std::fclose(asFile(file));
    file = nullptr;
    return false;
  }
  enabled_ = true;
  return true;
}

bool AsyncLogFile::finish() {
  // keeper.kill comes first, so the final onTime cannot overlap a timer call-back. onTime also
  // runs before enabled_ is cleared, because it writes nothing once the log is disabled.
  if (!enabled()) return false;
  keeper.kill(this);  // returns after a call-back in flight
  onTime();
  ObjectLock guard(fileLock);
  if (file != nullptr) std::fclose(asFile(file));
  file = nullptr;
  enabled_ = false;
  return true;
}

bool AsyncLogFile::clear() {
  ObjectLock guard(fileLock);
  if (!enabled_ || file == nullptr) return false;
  // The stream is flushed before truncating, so buffered bytes cannot land after the cut. The seek
  // makes the next write start at offset 0.
  if (std::fflush(asFile(file)) != 0) return false;
  std::error_code ec;
  std::filesystem::resize_file(fileName, 0, ec);
  if (ec) return false;
  return std::fseek(asFile(file), 0, SEEK_SET) == 0;
}

void AsyncLogFile::write(std::string const& text) {
  if (text.empty()) return;
  std::string copy(text);  // copied before the lock, so writers hold it only to link the text
  ObjectLock guard(queueLock);
  queue.push_back(std::move(copy));
}

void AsyncLogFile::write(char const* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  bool ok = vformat(buffer, format, args);
  va_end(args);
  if (ok) write(std::string(buffer));
}

void logWrite(AsyncLogFile* log, char const* format, ...) {
  if (log == nullptr) return;
  char buffer[1024];
  va_list args;
  va_start(args, format);
  bool ok = vformat(buffer, format, args);
  va_end(args);
  if (ok) log->write(std::string(buffer));
}

void AsyncLogFile::error(std::string const& where, long code) {
  if (code == 0) code = platform::lastError();
  std::string text = where;
  if (!where.empty()) text += " ";
  text += "Detected Error - ";
  char number[32];
  // "%#.08lx" gives at least eight hex digits, so code 5 prints "0x00000005 : ". For 0 the flag
  // adds no prefix and gives "00000000".
  std::snprintf(number, sizeof number, "%#.08lx : ", code);
  text += number;
  // A code still 0 after lastError has no system text, so the line ends in "Unknown".
  std::string system = code == 0 ? std::string() : platform::errorText(static_cast<int>(code));
  text += system.empty() ? std::string("Unknown") : system;
  outputDebugString((text + "\n").c_str());
  write(text);
}

void AsyncLogFile::onTime() {
  if (!enabled()) return;
  for (;;) {
    std::string text;
    {
      ObjectLock guard(queueLock);
      // An empty queue leaves the loop for the flush at the end.
      if (queue.empty()) break;
      text = std::move(queue.front());
      queue.pop_front();
    }
    text += "\r\n";
    ObjectLock guard(fileLock);
    // The file may have been closed meanwhile; its descriptor may already belong to another.
    if (file == nullptr) return;
    if (std::fwrite(text.data(), 1, text.size(), asFile(file)) != text.size()) {
      error("AsyncLogFile", 0);
      // The text that failed is lost, and the rest stay queued for the next tick behind the error
      // line.
      break;
    }
  }
  ObjectLock guard(fileLock);
  // Each tick ends in a flush, so queued lines reach the disk within one period.
  if (file != nullptr && std::fflush(asFile(file)) != 0) error("AsyncLogFile", 0);
}

}  // namespace Velmora::Common
