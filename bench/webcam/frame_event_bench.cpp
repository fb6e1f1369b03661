// One event per 1280x720 BGRA frame: get a buffer, copy the frame in, push the
// event, read its record, pop it. Pooled buffers beside a malloc/free per frame.
// "block_allocs" counts new blocks made after warm-up (the pooled run: zero).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "webcam/buffer_pool.h"
#include "webcam/feedback_channel.h"
#include "webcam/feedback_event.h"
#include "webcam/interpreter.h"
#include "webcam/testing/test_vm.h"

namespace {

constexpr uint32_t kFrameBytes = 1280 * 720 * 4;

// An event over a block of its own, freed with the event.
class MallocFrameEvent : public Vesto::FeedbackEvent {
 public:
  explicit MallocFrameEvent(uint32_t size) : data(static_cast<uint8_t*>(std::malloc(size))), size(size) {}
  ~MallocFrameEvent() override { std::free(data); }
  int32_t getSqueakEventSize() const override { return Vesto::VideoFrameEvent::kRecordSize; }
  // Builds the record by hand: the byte count at offset 12, the block's address at offset 16,
  // zeros elsewhere. The address is copied, not the pixels, so the record is good only while the
  // event lives.
  void fillInSqueakEvent(void* destination) const override {
    std::memset(destination, 0, Vesto::VideoFrameEvent::kRecordSize);
    std::memcpy(static_cast<uint8_t*>(destination) + 12, &size, 4);
    std::memcpy(static_cast<uint8_t*>(destination) + 16, &data, sizeof data);
  }
  uint8_t* data;
  uint32_t size;
};

// Puts a test VM behind the global interpreterProxy for one run. The global is cleared before the
// VM is destroyed; two Hosts alive at once would overwrite each other's value.
struct Host {
  Host() : vm(testvm_create()) { Vesto::interpreterProxy = testvm_interface(vm); }
  ~Host() {
    Vesto::interpreterProxy = nullptr;
    testvm_destroy(vm);
  }
  TestVM* vm;
};

// Declaration order matters: locals are destroyed in reverse, so the channel goes before the pool
// its buffers came from, and the host's VM goes last.
void BM_PooledFrameEvent(benchmark::State& state) {
  Host host;
  std::vector<uint8_t> frame(kFrameBytes, 0x7F);
  Vesto::BufferPool2 pool;
  Vesto::FeedbackChannel channel(1);
  uint8_t record[Vesto::VideoFrameEvent::kRecordSize];
  { auto warm = pool.getBuffer(kFrameBytes); }
  // Read after the warm-up buffer has gone out of scope, so its block is not in the reported
  // difference.
  int64_t before = pool.counts().blocksAllocated;
  for (auto _ : state) {
    auto buffer = pool.getBuffer(kFrameBytes);
    buffer->copyFrom(kFrameBytes, frame.data());
    auto event = boost::shared_ptr<Vesto::FeedbackEvent>(new Vesto::VideoFrameEvent(std::move(buffer)));
    channel.push(event);
    // Gives up the local reference, so that it does not keep the event and its buffer alive past
    // the pop below.
    event.reset();
    channel.front()->fillInSqueakEvent(record);
    channel.pop();
    benchmark::DoNotOptimize(record);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["block_allocs"] = static_cast<double>(pool.counts().blocksAllocated - before);
}

void BM_MallocPerFrameEvent(benchmark::State& state) {
  Host host;
  std::vector<uint8_t> frame(kFrameBytes, 0x7F);
  Vesto::FeedbackChannel channel(1);
  uint8_t record[Vesto::VideoFrameEvent::kRecordSize];
  int64_t allocations = 0;
  for (auto _ : state) {
    auto* raw = new MallocFrameEvent(kFrameBytes);
    // One malloc per iteration, so 1000 iterations report 1000 blocks.
    ++allocations;
    std::memcpy(raw->data, frame.data(), kFrameBytes);
    // The shared_ptr takes ownership here, so the frame is copied in through raw beforehand.
    channel.push(boost::shared_ptr<Vesto::FeedbackEvent>(raw));
    channel.front()->fillInSqueakEvent(record);
    channel.pop();
    benchmark::DoNotOptimize(record);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["block_allocs"] = static_cast<double>(allocations);
}

BENCHMARK(BM_PooledFrameEvent);
BENCHMARK(BM_MallocPerFrameEvent);

}  // namespace

BENCHMARK_MAIN();
