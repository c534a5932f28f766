// Per-frame profiling: a Profiler times whole frames and named sections with the clock that
// newtimer::globalRealTimer designates, and at the end of each period of frames reports shares
// and frame rate to the manager that globalProfilersManager designates. System is the
// lifecycle base of such managers. One thread at a time; the host sets both pointers before
// profilers are made.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "corvane/export.h"

namespace Velmora::Common {

class CORVANE_API System {
 public:
  System() = default;
  virtual ~System();  // still initialized: reported
  System(System const&) = delete;
  System& operator=(System const&) = delete;

  virtual bool initialize();
  virtual bool uninitialize();
  virtual bool reinitialize();
  virtual bool initialized();
  // Appends value to the value list; false when not initialized.
  virtual bool process(unsigned long value);
  virtual bool process();

 protected:
  bool initializedFlag = false;
  std::list<uint32_t> values;
};

class Profiler;

class CORVANE_API ProfilersManager : public System {
 public:
  virtual void add(Profiler* profiler);
  // Takes the profiler out of the list.
  virtual void remove(Profiler* profiler);
  // Told at the end of each period; a manager of the host shows the figures.
  virtual void update(Profiler* profiler);

  std::list<Profiler*> const& getProfilers() const { return profilers; }

 protected:
  std::list<Profiler*> profilers;
};

// Not owned: the host sets it.
CORVANE_API extern ProfilersManager* globalProfilersManager;

class CORVANE_API Profiler {
 public:
  // count sections, inactive; registered with the global manager while it lives.
  Profiler(unsigned long count, std::string const& name, unsigned long period);
  ~Profiler();
  Profiler(Profiler const&) = delete;
  Profiler& operator=(Profiler const&) = delete;

  void activate();
  void deactivate();
  // Measure the whole frame.
  void begin();
  void end();
  // Measure section i (an index beyond the sections is reported and ignored).
  void begin(unsigned long i);
  void end(unsigned long i);
  // Counts one frame; reports at the end of each period.
  void process();

  void set(unsigned long i, std::string const& name);
  void enable(unsigned long i);
  void disable(unsigned long i);
  bool isEnabled(unsigned long i);

  std::string const& getName() const { return name; }
  unsigned long getSize() const { return items.size(); }
  double getRate() const { return rate; }
  double getPercent() const { return percent; }
  // Section i's share of the last period's frame time, per cent (0 for a bad index).
  double getPercent(unsigned long i) const;
  std::string getName(unsigned long i) const;

 private:
  struct Section {
    std::string name;
    double percent = 0.0;
    double time = 0.0;   // seconds in the running period
    double start = 0.0;  // clock reading at begin(i)
    bool enabled = true;
  };

  bool checkIndex(unsigned long i) const;

  std::string name;
  uint32_t period;
  uint32_t counter = 0;
  bool active = false;
  double percent = 0.0;
  double totalTime = 0.0;
  double beginTime = 0.0;
  double rate = 0.0;
  std::vector<Section> items;
};

}  // namespace Velmora::Common
