#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "platform/named_mutex.h"
#include "platform/shared_memory.h"
#include "platform/sys_error.h"
#include "platform/testing/child_process.h"

namespace {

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

TEST(SharedMemory, CreatorPublishesBeforeOthersMapIt) {
  std::string name = uniqueName("shm");
  platform::SharedMemory creator;
  ASSERT_EQ(creator.openOrCreate(name.c_str(), 100), platform::SharedMemory::Result::Created);
  ASSERT_EQ(creator.size(), 100u);
  EXPECT_EQ(static_cast<const char*>(creator.data())[99], 0);
  std::memcpy(creator.data(), "ready", 6);

  // Not yet published: an opener that will not wait fails.
  platform::SharedMemory early;
  EXPECT_EQ(early.openOrCreate(name.c_str(), 50, 0), platform::SharedMemory::Result::Failed);
  EXPECT_EQ(platform::lastError(), ETIMEDOUT);
  EXPECT_FALSE(early.open(name.c_str(), 0));

  creator.publish();
  platform::SharedMemory other;
  ASSERT_EQ(other.openOrCreate(name.c_str(), 50), platform::SharedMemory::Result::Opened);
  EXPECT_EQ(other.size(), 100u);  // the creator's size
  EXPECT_STREQ(static_cast<const char*>(other.data()), "ready");
  EXPECT_NE(other.data(), creator.data());  // two views of the same bytes
  static_cast<char*>(other.data())[0] = 'R';
  EXPECT_EQ(static_cast<const char*>(creator.data())[0], 'R');

  EXPECT_TRUE(platform::SharedMemory::remove(name.c_str()));
  EXPECT_FALSE(platform::SharedMemory::remove(name.c_str()));
  platform::SharedMemory gone;
  EXPECT_FALSE(gone.open(name.c_str(), 0));
  EXPECT_EQ(gone.openOrCreate("", 10), platform::SharedMemory::Result::Failed);
}

TEST(NamedMutex, WaitsAreLimitedAndDeadHoldersGiveTheLockUp) {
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
  // Threads of two processes add to a plain shared counter under the lock: no addition is lost.
  const std::string name = uniqueName("mutex"), counterName = uniqueName("shm");
  platform::SharedMemory mem;
  ASSERT_EQ(mem.openOrCreate(counterName.c_str(), sizeof(uint64_t)),
            platform::SharedMemory::Result::Created);
  mem.publish();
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
