// Manufacture: a factory manager that makes objects on its own worker thread and hands each to
// a callback. create() queues an order (from any thread) and returns at once; the worker takes
// the queued orders in order, makes each object with the manager's create() and calls the
// order's Manufacturer with the object (null when none was made) and the order. The Manufacturer
// takes the object (count 0, as create() gives it); the order belongs to the Manufacture and is
// freed after its callback returns.
//
// The Manufacture ends through its last Release: queued orders that were not made yet are
// called back with null before the destructor returns; orders made after that (by callbacks)
// are called back with null at once. A last Release on the worker thread itself (from a
// callback) ends the object there and lets the worker finish alone. Registration of factories
// happens before orders are given.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "corvane/export.h"
#include "corvane/factory/factory_manager.h"
#include "corvane/factory/identifier.h"

namespace Velmora::Common {

class Order;

// Receives what an order made.
class CORVANE_API Manufacturer {
 public:
  // object: the new object, or null; order: the order as create() answered it.
  virtual void receive(Identifiable* object, Order* order) = 0;

 protected:
  ~Manufacturer() = default;
};

class CORVANE_API Initiator {
 public:
  Initiator() = default;
  Initiator(std::string const& name) : initialName_(name) {}  // NOLINT: names convert
  Initiator(char const* name) : initialName_(name != nullptr ? name : "") {}  // NOLINT

  void setInitialName(std::string const& name) { initialName_ = name; }
  std::string const& getInitialName() const { return initialName_; }
  operator std::string const&() const { return initialName_; }  // NOLINT
  operator char const*() const { return initialName_.c_str(); }  // NOLINT

 private:
  std::string initialName_;
};

class CORVANE_API Order {
 public:
  Order(Identifier const& id, Manufacturer* m) : identifier_(id), manufacturer_(m) {}
  virtual ~Order() = default;
  Order(Order const&) = delete;
  Order& operator=(Order const&) = delete;

  Identifier const& getIdentifier() const { return identifier_; }
  Manufacturer* getManufacturer() const { return manufacturer_; }

 private:
  Identifier identifier_;
  Manufacturer* manufacturer_;
};

// An order that carries an Initiator as well.
class CORVANE_API Initiation : public Order {
 public:
  Initiation(Identifier const& id, Initiator const& i, Manufacturer* m) : Order(id, m), initiator_(i) {}
  Initiator const& getInitiator() const { return initiator_; }

 private:
  Initiator initiator_;
};

class CORVANE_API Manufacture final : public FactoryManager {
 public:
  Manufacture();  // starts the worker

  using FactoryManager::create;
  // Queues an order for id, called back on m; answers it (the same pointer the call back gets;
  // the order is freed when its call back returns). Null when m is null (reported), and when the
  // Manufacture is ending: then m has been called back with null before create returns.
  Order* create(Identifier const& id, Manufacturer* m);
  Initiation* create(Identifier const& id, Initiator const& i, Manufacturer* m);

  // True until the Manufacture starts to end.
  bool isRunning() const;

 private:
  struct State;
  ~Manufacture();
  void dispose() override { delete this; }
  // Queues order; false when ending, after calling it back with null.
  bool queue(std::unique_ptr<Order> order);
  static void work(std::shared_ptr<State> state, Manufacture* self);

  std::shared_ptr<State> state_;
  std::thread worker_;
};

}  // namespace Velmora::Common
