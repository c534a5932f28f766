/*
 * Keeps listeners per event class and code, each class's lists a vector indexed by code, and calls
 * them in registration order. Every add and remove first passes refuseChange, which rejects
 * changes while notifying_ is set. notify holds that flag through FlagGuard for its whole run, so
 * listeners cannot reshape the lists being walked.
 */
#include "corvane/notify/notificator.h"

#include <algorithm>
#include <typeinfo>

#include "corvane/diag/assertion.h"

namespace {

constexpr uint32_t kLargestCode = 0xFFFFFFFFu;

// Sets the flag for the lifetime of the guard and puts the previous value back, also when a
// listener throws and when notify() is entered again from inside a listener.
class FlagGuard {
 public:
  // previous_ is taken before the flag is set, so a nested notify restores true, not false.
  explicit FlagGuard(bool& flag) : flag_(flag), previous_(flag) { flag_ = true; }
  ~FlagGuard() { flag_ = previous_; }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;

 private:
  bool& flag_;
  bool previous_;
};

}  // namespace

Notificator::~Notificator() = default;

void Notificator::Release() {
  // typeid of *this yields the dynamic class, so every derived object fails this test, even one
  // that adds no members.
  if (typeid(*this) != typeid(Notificator)) {
    CORVANE_REPORTF("Notificator::Release: %s does not override Release; the object is kept", typeid(*this).name());
    return;
  }
  // The dynamic class was checked above: this object is a plain Notificator.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
  delete this;
#pragma GCC diagnostic pop
}

bool Notificator::refuseChange(std::type_info const* cls, Listener* l) const {
  // CORVANE_ASSERT yields its condition and || stops at the first failure: a null listener added
  // during a notify gives one report, not two.
  return !CORVANE_ASSERT(!notifying_) || !CORVANE_ASSERT(l != nullptr) || !CORVANE_ASSERT(cls != nullptr);
}

void Notificator::addTo(Lists& lists, uint32_t code, Listener* l) {
  std::vector<Listener*>& list = lists[code];
  if (!CORVANE_ASSERT(std::find(list.begin(), list.end(), l) == list.end())) return;
  list.push_back(l);
}

void Notificator::add(uint32_t const& code, std::type_info const* const& cls, Listener* l) {
  if (refuseChange(cls, l) || !CORVANE_ASSERT(code != kLargestCode)) return;
  Lists& lists = listeners_[std::type_index(*cls)];
  // Grows only: adding code 2 to an empty class gives three lists, with codes 0 and 1 empty.
  if (lists.size() < size_t{code} + 1) lists.resize(size_t{code} + 1);
  addTo(lists, code, l);
}

void Notificator::add(std::vector<uint32_t> const& codes, std::type_info const* const& cls, Listener* l) {
  if (refuseChange(cls, l) || !CORVANE_ASSERT(!codes.empty())) return;
  // Checked before anything is added, so {1, 0xFFFFFFFF} adds nothing; one resize then covers
  // every code of the loop.
  const uint32_t largest = *std::max_element(codes.begin(), codes.end());
  if (!CORVANE_ASSERT(largest != kLargestCode)) return;
  Lists& lists = listeners_[std::type_index(*cls)];
  if (lists.size() < size_t{largest} + 1) lists.resize(size_t{largest} + 1);
  // A repeated code is reported by addTo while the rest stay: {3, 1, 3} registers 3 and 1, with
  // one report.
  for (uint32_t code : codes) addTo(lists, code, l);
}

void Notificator::remove(uint32_t const& code, std::type_info const* const& cls, Listener* l) {
  if (refuseChange(cls, l)) return;
  auto found = listeners_.find(std::type_index(*cls));
  if (!CORVANE_ASSERT(found != listeners_.end())) return;
  Lists& lists = found->second;
  if (!CORVANE_ASSERT(code < lists.size())) return;
  std::vector<Listener*>& list = lists[code];
  auto it = std::find(list.begin(), list.end(), l);
  // A listener not registered for the code changes nothing and is not reported.
  if (it != list.end()) list.erase(it);
}

void Notificator::remove(std::vector<uint32_t> const& codes, std::type_info const* const& cls, Listener* l) {
  // Each code gets its own checks and reports; an empty vector does nothing.
  for (uint32_t code : codes) remove(code, cls, l);
}

void Notificator::notify(uint32_t const& code, std::type_info const* const& cls, Notificator* source) {
  // These cases return before the flag is set, without a report.
  if (listeners_.empty() || source == nullptr) return;
  FlagGuard guard(notifying_);
  if (!CORVANE_ASSERT(cls != nullptr)) return;
  auto found = listeners_.find(std::type_index(*cls));
  if (!CORVANE_ASSERT(found != listeners_.end())) return;
  const Lists& lists = found->second;
  if (!CORVANE_ASSERT(code < lists.size())) return;
  // The lists cannot change while notifying_ is set; index anyway rather than hold iterators.
  const std::vector<Listener*>& list = lists[code];
  for (size_t i = 0; i < list.size(); ++i) {
    Listener* l = list[i];
    if (l != nullptr) l->onNotify(code, cls, source);
  }
}

std::type_info const* UniqueIdentifierManager::queryUniqueIdentifier(Notificator* n) {
  if (!CORVANE_ASSERT(n != nullptr)) return nullptr;
  return &typeid(*n);
}
