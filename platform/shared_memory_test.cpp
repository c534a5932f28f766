#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "platform/named_mutex.h"
#include "platform/shared_memory.h"
#include "platform/sys_error.h"
#include "platform/testing/child_process.h"

namespace {

// ThreadSanitizer tells locks apart by their address: one lock mapped at two addresses in one
// process (two openers of a name) is two locks to it, and it does not follow a robust lock that
// a dead thread left held. The tests of those cases run in the other builds.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

std::string uniqueName(const char* what) {
  static int counter = 0;
  return std::string("gmtest.") + what + "." +
         std::to_string(platform::testing::currentProcessId()) + "." + std::to_string(++counter);
}

TEST(SharedObjectName, CallersNamesBecomeSafeBoundedNames) {
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case kCases[] = {
      {"resman", "/gm.shm.resman"},
      {"a-b_c.1", "/gm.shm.a-b_c.1"},
      {"../etc/passwd", "/gm.shm...%2Fetc%2Fpasswd"},
      {"a\\b c", "/gm.shm.a%5Cb%20c"},
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::sharedObjectName("shm", c.name), c.expected);
  }
  EXPECT_EQ(platform::sharedObjectName("shm", nullptr), "");
  // Long names are cut and told apart by a hash of the whole name.
  std::string a(1000, 'a'), b = a;
  b.back() = 'b';
  std::string sa = platform::sharedObjectName("shm", a.c_str());
  std::string sb = platform::sharedObjectName("shm", b.c_str());
  EXPECT_LE(sa.size(), 140u);
  EXPECT_NE(sa, sb);
  EXPECT_EQ(sa.find('/', 1), std::string::npos);
}

TEST(SharedMemory, NobodySeesASegmentBeforeItsCreatorHasPreparedIt) {
  std::string name = uniqueName("shm");
  platform::SharedMemory creator, early;
  platform::SharedMemory::Result earlyResult = platform::SharedMemory::Result::Failed;
  auto prepare = [&](void* data, size_t size) {
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(static_cast<const char*>(data)[99], 0);
    std::memcpy(data, "first", 6);
    // Another opener meanwhile finds no segment: it makes and names its own, which wins.
    EXPECT_FALSE(platform::SharedMemory().open(name.c_str(), 0));
    earlyResult = early.openOrCreate(name.c_str(), 50, 0, "shm", [](void* d, size_t) {
      std::memcpy(d, "second", 7);
      return true;
    });
    return true;
  };
  ASSERT_EQ(creator.openOrCreate(name.c_str(), 100, 1000, "shm", prepare),
            platform::SharedMemory::Result::Opened);
  EXPECT_EQ(earlyResult, platform::SharedMemory::Result::Created);
  EXPECT_EQ(creator.size(), 50u);  // the size of the one named
  EXPECT_STREQ(static_cast<const char*>(creator.data()), "second");

  platform::SharedMemory other;
  ASSERT_EQ(other.openOrCreate(name.c_str(), 70), platform::SharedMemory::Result::Opened);
  EXPECT_EQ(other.size(), 50u);
  EXPECT_NE(other.data(), early.data());  // two views of the same bytes
  static_cast<char*>(other.data())[0] = 'S';
  EXPECT_EQ(static_cast<const char*>(early.data())[0], 'S');

  // A creator that gives up leaves nothing behind.
  std::string refused = uniqueName("shm");
  platform::SharedMemory never;
  EXPECT_EQ(never.openOrCreate(refused.c_str(), 10, 0, "shm", [](void*, size_t) { return false; }),
            platform::SharedMemory::Result::Failed);
  EXPECT_FALSE(platform::SharedMemory::remove(refused.c_str()));

  EXPECT_TRUE(platform::SharedMemory::remove(name.c_str()));
  EXPECT_FALSE(platform::SharedMemory::remove(name.c_str()));
  platform::SharedMemory gone;
  EXPECT_FALSE(gone.open(name.c_str(), 0));
  EXPECT_EQ(gone.openOrCreate("", 10), platform::SharedMemory::Result::Failed);
}

TEST(SharedMemory, ASegmentLivesAsLongAsSomeProcessHasItOpen) {
  const std::string name = uniqueName("shm");
  auto text = [](const platform::SharedMemory& m) { return static_cast<const char*>(m.data()); };
  {
    platform::SharedMemory a, b;
    ASSERT_EQ(a.openOrCreate(name.c_str(), 100), platform::SharedMemory::Result::Created);
    std::memcpy(a.data(), "old", 4);
    ASSERT_EQ(b.openOrCreate(name.c_str(), 300), platform::SharedMemory::Result::Opened);
    a.close();
    platform::SharedMemory c;  // b still has it: the same segment
    ASSERT_TRUE(c.open(name.c_str(), 0));
    EXPECT_EQ(c.size(), 100u);
    EXPECT_STREQ(text(c), "old");
  }
  // Everyone closed it: the name is gone, and the next opener makes it anew at its size.
  EXPECT_FALSE(platform::SharedMemory::remove(name.c_str()));
  platform::SharedMemory fresh;
  EXPECT_FALSE(fresh.open(name.c_str(), 0));
  ASSERT_EQ(fresh.openOrCreate(name.c_str(), 300), platform::SharedMemory::Result::Created);
  EXPECT_EQ(fresh.size(), 300u);
  EXPECT_STREQ(text(fresh), "");
  fresh.close();

  // Processes that end without closing it, also one that dies while making it.
  struct Case {
    const char* name;
    bool dieWhileMaking;
  };
  for (const Case& c : {Case{"ended with it open", false}, Case{"died making it", true}}) {
    SCOPED_TRACE(c.name);
    const int pid = platform::testing::startChild([&] {
      auto& held = *new platform::SharedMemory;  // never closed
      auto die = [&](void*, size_t) -> bool { ::_exit(0); };
      platform::SharedMemory::Init init;
      if (c.dieWhileMaking) init = die;
      if (held.openOrCreate(name.c_str(), 100, 1000, "shm", init) !=
          platform::SharedMemory::Result::Created)
        return 1;
      std::memcpy(held.data(), "left", 5);
      return 0;
    });
    ASSERT_GT(pid, 0);
    ASSERT_EQ(platform::testing::waitChild(pid), 0);
    platform::SharedMemory next;
    ASSERT_EQ(next.openOrCreate(name.c_str(), 200, 0), platform::SharedMemory::Result::Created);
    EXPECT_EQ(next.size(), 200u);
    EXPECT_STREQ(text(next), "");
  }
  EXPECT_FALSE(platform::SharedMemory::remove(name.c_str()));
}

TEST(NamedMutex, WaitsAreLimitedAndDeadHoldersGiveTheLockUp) {
  if (kThreadSanitizer) GTEST_SKIP() << "one lock at two addresses of a process";
  std::string name = uniqueName("mutex");
  platform::NamedMutex a, b;
  ASSERT_TRUE(a.open(name.c_str()));
  ASSERT_TRUE(b.open(name.c_str()));
  ASSERT_EQ(a.lock(0), platform::LockResult::Acquired);
  platform::LockResult other = platform::LockResult::Failed;
  std::thread([&] { other = b.lock(0); }).join();
  EXPECT_EQ(other, platform::LockResult::TimedOut);
  a.unlock();

  // A thread that ends holding the lock.
  std::thread([&] { EXPECT_EQ(b.lock(1000), platform::LockResult::Acquired); }).join();
  EXPECT_EQ(a.lock(1000), platform::LockResult::Abandoned);
  a.unlock();
  EXPECT_EQ(a.lock(1000), platform::LockResult::Acquired);  // usable again, no longer abandoned
  a.unlock();

  // A process that ends holding the lock.
  int pid = platform::testing::startChild([&] {
    auto& held = *new platform::NamedMutex;  // never destroyed: the process ends holding it
    return held.open(name.c_str()) && held.lock(1000) == platform::LockResult::Acquired ? 0 : 1;
  });
  ASSERT_GT(pid, 0);
  ASSERT_EQ(platform::testing::waitChild(pid), 0);
  EXPECT_EQ(a.lock(1000), platform::LockResult::Abandoned);
  a.unlock();

  // A process that ended holding the lock but was not yet waited for by its parent.
  pid = platform::testing::startChild([&] {
    auto& held = *new platform::NamedMutex;
    return held.open(name.c_str()) && held.lock(1000) == platform::LockResult::Acquired ? 0 : 1;
  });
  ASSERT_GT(pid, 0);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(a.lock(1000), platform::LockResult::Abandoned);
  a.unlock();
  ASSERT_EQ(platform::testing::waitChild(pid), 0);
  EXPECT_TRUE(platform::NamedMutex::remove(name.c_str()));
}

TEST(NamedMutex, ExcludesThreadsOfSeveralProcesses) {
  if (kThreadSanitizer) GTEST_SKIP() << "one lock at two addresses of a process";
  // Threads of two processes add to a plain shared counter under the lock: no addition is lost.
  const std::string name = uniqueName("mutex"), counterName = uniqueName("shm");
  platform::SharedMemory mem;
  ASSERT_EQ(mem.openOrCreate(counterName.c_str(), sizeof(uint64_t)),
            platform::SharedMemory::Result::Created);
  auto* counter = static_cast<volatile uint64_t*>(mem.data());
  constexpr int kThreads = 2, kRounds = 20000;
  auto work = [&] {
    std::thread threads[kThreads];
    for (auto& t : threads) {
      t = std::thread([&] {
        platform::NamedMutex m;
        if (!m.open(name.c_str())) return;
        for (int i = 0; i < kRounds; ++i) {
          if (m.lock(1000) != platform::LockResult::Acquired) continue;
          *counter = *counter + 1;
          m.unlock();
        }
      });
    }
    for (auto& t : threads) t.join();
    return 0;
  };
  const int pid = platform::testing::startChild(work);
  ASSERT_GT(pid, 0);
  work();
  EXPECT_EQ(platform::testing::waitChild(pid), 0);
  EXPECT_EQ(*counter, uint64_t{2} * kThreads * kRounds);
  platform::NamedMutex::remove(name.c_str());
  platform::SharedMemory::remove(counterName.c_str());
}

}  // namespace
