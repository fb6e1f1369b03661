#pragma once
// BufferPool2 hands out byte blocks of at least a requested size and takes them
// back when the last reference to their Buffer goes away, so that a stream of
// equally sized frames reuses the same few blocks instead of allocating per frame.
//
// Promises:
// - getBuffer answers the free block of the smallest sufficient capacity (among
//   equal capacities the one that came back first), else a new block of exactly
//   the requested size; an empty pointer when there is no memory, or for a
//   request of 0 bytes.
// - Blocks are freed only by clear() (the destructor calls it); the counters count
//   capacities, in 64 bits.
// - getBuffer, returnBuffer and clear may run on any thread; the pool's mutex is
//   taken after a channel's and the pool takes no other lock but the log's.
// Requires: the pool outlives every Buffer it handed out; the copy operations of
// a Buffer are given lengths (and offsets) within its capacity.

#include <cstdint>
#include <map>

#include <boost/shared_ptr.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

namespace Vesto {

class BufferPool2 {
 public:
  class Buffer {
   public:
    Buffer(BufferPool2& pool, uint32_t capacity, uint32_t size, uint8_t* data);
    ~Buffer();  // gives the block back to the pool
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    void copyFrom(uint32_t length, const void* source);
    void copyTo(uint32_t length, void* destination) const;
    void copyFromOffsetTo(uint32_t offset, uint32_t length, void* destination) const;

    BufferPool2& pool;
    const uint32_t capacity;
    const uint32_t size;  // what was asked for; the frame's byte count
    uint8_t* const data;
  };

  // A snapshot of the counters, for tests, benchmarks and diagnostics.
  struct Counts {
    int64_t buffersInUse;
    int64_t buffersFree;
    int64_t bytesInUse;
    int64_t bytesFree;
    int64_t blocksAllocated;  // new blocks made by getBuffer since construction
  };

  BufferPool2();
  ~BufferPool2();  // clear(); an error line when blocks are still handed out
  BufferPool2(const BufferPool2&) = delete;
  BufferPool2& operator=(const BufferPool2&) = delete;

  boost::shared_ptr<Buffer> getBuffer(uint32_t size);
  void returnBuffer(Buffer& buffer);
  void clear();
  Counts counts();

 private:
  // Requires mutex_ held.
  boost::shared_ptr<Buffer> allocateBuffer(uint32_t capacity, uint32_t size, uint8_t* block);
  void adjustUsedBytesBy(int64_t delta);

  // 64-bit: a few hundred frames of a large camera pass 2 GiB.
  std::multimap<uint32_t, uint8_t*> freeBuffers;
  int64_t buffersInUse = 0;
  int64_t buffersFree = 0;
  int64_t bytesInUse = 0;
  int64_t bytesFree = 0;
  int64_t blocksAllocated = 0;
  boost::mutex mutex_;
};

}  // namespace Vesto
