// Timed call-backs: TimeKeeper calls its listener periodically or once, RandomTimeKeeper again
// and again after random delays. Delays are in milliseconds. The call-backs run on the library's
// timer thread (see timer_thread.h), one at a time, not on the thread that called set; the
// listener does its own locking.
//
// kill and the destructors return only when no call-back of the keeper runs any more (except
// when called from inside that call-back), so the listener may go right after them. A keeper's
// own fields are guarded, so set and kill may be called from any thread, also from onTime.
#pragma once

#include <cstdint>
#include <mutex>
#include <random>

#include "corvane/export.h"
#include "corvane/timer/timer_thread.h"

namespace Velmora::Common {

class CORVANE_API TimeKeeper {
 public:
  class CORVANE_API TimeListener {
   public:
    virtual void onTime() = 0;

   protected:
    ~TimeListener() = default;
  };

  TimeKeeper();
  virtual ~TimeKeeper();
  TimeKeeper(TimeKeeper const&) = delete;
  TimeKeeper& operator=(TimeKeeper const&) = delete;

  // Calls _listener after delay (5 ... 60000), again every delay when periodic. The resolution
  // (1 ... 100) is kept; our timer thread is as exact as the steady clock. A running event is
  // replaced. False for a null listener (reported) or when the timer thread refuses.
  virtual bool set(TimeListener* _listener, bool periodic, unsigned const& delay,
                   unsigned const& resolution);
  // Stops the event when _listener is the current one; true when it stopped one.
  virtual bool kill(TimeListener* _listener);

 protected:
  // Calls the listener, when one is set.
  virtual void engine();
  static void TimerProc(unsigned id, TimeKeeper* keeper);
  unsigned getID();
  // The delay and resolution of the last event started.
  unsigned getDelay();
  unsigned getResolution();

 private:
  struct Hook final : timer_thread::Target {
    explicit Hook(TimeKeeper* k) : keeper(k) {}
    void timerFired(unsigned id) override { TimeKeeper::TimerProc(id, keeper); }
    TimeKeeper* keeper;
  };

  std::mutex lock_;
  unsigned timerId = 0;              // under lock_
  TimeListener* listener = nullptr;  // under lock_
  unsigned delay_ = 0;               // under lock_
  unsigned resolution_ = 0;          // under lock_
  Hook hook_{this};
};

// The random delays of a RandomTimeKeeper: (a draw modulo range, plus one when addOne), at
// least minimum; milliseconds.
struct TimerRand {
  uint32_t range = 0;
  uint32_t minimum = 5;
  bool addOne = true;
};

class CORVANE_API RandomTimeKeeper {
 public:
  class CORVANE_API TimeListener {
   public:
    virtual void onTime() = 0;

   protected:
    ~TimeListener() = default;
  };

  RandomTimeKeeper();
  virtual ~RandomTimeKeeper();
  RandomTimeKeeper(RandomTimeKeeper const&) = delete;
  RandomTimeKeeper& operator=(RandomTimeKeeper const&) = delete;

  // Calls _listener after a random delay, and again after each call-back, until kill. range
  // is lowered to 100 and minimum raised to 1; false when either is 0, for a null listener
  // (reported) or when the timer thread refuses. An event armed before is stopped.
  virtual bool set(TimeListener* _listener, TimerRand const& rand);
  virtual bool kill(TimeListener* _listener);

 protected:
  virtual void engine();
  // Arms the next event when still armed; called after each call-back.
  virtual void next();
  static void TimerProc(unsigned id, RandomTimeKeeper* keeper);
  // One delay, drawn from the keeper's own generator (a host's seeded rand is left alone).
  unsigned intervalRand(unsigned const& range, unsigned const& minimum, bool addOne);
  unsigned getID();

 private:
  struct Hook final : timer_thread::Target {
    explicit Hook(RandomTimeKeeper* k) : keeper(k) {}
    void timerFired(unsigned id) override { RandomTimeKeeper::TimerProc(id, keeper); }
    RandomTimeKeeper* keeper;
  };

  std::mutex lock_;
  unsigned timerId = 0;              // under lock_
  TimeListener* listener = nullptr;  // under lock_
  bool armed = false;                // under lock_
  TimerRand rand;                    // under lock_
  std::minstd_rand generator_;       // under lock_
  Hook hook_{this};
};

}  // namespace Velmora::Common
