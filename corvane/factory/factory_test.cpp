/*
 * Tests reference counting, StandardFactory, the Factory base, Customer, FactoryManager routing
 * and Registrator. Widget and Gadget are framework objects made by factories, and Widget counts
 * its live instances. TaggingFactory stamps each Widget with its tag, so a result shows which
 * factory made it. Tests end with every counter back at zero, and the Registrator test expects no
 * earlier one to have made the process manager.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane/diag/assertion_capture.h"
#include "corvane/factory/factory.h"
#include "corvane/factory/factory_manager.h"
#include "corvane/factory/standard_factory.h"
#include "corvane/factory/unknown.h"

namespace {

using namespace Velmora::Common;

// Any fixed GUID serves; the tests only compare it with itself.
constexpr _GUID kWidgetGuid{0xA1, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};

// An object of the framework that counts its instances.
class Widget final : public Unknown<Customer> {
 public:
  // The number of Widgets currently alive; every test expects it back at 0, so a leak shows up
  // there.
  static inline int alive = 0;
  Widget() { ++alive; }
  int value = 7;

 private:
  ~Widget() { --alive; }
  // The private destructor is reachable only here, so Widgets end through Release or a factory's
  // destroy.
  void dispose() override { delete this; }
};

// A second class, to register a factory that serves something other than Widget.
class Gadget final : public Unknown<Customer> {
 private:
  ~Gadget() = default;
  void dispose() override { delete this; }
};

// A factory that counts its instances and tags what it makes, to tell two factories apart.
class TaggingFactory final : public Factory {
 public:
  // Counts live factories, so tests can see a manager's last Release end one.
  static inline int alive = 0;
  TaggingFactory(std::vector<Identifier> const& ids, int tag) : tag_(tag) {
    ++alive;
    // Filled before registration, because the manager reads requestIdentifiers once, in add.
    for (auto const& id : ids) add(id);
  }
  using Factory::create;
  Identifiable* create(Identifier const& id) override {
    auto* w = new Widget;
    w->setIdentifier(id);
    // The tag replaces the default 7, so valueOf tells the two factories apart.
    w->value = tag_;
    return w;
  }

 private:
  ~TaggingFactory() { --alive; }
  void dispose() override { delete this; }
  int tag_;
};

// Answers -1 for null; the cast holds only because every object made here is a Widget.
int valueOf(Identifiable* p) { return p != nullptr ? static_cast<Widget*>(p)->value : -1; }

TEST(Unknown, CountsAndTheLastReleaseEnds) {
  auto* w = new Widget;
  EXPECT_EQ(w->referenceCount(), 0);
  EXPECT_EQ(w->AddRef(), 1u);
  EXPECT_EQ(w->AddRef(), 2u);
  EXPECT_EQ(w->Release(), 1u);
  EXPECT_EQ(Widget::alive, 1);
  // out starts pointing at itself, so the test sees QueryInterface set it to null.
  void* out = &out;
  EXPECT_EQ(w->QueryInterface(IID_IUnknown, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(w->Release(), 0u);
  EXPECT_EQ(Widget::alive, 0);
}

TEST(Unknown, ReleaseOfAnUnheldObjectIsReportedAndEndsIt) {
  AssertionCapture capture;
  // The test expects Release at count 0 to be reported once and still end the object.
  auto* w = new Widget;  // count 0, as create() gives it
  w->Release();
  EXPECT_EQ(Widget::alive, 0);
  EXPECT_EQ(capture.count(), 1u);
}

TEST(StandardFactory, CreatesWithTheIdentifierAndTheRightCount) {
  auto* f = new StandardFactory<Widget>(Identifier("Widget", kWidgetGuid));
  f->AddRef();
  Identifiable* made = f->create(Identifier("Widget"));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->getIdentifier(), Identifier("Widget"));
  // create(id) adds no reference, so destroy is what ends this one.
  EXPECT_EQ(static_cast<Widget*>(made)->referenceCount(), 0);
  f->destroy(made);
  EXPECT_EQ(Widget::alive, 0);

  Identifiable* held = nullptr;
  f->create(Identifier("Widget"), &held);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(static_cast<Widget*>(held)->referenceCount(), 1);
  held->Release();

  // By GUID alone: the object carries an identifier of the GUID and no name.
  void* out = nullptr;
  EXPECT_EQ(f->CreateInstance(nullptr, kWidgetGuid, &out), S_OK);
  auto* byGuid = static_cast<Identifiable*>(out);
  ASSERT_NE(byGuid, nullptr);
  EXPECT_EQ(byGuid->getIdentifier(), Identifier(kWidgetGuid));
  EXPECT_EQ(static_cast<Widget*>(byGuid)->referenceCount(), 1);
  byGuid->Release();
  // A null out is refused with E_POINTER before anything is made.
  EXPECT_EQ(f->CreateInstance(nullptr, kWidgetGuid, nullptr), E_POINTER);
  EXPECT_EQ(f->LockServer(1), S_OK);
  EXPECT_EQ(Widget::alive, 0);
  f->Release();
}

TEST(Factory, CloneMakesAFreshObjectOfTheSameClass) {
  auto* f = new StandardFactory<Widget>(Identifier("Widget"));
  f->AddRef();
  auto* original = static_cast<Widget*>(f->create(Identifier("Widget")));
  original->value = 42;
  Identifiable* copy = f->clone(original);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, original);
  EXPECT_EQ(copy->getIdentifier(), original->getIdentifier());
  // clone goes through create, so the copy keeps the default 7 rather than 42.
  EXPECT_EQ(valueOf(copy), 7);  // default content, not copied
  EXPECT_EQ(f->clone(nullptr), nullptr);
  f->destroy(copy);
  f->destroy(original);
  f->destroy(nullptr);
  EXPECT_EQ(Widget::alive, 0);
  f->Release();
}

TEST(Factory, IdentifierListRefusesDuplicatesAndRemovesEveryEqualEntry) {
  AssertionCapture capture;
  auto* f = new StandardFactory<Widget>;
  f->AddRef();
  f->add(Identifier("A"));
  f->add(Identifier("B"));
  f->add(Identifier("A", _GUID{}));  // equal to "A": refused
  EXPECT_EQ(capture.count(), 1u);
  EXPECT_EQ(f->requestIdentifiers(), (std::vector<Identifier>{Identifier("A"), Identifier("B")}));
  EXPECT_TRUE(f->isPresent(Identifier("B")));
  f->remove(Identifier("A"));
  EXPECT_FALSE(f->isPresent(Identifier("A")));
  EXPECT_EQ(f->requestIdentifiers().size(), 1u);
  f->Release();
}

TEST(Customer, HoldsOneReferenceToItsFactory) {
  auto* f = new StandardFactory<Widget>(Identifier("Widget"));
  f->AddRef();
  auto* w = static_cast<Widget*>(f->create(Identifier("Widget")));
  w->AddRef();
  w->setFactory(f);
  // Two references: the test's and the one setFactory took.
  EXPECT_EQ(f->referenceCount(), 2);
  EXPECT_EQ(w->getFactory(), f);
  Factory* out = nullptr;
  w->getFactory(&out);
  EXPECT_EQ(out, f);
  // getFactory(&out) adds a reference, unlike getFactory().
  EXPECT_EQ(f->referenceCount(), 3);
  out->Release();
  f->Release();  // the customer's reference keeps the factory
  EXPECT_EQ(f->referenceCount(), 1);
  // Ending the widget runs ~Customer, which releases the factory's last reference and ends it too.
  w->Release();  // ends the widget, which gives the factory's last reference back
  EXPECT_EQ(Widget::alive, 0);
}

TEST(FactoryManager, RoutesToTheFirstFactoryAddedAndToTheNextOnceItGoes) {
  auto* manager = new FactoryManager;
  manager->AddRef();
  auto* first = new TaggingFactory({Identifier("Widget"), Identifier("Only1")}, 1);
  auto* second = new TaggingFactory({Identifier("Widget"), Identifier("Only2")}, 2);
  manager->add(first);
  manager->add(second);
  // Only the manager's reference: the test never added one of its own.
  EXPECT_EQ(first->referenceCount(), 1);
  EXPECT_EQ(manager->getFactories(), (std::vector<Factory*>{first, second}));
  EXPECT_EQ(manager->requestIdentifiers(),
            (std::vector<Identifier>{Identifier("Widget"), Identifier("Only1"), Identifier("Only2")}));

  Identifiable* w = manager->create(Identifier("Widget"));
  EXPECT_EQ(valueOf(w), 1);
  manager->destroy(w);
  EXPECT_EQ(manager->create(Identifier("Unknown")), nullptr);

  // Only1 loses its only route and leaves the list, while Widget falls to second's route.
  manager->remove(first);  // its last reference: ended
  EXPECT_EQ(TaggingFactory::alive, 1);
  w = manager->create(Identifier("Widget"));
  EXPECT_EQ(valueOf(w), 2);
  manager->destroy(w);
  EXPECT_EQ(manager->create(Identifier("Only1")), nullptr);
  EXPECT_EQ(manager->requestIdentifiers(),
            (std::vector<Identifier>{Identifier("Widget"), Identifier("Only2")}));

  // clear releases second's last reference, which ends it.
  manager->clear();
  EXPECT_TRUE(manager->requestIdentifiers().empty());
  EXPECT_TRUE(manager->getFactories().empty());
  EXPECT_EQ(TaggingFactory::alive, 0);
  EXPECT_EQ(Widget::alive, 0);
  manager->Release();
}

TEST(FactoryManager, CreateInstanceRoutesOrAnswersNoInterface) {
  auto* manager = new FactoryManager;
  manager->AddRef();
  // Factories made with new and no AddRef, so the manager's reference is the only one and its
  // final Release ends them.
  manager->addFactory(new StandardFactory<Gadget>(Identifier("Gadget")));
  manager->addFactory(new StandardFactory<Widget>(Identifier("Widget", kWidgetGuid)));
  void* out = nullptr;
  EXPECT_EQ(manager->CreateInstance(nullptr, Identifier("Widget", kWidgetGuid), &out), S_OK);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(static_cast<Identifiable*>(out)->getIdentifier().getClassName(), "Widget");
  static_cast<Identifiable*>(out)->Release();
  void* untouched = &untouched;
  EXPECT_EQ(manager->CreateInstance(nullptr, Identifier("Nothing"), &untouched), E_NOINTERFACE);
  EXPECT_EQ(untouched, &untouched);
  // By GUID alone: no factory serves the nameless identifier.
  EXPECT_EQ(manager->CreateInstance(nullptr, kWidgetGuid, &untouched), E_NOINTERFACE);
  EXPECT_EQ(Widget::alive, 0);
  manager->Release();  // gives the factories back
}

TEST(FactoryManager, MisuseIsReportedAndIgnored) {
  AssertionCapture capture;
  auto* manager = new FactoryManager;
  manager->AddRef();
  auto* f = new TaggingFactory({Identifier("Widget")}, 1);
  manager->add(f);
  // The repeated f and the null are each reported once, so two reports and one reference.
  manager->add(f);
  manager->add(static_cast<Factory*>(nullptr));
  EXPECT_EQ(capture.count(), 2u);
  EXPECT_EQ(manager->getFactories().size(), 1u);
  EXPECT_EQ(f->referenceCount(), 1);
  manager->remove(static_cast<Factory*>(nullptr));
  // No factory serves "Stray", so destroy routes nowhere and the test ends it itself.
  Identifiable* stray = new Widget;  // of no registered class: destroy leaves it
  stray->setIdentifier(Identifier("Stray"));
  manager->destroy(stray);
  manager->destroy(nullptr);
  EXPECT_EQ(Widget::alive, 1);
  // Taking the count to 1 first lets Release end it without the count-0 report.
  stray->AddRef();
  stray->Release();
  manager->removeFactory(f);
  EXPECT_EQ(TaggingFactory::alive, 0);
  manager->Release();
}

FactoryManager* privateManager = nullptr;
// Answers null until a test sets privateManager, which exercises the Registrator's no-manager
// path.
FactoryManager* privateTarget() { return privateManager; }

TEST(Registrator, RegistersWithItsTargetAndMakesTheProcessManagerOnDemand) {
  AssertionCapture capture;
  privateManager = nullptr;
  auto* refused = new TaggingFactory({Identifier("X")}, 1);
  Registrator none(&privateTarget, refused);  // no manager: reported
  EXPECT_EQ(capture.count(), 1u);
  // The refused factory is untouched, and the AddRef/Release pair below ends it.
  EXPECT_EQ(refused->referenceCount(), 0);  // still the caller's
  refused->AddRef();
  refused->Release();
  // A null target is reported before the factory is looked at.
  Registrator noTarget(nullptr, nullptr);
  EXPECT_EQ(capture.count(), 2u);

  ASSERT_EQ(globalFactoryManager, nullptr);
  // The one-argument form calls obtainGlobalFactoryManager, which makes the manager now.
  Registrator early(new StandardFactory<Widget>(Identifier("Widget")));
  ASSERT_NE(globalFactoryManager, nullptr);
  EXPECT_EQ(obtainGlobalFactoryManager(), globalFactoryManager);
  Identifiable* w = globalFactoryManager->create(Identifier("Widget"));
  EXPECT_NE(w, nullptr);
  globalFactoryManager->destroy(w);
  // The process reference was the manager's only one, so the manager ends and releases its
  // factory.
  releaseGlobalFactoryManager();
  EXPECT_EQ(globalFactoryManager, nullptr);
  // globalFactoryManager is already null, so nothing is released.
  releaseGlobalFactoryManager();  // nothing left to give back
}

}  // namespace
