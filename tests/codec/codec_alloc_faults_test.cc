// Allocation failure in Encode and Decode. This binary replaces the global
// operator new and delete (every form) with versions that can fail the k-th
// allocation made while a fault is armed, and that keep the blocks still
// live, so that no hook is needed in the library. For every k the call must
// throw std::bad_alloc after OnStart, never call OnFinish, write nothing,
// read nothing beyond what asked for the area, and leave its context fit for
// the next call; once the context is gone, every block it obtained must be
// given back. LeakSanitizer checks the same in the sanitizer build. Encode
// on worker threads must instead go on with fewer workers, or one thread,
// and write the same stream; Decode on two threads must go on with one
// thread or one block buffer and restore the same data.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "codec_support.h"
#include "stream_builder.h"
#include "test_inputs.h"

namespace {

// Allocations of at least this size are the work areas of the sample's
// call; nothing else in a call comes near it.
constexpr size_t kLargeAllocation = 1024;

struct FaultState {
  bool armed = false;
  size_t min_size = 0;  // allocations below this size are not counted
  int count = 0;        // counted allocations since arming
  int fail_at = 0;      // the counted allocation that fails; 0 for none
  std::array<void*, 64> live{};  // counted blocks not yet released
  bool overflow = false;         // more live blocks than `live` holds
};

// Constant-initialised, so it is ready before any allocation. Worker
// threads allocate and release too, hence the lock.
constinit FaultState fault;
constinit std::mutex fault_lock;

// Null when the armed fault strikes or memory runs out.
void* Allocate(size_t size, size_t alignment) {
  std::lock_guard lock(fault_lock);
  const bool counted = fault.armed && size >= fault.min_size;
  if (counted && ++fault.count == fault.fail_at) return nullptr;
  if (size == 0) size = 1;
  void* p = alignment <= alignof(std::max_align_t)
                ? std::malloc(size)
                : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  if (p != nullptr && counted) {
    auto slot = std::find(fault.live.begin(), fault.live.end(), nullptr);
    if (slot == fault.live.end()) fault.overflow = true;
    else *slot = p;
  }
  return p;
}

void Release(void* p) {
  if (p == nullptr) return;
  std::lock_guard lock(fault_lock);
  auto slot = std::find(fault.live.begin(), fault.live.end(), p);
  if (slot != fault.live.end()) *slot = nullptr;
  std::free(p);
}

void* AllocateOrThrow(size_t size, size_t alignment) {
  void* p = Allocate(size, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// Arms a fault for one call: the k-th allocation of at least `min_size`
// bytes fails (k = 0: none does).
class ArmedFault {
 public:
  ArmedFault(int k, size_t min_size) {
    fault.count = 0;
    fault.fail_at = k;
    fault.min_size = min_size;
    fault.live.fill(nullptr);
    fault.overflow = false;
    fault.armed = true;
  }
  ~ArmedFault() { fault.armed = false; }
  // No allocation fails from now on; the live blocks are still tracked.
  void Disarm() { fault.fail_at = 0; }
  ArmedFault(const ArmedFault&) = delete;
  ArmedFault& operator=(const ArmedFault&) = delete;

  int Count() const { return fault.count; }
  int Live() const {
    return static_cast<int>(std::count_if(fault.live.begin(), fault.live.end(),
                                          [](void* p) { return p != nullptr; }));
  }
  bool Overflow() const { return fault.overflow; }
};

}  // namespace

void* operator new(size_t size) { return AllocateOrThrow(size, 0); }
void* operator new[](size_t size) { return AllocateOrThrow(size, 0); }
void* operator new(size_t size, std::align_val_t a) {
  return AllocateOrThrow(size, static_cast<size_t>(a));
}
void* operator new[](size_t size, std::align_val_t a) {
  return AllocateOrThrow(size, static_cast<size_t>(a));
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<size_t>(a));
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<size_t>(a));
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }

namespace tavik::norix {
namespace {

// Counts its calls without allocating, so that it adds nothing to what the
// fault counts.
class CountingHandler : public ActionHandler {
 public:
  void OnStart() override { ++starts; }
  void OnFinish() override { ++finishes; }
  void OnBlock(const uint8_t*, uint64_t) override { ++blocks; }
  int starts = 0, finishes = 0, blocks = 0;
};

std::vector<uint8_t> SampleData() {
  std::vector<uint8_t> data;
  for (int i = 0; i < 6000; ++i) data.push_back(static_cast<uint8_t>("allocation "[i % 11] + i / 700));
  return data;
}

struct Direction {
  const char* name;
  bool encode;
};

void PrintTo(const Direction& direction, std::ostream* os) { *os << direction.name; }

class AllocationFaults : public ::testing::TestWithParam<Direction> {
 protected:
  // One call on a fresh context with the k-th counted allocation failing;
  // true if it threw std::bad_alloc. Any other exception fails the test.
  // Then, with nothing failing, the same context must give what a fresh
  // call gives. `count` is the counted allocations of the first call,
  // `live` the blocks left once the context is gone.
  bool Call(int k, size_t min_size, CountingHandler& handler, MemoryInputter& in,
            BufferOutputter& out, int* count, int* live) {
    bool threw = false;
    {
      ArmedFault armed(k, min_size);
      {
        Encoder encoder;
        Decoder decoder;
        try {
          const int result = GetParam().encode
                                 ? encoder.Encode(in, out, handler, 2)
                                 : decoder.Decode(in, out, handler);
          EXPECT_EQ(result, 0);
        } catch (const std::bad_alloc&) {
          threw = true;
        }
        *count = armed.Count();
        armed.Disarm();
        MemoryInputter again(Source());
        std::vector<uint8_t> target(Expected().size());
        BufferOutputter out_again(target);
        CountingHandler quiet;
        EXPECT_EQ(GetParam().encode ? encoder.Encode(again, out_again, quiet, 2)
                                    : decoder.Decode(again, out_again, quiet),
                  0);
        EXPECT_TRUE(target == Expected());
      }
      *live = armed.Live();
      EXPECT_FALSE(armed.Overflow());
    }
    return threw;
  }

  const std::vector<uint8_t> data = SampleData();
  const std::vector<uint8_t> stream = testing::Compress(data, 2);
  std::vector<uint8_t> target = std::vector<uint8_t>(data.size() + stream.size());
  std::span<const uint8_t> Source() const { return GetParam().encode ? data : stream; }
  const std::vector<uint8_t>& Expected() const { return GetParam().encode ? stream : data; }
  // Encode over memory holds payload, symbol slots, tables and slot counts
  // (its blocks are the source's own bytes); Decode block, payload, tables
  // and the chunk's code tables.
  int WorkAreas() const { return 4; }
  // Encode obtains its areas before it reads; Decode with the first chunk,
  // once its flag and counts have told what the chunk needs.
  uint64_t ReadBeforeTheAreas() const { return GetParam().encode ? 0 : 13; }
};

// The work areas are the call's only large allocations; failing each in
// turn throws before anything is written and leaves nothing behind.
TEST_P(AllocationFaults, EachWorkAreaInTurn) {
  int areas = 0, live = 0;
  {
    MemoryInputter in(Source());
    BufferOutputter out(target);
    CountingHandler handler;
    ASSERT_FALSE(Call(0, kLargeAllocation, handler, in, out, &areas, &live));
    EXPECT_EQ(areas, WorkAreas());
    EXPECT_EQ(live, 0);
    EXPECT_EQ(handler.finishes, 1);
  }
  for (int k = 1; k <= areas; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    MemoryInputter in(Source());
    BufferOutputter out(target);
    CountingHandler handler;
    int count = 0;
    EXPECT_TRUE(Call(k, kLargeAllocation, handler, in, out, &count, &live));
    EXPECT_EQ(count, k);  // nothing more is tried after the failure
    EXPECT_EQ(live, 0);
    EXPECT_EQ(handler.starts, 1);
    EXPECT_EQ(handler.finishes, 0);
    EXPECT_EQ(handler.blocks, 0);
    EXPECT_EQ(in.byte_count, ReadBeforeTheAreas());
    EXPECT_EQ(out.byte_count, 0u);
  }
}

// Every allocation of any size, should the coding loops ever allocate:
// each failure leaves as std::bad_alloc without OnFinish and frees all.
TEST_P(AllocationFaults, EveryAllocation) {
  int total = 0, live = 0;
  {
    MemoryInputter in(Source());
    BufferOutputter out(target);
    CountingHandler handler;
    ASSERT_FALSE(Call(0, 0, handler, in, out, &total, &live));
    EXPECT_GE(total, WorkAreas());
  }
  for (int k = 1; k <= total; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    MemoryInputter in(Source());
    BufferOutputter out(target);
    CountingHandler handler;
    int count = 0;
    EXPECT_TRUE(Call(k, 0, handler, in, out, &count, &live));
    EXPECT_EQ(live, 0);
    EXPECT_EQ(handler.starts, 1);
    EXPECT_EQ(handler.finishes, 0);
  }
}

// A threaded Decode decodes on the calling thread alone when it cannot
// have its whole work areas, its slot pieces or its thread, and with one
// block buffer when a stream of several blocks cannot have a second:
// failing each allocation in turn either throws std::bad_alloc, for the
// holder of the areas, or restores the data as one thread does; nothing
// leaks.
struct ThreadedCase {
  const char* name;
  std::vector<uint8_t> data;
  std::vector<uint8_t> stream;
  int done_without;  // allocations that the call can do without
};

void PrintTo(const ThreadedCase& c, std::ostream* os) { *os << c.name; }

class ThreadedDecodeAllocationFaults : public ::testing::TestWithParam<ThreadedCase> {};

TEST_P(ThreadedDecodeAllocationFaults, FallBack) {
  const std::vector<uint8_t>& data = GetParam().data;
  const std::vector<uint8_t>& stream = GetParam().stream;
  std::vector<uint8_t> target(data.size());
  int total = 0;
  {
    MemoryInputter in(stream);
    BufferOutputter out(target);
    CountingHandler handler;
    ArmedFault armed(0, 0);
    ASSERT_EQ(Decode(in, out, handler, DecodeOptions{.threads = 2}), 0);
    total = armed.Count();
  }
  int thrown = 0;
  for (int k = 1; k <= total; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    MemoryInputter in(stream);
    std::fill(target.begin(), target.end(), 0);
    BufferOutputter out(target);
    CountingHandler handler;
    bool threw = false;
    int live = 0;
    {
      ArmedFault armed(k, 0);
      try {
        EXPECT_EQ(Decode(in, out, handler, DecodeOptions{.threads = 2}), 0);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      live = armed.Live();
    }
    EXPECT_EQ(live, 0);
    if (threw) {
      ++thrown;
      EXPECT_EQ(handler.finishes, 0);
      EXPECT_EQ(in.byte_count, 0u);
    } else {
      EXPECT_TRUE(target == data);
      EXPECT_EQ(handler.finishes, 1);
    }
  }
  // Only the holder of the areas cannot be done without.
  EXPECT_EQ(thrown, 1);
  EXPECT_GE(total - thrown, GetParam().done_without);
}

// Blocks of noise, whose chunks of literals hold more slots than a piece:
// smaller ones are decoded on the calling thread, without a second buffer.
ThreadedCase ThreeBlocks() {
  ThreadedCase c{"ThreeBlocks", testing::RandomBytes(30000, 5), {}, 6};
  c.stream = testing::ChunkedStream(c.data, 10000, 10000, 2);
  return c;
}

// One block: the three whole areas, the pieces and the thread; three: the
// second block buffer too.
INSTANTIATE_TEST_SUITE_P(Codec, ThreadedDecodeAllocationFaults,
                         ::testing::Values(ThreadedCase{"OneBlock", SampleData(),
                                                        testing::Compress(SampleData(), 2), 5},
                                           ThreeBlocks()),
                         [](const auto& info) { return std::string(info.param.name); });

// Two blocks and a little, mostly zeros, which code fast: the call reads
// ahead, adds block areas and workers as it goes, so that a failing
// allocation strikes at every stage.
TEST(AllocationFaultsThreaded, EachAllocationLeavesTheSameStream) {
  constexpr size_t kBlock = size_t{1} << 24;
  std::vector<uint8_t> data(2 * kBlock + 3000, 0);
  const std::vector<uint8_t> text = SampleData();
  std::copy(text.begin(), text.end(), data.begin() + kBlock - 3000);
  std::copy(text.begin(), text.begin() + 3000, data.end() - 3000);
  const std::vector<uint8_t> stream = testing::Compress(data, 2);
  std::vector<uint8_t> target(stream.size());
  int single_threaded = 0, fewer_workers = 0, fewer_blocks = 0;
  auto call = [&](int k, int* count) {
    MemoryInputter in(data);
    BufferOutputter out(target);
    CountingHandler handler;
    ArmedFault armed(k, 0);
    DispatchReport report;
    EXPECT_EQ(testing::EncodeWith(in, out, handler, 2, 3, &report), 0);
    single_threaded += !report.threaded;
    fewer_workers += report.threaded && report.encode.workers < 3;
    fewer_blocks += report.threaded && report.encode.blocks_in_flight < 3;
    *count = armed.Count();
    EXPECT_EQ(armed.Live(), 0);
    EXPECT_FALSE(armed.Overflow());
    EXPECT_EQ(handler.starts, 1);
    EXPECT_EQ(handler.finishes, 1);
    EXPECT_EQ(out.byte_count, stream.size());
    EXPECT_TRUE(target == stream);
  };
  int total = 0;
  call(0, &total);
  // Workers and block areas are added as the call goes, so on a busy
  // machine even a call without a fault may use fewer: only the faulted
  // calls count below.
  single_threaded = fewer_workers = fewer_blocks = 0;
  for (int k = 1; k <= total; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    int count = 0;
    call(k, &count);
  }
  EXPECT_GT(single_threaded, 0);
  EXPECT_GT(fewer_workers, 0);
  EXPECT_GT(fewer_blocks, 0);
}

INSTANTIATE_TEST_SUITE_P(Codec, AllocationFaults,
                         ::testing::Values(Direction{"Encode", true}, Direction{"Decode", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavik::norix
