// The timer thread of the keepers: one thread of ours that runs timer events from a heap of
// deadlines on the steady clock, one call-back at a time. It starts with the first event and
// is stopped and joined when the library unloads; events started after that are refused.
// Any thread may start and stop events.
#pragma once

namespace Velmora::Common::timer_thread {

// What an event calls, on the timer thread, with the event's identifier.
class Target {
 public:
  virtual void timerFired(unsigned id) = 0;

 protected:
  ~Target() = default;
};

// Starts an event due in delay milliseconds (then every delay milliseconds when periodic) and
// answers its identifier, never 0; 0 when the timer thread has been stopped.
unsigned start(Target* target, unsigned delay, bool periodic);
// Takes event id out (nothing when it is gone). Does not wait for a call-back in flight.
void stop(unsigned id);
// Returns when no call-back of target runs; at once on the timer thread itself.
void waitIdle(Target* target);
// Whether the caller is the timer thread.
bool onTimerThread();
// Stops the timer thread for good (the library unloads): the events left are dropped, a
// call-back in flight is waited for (unless the caller is the timer thread) and the thread is
// joined; later starts answer 0. Again: nothing.
void shutdown();

}  // namespace Velmora::Common::timer_thread
