// 100-byte messages from one process to another: our message ring against the peer's
// interprocess message queue. A consumer process receives each message, checks it and counts it
// in a shared counter; the producer keeps at most kWindow messages in flight (the ring never
// blocks its writer, so without this it would overwrite what was not read yet) and waits for
// each batch to arrive. Both consumers fold every byte received into a checksum that must equal
// the producer's. Prints messages per second of both and the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <boost/interprocess/ipc/message_queue.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "corvane/ring/ring_message_buffer.h"
#include "platform/shared_memory.h"
#include "platform/testing/child_process.h"

namespace {

namespace bip = boost::interprocess;

constexpr uint32_t kMessageSize = 100;
constexpr uint64_t kBatch = 1000;
constexpr uint64_t kWindow = 256;
// Room for twice the window: as much memory as the queue's 256 slots, give or take.
constexpr uint32_t kRingSize = 64 * 1024;
constexpr int kSpin = 50;  // polls of an empty ring before the reader sleeps

struct Control {
  std::atomic<uint64_t> received;
  std::atomic<uint64_t> checksum;
};

void makeMessage(uint64_t index, char* out) {
  std::memcpy(out, &index, sizeof index);
  for (uint32_t k = sizeof index; k < kMessageSize; ++k)
    out[k] = static_cast<char>((index * 31 + k * 7) & 0xFF);
}

// Folds a message into a running checksum, eight bytes at a time so that it costs little next to
// the transport being measured.
uint64_t fold(uint64_t h, const char* bytes, uint32_t n) {
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, bytes + i, 8);
    h = (h ^ w) * 1099511628211ull;
  }
  for (; i < n; ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ull;
  return h;
}

bool isStop(const char* m) { return std::memcmp(m, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8) == 0; }

std::string uniqueName(const char* what) {
  static int counter = 0;
  return std::string("gmbench.") + what + "." +
         std::to_string(platform::testing::currentProcessId()) + "." + std::to_string(++counter);
}

// What the two benchmarks report, for the summary: each repetition's rate.
std::vector<double> ringRates, queueRates;
uint64_t ringSum = 0, queueSum = 0;  // the consumers' checksums

// Runs the producer side: send(message) for each, kWindow in flight at most, whole batches.
// Returns the consumer's exit code (it waits for the consumer to end).
template <typename Send>
int produce(benchmark::State& state, platform::SharedMemory& ctlMem, int consumer, Send send,
            std::vector<double>* rates, uint64_t* sum) {
  auto* ctl = static_cast<Control*>(ctlMem.data());
  int code = -1;
  // Sleeps until the consumer has counted more than `limit` messages; false when it ended.
  auto waitUntilAbove = [&](uint64_t limit) {
    while (ctl->received.load(std::memory_order_acquire) <= limit) {
      const uint32_t seen = ctlMem.changeCount();
      if (ctl->received.load(std::memory_order_acquire) > limit) break;
      if (!ctlMem.waitForChange(seen, 100) && platform::testing::childEnded(consumer, &code))
        return false;
    }
    return true;
  };
  auto fail = [&](const char* why) {
    state.SkipWithError(why);
    if (code == -1) {
      // Unblock or end the consumer: a stop message, then wait for it.
      char stop[kMessageSize];
      std::memset(stop, 0xFF, sizeof stop);
      send(stop);
      code = platform::testing::waitChild(consumer);
    }
    return code;
  };
  char msg[kMessageSize];
  uint64_t sent = 0, h = 1469598103934665603ull;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (uint64_t i = 0; i < kBatch; ++i, ++sent) {
      if (sent >= kWindow && !waitUntilAbove(sent - kWindow)) return fail("consumer ended");
      makeMessage(sent, msg);
      h = fold(h, msg, kMessageSize);
      if (!send(msg)) return fail("send failed");
    }
    if (sent > 0 && !waitUntilAbove(sent - 1)) return fail("consumer ended");
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rates->push_back(static_cast<double>(sent) / seconds);
  std::memset(msg, 0xFF, sizeof msg);
  send(msg);
  *sum = h;
  state.SetItemsProcessed(static_cast<int64_t>(sent));
  return platform::testing::waitChild(consumer);
}

void BM_Ring(benchmark::State& state) {
  const std::string name = uniqueName("ring"), ctlName = uniqueName("ctl");
  platform::SharedMemory ctlMem;
  ctlMem.openOrCreate(ctlName.c_str(), sizeof(Control), 1000, "shm", [](void* data, size_t) {
    new (data) Control{{0}, {0}};
    return true;
  });
  auto* ctl = static_cast<Control*>(ctlMem.data());
  CRingMessageBuffer ring;
  if (!ring.Open(name.c_str(), kRingSize, nullptr)) {
    state.SkipWithError("ring open failed");
    return;
  }
  int pid = platform::testing::startChild([&] {
    platform::SharedMemory c;
    CRingMessageBuffer in;
    if (!c.open(ctlName.c_str()) || !in.Open(name.c_str(), 0, nullptr)) return 1;
    auto* control = static_cast<Control*>(c.data());
    char text[kMessageSize + 1];
    uint32_t w1, w2, w3;
    int32_t time;
    uint64_t h = 1469598103934665603ull, count = 0;
    // Poll briefly, then sleep until the writer adds a message.
    for (int idle = 0;;) {
      if (!in.GetMessageA(w1, w2, w3, time, text, sizeof text)) {
        if (++idle < kSpin) {
          __builtin_ia32_pause();
        } else {
          in.WaitMessage(100);
        }
        continue;
      }
      idle = 0;
      if (isStop(text)) break;
      uint64_t index;
      std::memcpy(&index, text, sizeof index);
      if (index != count++) return 2;  // lost or out of order
      h = fold(h, text, kMessageSize);
      control->received.fetch_add(1, std::memory_order_release);
      c.bump();  // wakes the producer when it waits for room
    }
    control->checksum.store(h);
    return 0;
  });
  const int code = produce(
      state, ctlMem, pid, [&](const char* m) { return ring.AddMessage(m, kMessageSize) == 1; },
      &ringRates, &ringSum);
  if (code != 0) state.SkipWithError("ring consumer failed");
  if (ctl->checksum.load() != ringSum) state.SkipWithError("ring checksum differs");
  ringSum = ctl->checksum.load();
  ring.Close(0);
  CRingMessageBuffer::Remove(name.c_str());
  platform::SharedMemory::remove(ctlName.c_str());
}

void BM_MessageQueue(benchmark::State& state) {
  const std::string name = uniqueName("mq"), ctlName = uniqueName("ctl");
  platform::SharedMemory ctlMem;
  ctlMem.openOrCreate(ctlName.c_str(), sizeof(Control), 1000, "shm", [](void* data, size_t) {
    new (data) Control{{0}, {0}};
    return true;
  });
  auto* ctl = static_cast<Control*>(ctlMem.data());
  bip::message_queue::remove(name.c_str());
  bip::message_queue mq(bip::create_only, name.c_str(), kWindow, kMessageSize);
  int pid = platform::testing::startChild([&] {
    platform::SharedMemory c;
    if (!c.open(ctlName.c_str())) return 1;
    auto* control = static_cast<Control*>(c.data());
    bip::message_queue in(bip::open_only, name.c_str());
    char text[kMessageSize];
    bip::message_queue::size_type got;
    unsigned int priority;
    uint64_t h = 1469598103934665603ull, count = 0;
    for (;;) {
      in.receive(text, sizeof text, got, priority);
      if (got != kMessageSize) return 3;
      if (isStop(text)) break;
      uint64_t index;
      std::memcpy(&index, text, sizeof index);
      if (index != count++) return 2;
      h = fold(h, text, kMessageSize);
      control->received.fetch_add(1, std::memory_order_release);
      c.bump();  // wakes the producer when it waits for room
    }
    control->checksum.store(h);
    return 0;
  });
  const int code = produce(
      state, ctlMem, pid,
      [&](const char* m) {
        // Never blocks: at most kWindow messages, the queue's capacity, are unread.
        return mq.try_send(m, kMessageSize, 0);
      },
      &queueRates, &queueSum);
  if (code != 0) state.SkipWithError("queue consumer failed");
  if (ctl->checksum.load() != queueSum) state.SkipWithError("queue checksum differs");
  queueSum = ctl->checksum.load();
  bip::message_queue::remove(name.c_str());
  platform::SharedMemory::remove(ctlName.c_str());
}

// The same messages for both, so their checksums must agree.
constexpr int kBatches = 2000;
constexpr int kRepetitions = 9;
BENCHMARK(BM_Ring)->Unit(benchmark::kMillisecond)->Iterations(kBatches)->Repetitions(kRepetitions)->UseRealTime();
BENCHMARK(BM_MessageQueue)->Unit(benchmark::kMillisecond)->Iterations(kBatches)->Repetitions(kRepetitions)->UseRealTime();

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // The two alternate, so that a change in the machine's load falls on both alike.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double ring = median(ringRates), queue = median(queueRates);
  if (ring > 0 && queue > 0) {
    std::printf("median of %zu runs: ring %.0f msg/s, message_queue %.0f msg/s, "
                "ratio ring/message_queue %.2f%s\n",
                ringRates.size(), ring, queue, ring / queue,
                ringSum == queueSum ? "" : " (CHECKSUMS DIFFER)");
  }
  return 0;
}
