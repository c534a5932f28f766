#include "corvane/factory/manufacture.h"

#include <atomic>
#include <deque>
#include <exception>
#include <system_error>
#include <utility>

#include "corvane/diag/assertion.h"
#include "corvane/parallel/event.h"
#include "corvane/parallel/lockable.h"

namespace Velmora::Common {

// What the worker needs: it keeps its share, so it outlives the object when the object ends on
// the worker thread.
struct Manufacture::State {
  ThreadLocker lock;  // guards orders and running
  std::deque<std::unique_ptr<Order>> orders;
  std::atomic<bool> running{true};
  Event work{true, Event::Red};
  Event finished{false, Event::Red};
};

namespace {

void callBack(Order& order, Identifiable* object) {
  try {
    order.getManufacturer()->receive(object, &order);
  } catch (std::exception const& e) {
    CORVANE_REPORTF("Manufacture: a manufacturer threw: %s", e.what());
  } catch (...) {
    CORVANE_REPORT("Manufacture: a manufacturer threw");
  }
}

// Calls every order back with null, outside the lock: a callback may give new orders.
void refuse(std::deque<std::unique_ptr<Order>>& orders) {
  for (auto& order : orders) callBack(*order, nullptr);
  orders.clear();
}

}  // namespace

Manufacture::Manufacture() : state_(std::make_shared<State>()) {
  try {
    worker_ = std::thread(&Manufacture::work, state_, this);
  } catch (std::system_error const&) {
    CORVANE_REPORT("Manufacture: no worker thread could be made");
    state_->running.store(false);
    state_->finished.green();
  }
}

Manufacture::~Manufacture() {
  std::deque<std::unique_ptr<Order>> left;
  {
    ObjectLock guard(state_->lock);
    state_->running.store(false, std::memory_order_release);
  }
  state_->work.green();
  if (worker_.joinable() && worker_.get_id() == std::this_thread::get_id()) {
    // The last reference went in a callback: the worker cannot wait for itself. The queued
    // orders are answered here; the worker returns from the callback to its own state and ends.
    {
      ObjectLock guard(state_->lock);
      left.swap(state_->orders);
    }
    refuse(left);
    worker_.detach();
    return;
  }
  state_->finished.wait(kInfinite);
  if (worker_.joinable()) worker_.join();
}

bool Manufacture::isRunning() const { return state_->running.load(std::memory_order_acquire); }

bool Manufacture::queue(std::unique_ptr<Order> order) {
  {
    ObjectLock guard(state_->lock);
    if (state_->running.load(std::memory_order_acquire)) {
      state_->orders.push_back(std::move(order));
      order = nullptr;
    }
  }
  if (order == nullptr) {
    state_->work.green();
    return true;
  }
  callBack(*order, nullptr);  // ending: no more objects are made
  return false;
}

Order* Manufacture::create(Identifier const& id, Manufacturer* m) {
  if (!CORVANE_ASSERT(m != nullptr)) return nullptr;
  auto order = std::make_unique<Order>(id, m);
  Order* answer = order.get();
  return queue(std::move(order)) ? answer : nullptr;
}

Initiation* Manufacture::create(Identifier const& id, Initiator const& i, Manufacturer* m) {
  if (!CORVANE_ASSERT(m != nullptr)) return nullptr;
  auto order = std::make_unique<Initiation>(id, i, m);
  Initiation* answer = order.get();
  return queue(std::move(order)) ? answer : nullptr;
}

void Manufacture::work(std::shared_ptr<State> state, Manufacture* self) {
  while (state->running.load(std::memory_order_acquire)) {
    state->work.wait(kInfinite);
    // Every order queued by now, not one per wake: the work event counts no bursts.
    for (;;) {
      std::unique_ptr<Order> order;
      {
        ObjectLock guard(state->lock);
        if (!state->running.load(std::memory_order_acquire) || state->orders.empty()) break;
        order = std::move(state->orders.front());
        state->orders.pop_front();
      }
      Identifiable* object = nullptr;
      try {
        object = self->FactoryManager::create(order->getIdentifier());
      } catch (std::exception const& e) {
        CORVANE_REPORTF("Manufacture: making an object threw: %s", e.what());
      } catch (...) {
        CORVANE_REPORT("Manufacture: making an object threw");
      }
      callBack(*order, object);
      // The callback may have ended the object (its last Release): only the state from here.
    }
  }
  std::deque<std::unique_ptr<Order>> left;
  {
    ObjectLock guard(state->lock);
    left.swap(state->orders);
  }
  refuse(left);
  state->finished.green();
}

}  // namespace Velmora::Common
