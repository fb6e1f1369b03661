/*
 * Checks which block the pool picks, how its counters move, and what clear() and the destructor do
 * while blocks are handed out. The tests compare data pointers to tell a reused block from another
 * one, and let inner scopes or reset() drop references so that blocks return at a known moment.
 */
#include "webcam/buffer_pool.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "webcam/plugin_api.h"

namespace {

using Vesto::BufferPool2;

// Takes the used pair before the free pair, each as count and bytes, unlike the field order of
// Counts.
void expectCounts(BufferPool2& pool, int64_t inUse, int64_t bytesInUse, int64_t free, int64_t bytesFree) {
  BufferPool2::Counts c = pool.counts();
  EXPECT_EQ(c.buffersInUse, inUse);
  EXPECT_EQ(c.bytesInUse, bytesInUse);
  EXPECT_EQ(c.buffersFree, free);
  EXPECT_EQ(c.bytesFree, bytesFree);
}

TEST(BufferPool, AReleasedBlockIsHandedOutAgain) {
  BufferPool2 pool;
  // The temporary pointer dies at the end of this statement, so the address serves for comparison
  // only.
  uint8_t* first = pool.getBuffer(100)->data;  // released at once
  expectCounts(pool, 0, 0, 1, 100);
  auto again = pool.getBuffer(100);
  EXPECT_EQ(again->data, first);
  expectCounts(pool, 1, 100, 0, 0);
  EXPECT_EQ(pool.counts().blocksAllocated, 1);
}

// Three blocks of 800 MiB (never touched, so they cost address space only): the
// byte counters pass 2 GiB without wrapping.
TEST(BufferPool, ByteCountersHoldMoreThanTwoGibibytes) {
  BufferPool2 pool;
  constexpr uint32_t kBlock = 800u << 20;
  // 3 * 838,860,800 is 2,516,582,400, above the signed 32-bit limit of 2,147,483,647.
  constexpr int64_t kAll = int64_t{3} * kBlock;
  {
    auto a = pool.getBuffer(kBlock), b = pool.getBuffer(kBlock), c = pool.getBuffer(kBlock);
    if (!a || !b || !c) GTEST_SKIP() << "this machine gives no 2.4 GiB of address space";
    expectCounts(pool, 3, kAll, 0, 0);
  }
  expectCounts(pool, 0, 0, 3, kAll);
  pool.clear();
  expectCounts(pool, 0, 0, 0, 0);
}

TEST(BufferPool, BestFitAmongFreeBlocksAndOldestOfEqualCapacity) {
  BufferPool2 pool;
  uint8_t *small, *large;
  {
    auto a = pool.getBuffer(64), b = pool.getBuffer(256);
    small = a->data;
    large = b->data;
  }
  // 64 is too small, so the 256 block serves the request whole: size is 100, but the counters take
  // the capacity.
  auto got = pool.getBuffer(100);
  EXPECT_EQ(got->data, large);
  EXPECT_EQ(got->capacity, 256u);
  EXPECT_EQ(got->size, 100u);
  expectCounts(pool, 1, 256, 1, 64);
  got.reset();

  uint8_t *early, *late;
  {
    auto a = pool.getBuffer(512), b = pool.getBuffer(512);
    early = a->data;
    late = b->data;
    // b follows only at the closing brace, so early stands ahead of late under key 512, the only
    // free capacity that holds 400.
    a.reset();  // comes back first
  }
  EXPECT_EQ(pool.getBuffer(400)->data, early);
  (void)late;
  (void)small;
}

TEST(BufferPool, ALargerRequestAllocatesExactlyItsSize) {
  BufferPool2 pool;
  { auto a = pool.getBuffer(64), b = pool.getBuffer(128); }
  auto big = pool.getBuffer(1000);
  EXPECT_EQ(big->capacity, 1000u);
  expectCounts(pool, 1, 1000, 2, 192);
}

TEST(BufferPool, ClearFreesOnlyFreeBlocksAndLaterReturnsLandAgain) {
  BufferPool2 pool;
  auto held = pool.getBuffer(32);
  { auto other = pool.getBuffer(16); }
  pool.clear();
  expectCounts(pool, 1, 32, 0, 0);
  // The block was out during clear(), so it was not deleted and now counts as free.
  held.reset();
  expectCounts(pool, 0, 0, 1, 32);
}

TEST(BufferPool, NoBlockForZeroBytes) {
  BufferPool2 pool;
  { auto keep = pool.getBuffer(8); }
  EXPECT_FALSE(pool.getBuffer(0));
  expectCounts(pool, 0, 0, 1, 8);
}

TEST(BufferPool, CopiesInAndOut) {
  BufferPool2 pool;
  auto b = pool.getBuffer(8);
  const char in[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  char out[8] = {};
  b->copyFrom(8, in);
  b->copyTo(3, out);
  EXPECT_EQ(std::string(out, 3), "abc");
  // Offset 5 plus length 3 ends exactly at the capacity of 8.
  b->copyFromOffsetTo(5, 3, out);
  EXPECT_EQ(std::string(out, 3), "fgh");
}

TEST(BufferPool, DestroyedWithBuffersOutItLogsAndDoesNotThrow) {
  char dir[] = "/tmp/vwebcam-pool-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/pool.log";
  vInitLogging();
  vLogToFile(path.c_str());
  alignas(BufferPool2) unsigned char storage[sizeof(BufferPool2)];
  // Placement new keeps the memory when the destructor is called by hand, so a second pool can
  // stand at the address that held's Buffer refers to.
  auto* pool = new (storage) BufferPool2;
  auto held = pool->getBuffer(10);
  EXPECT_NO_THROW(pool->~BufferPool2());
  new (storage) BufferPool2;  // a live pool again in the same place, for `held` to return to
  held.reset();
  // Frees the 10-byte block too: held returned it to this pool, whose clear() deletes it.
  reinterpret_cast<BufferPool2*>(storage)->~BufferPool2();
  vShutdownLogging();
  std::ifstream in(path);
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("~BufferPool2(): pool destroyed while buffers still exist"), std::string::npos) << log;
  std::remove(path.c_str());
  rmdir(dir);
}

}  // namespace
