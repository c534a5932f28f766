// Events a thread waits for. Event is one process's event, manual-reset (stays green until
// red()) or auto-reset (one successful wait turns it red again). NamedEvent is shared by every
// process that opens its name; it lives while some process has it open and its name goes with
// the last one to close it (also when the others ended without closing). green, red and wait
// may be called from any thread; events cannot be copied.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "corvane/export.h"
#include "platform/shared_memory.h"

namespace Velmora::Common {

// A wait without a time limit.
inline constexpr unsigned long kInfinite = 0xFFFFFFFFul;

class CORVANE_API Event {
 public:
  enum Light { Red = 0, Green = 1 };

  explicit Event(Light initial = Red) : Event(false, initial) {}  // manual reset
  Event(bool autoReset, Light initial) : autoReset_(autoReset), green_(initial == Green) {}
  Event(Event const&) = delete;
  Event& operator=(Event const&) = delete;

  void green();
  void red();
  // True exactly when the event was green, or turned green, within ms milliseconds (kInfinite:
  // no limit). An auto-reset event turns red for the one wait that saw it green.
  bool wait(unsigned long ms);

  // What identifies the event to this library's waits: the event itself.
  Event* getHandle() { return this; }

 private:
  bool autoReset_;
  bool green_;
  std::mutex mutex_;
  std::condition_variable changed_;
};

class CORVANE_API NamedEvent {
 public:
  enum Light { Red = 0, Green = 1 };

  // Opens the event `name` or, when no process has it open, creates it in state `initial`
  // (manual or auto reset as asked; an event that exists keeps its own kind and state). A null
  // or empty name means "Unnamed Event".
  NamedEvent(char const* name, bool manualReset, Light initial);
  // Opens the event `name` (same name rule) when some process has it open; otherwise the object
  // has no event (isOpen false) and its waits answer false.
  explicit NamedEvent(char const* name);
  ~NamedEvent() = default;  // closes; the last opener removes the name
  NamedEvent(NamedEvent const&) = delete;
  NamedEvent& operator=(NamedEvent const&) = delete;

  bool isOpen() const { return segment_.isOpen(); }
  void green();
  void red();
  // As Event::wait; false at once without an event.
  bool wait(unsigned long ms);

 private:
  platform::SharedMemory segment_;  // holds the event's two words
};

}  // namespace Velmora::Common
