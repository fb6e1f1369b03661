/*
 * Recycles byte blocks through a multimap of free blocks keyed by capacity. getBuffer takes a
 * block out of the map or allocates one, allocateBuffer wraps it in a Buffer and moves its
 * capacity from the free counters to the used ones, and the Buffer's destructor puts it back
 * through returnBuffer, which reverses both steps. One mutex guards the map and the counters.
 */
#include "webcam/buffer_pool.h"

#include <cstring>
#include <new>

#include "webcam/log.h"

namespace Vesto {

BufferPool2::Buffer::Buffer(BufferPool2& owner, uint32_t cap, uint32_t requested, uint8_t* block)
    : pool(owner), capacity(cap), size(requested), data(block) {}

BufferPool2::Buffer::~Buffer() { pool.returnBuffer(*this); }

void BufferPool2::Buffer::copyFrom(uint32_t length, const void* source) {
  std::memcpy(data, source, length);
}

void BufferPool2::Buffer::copyTo(uint32_t length, void* destination) const {
  std::memcpy(destination, data, length);
}

void BufferPool2::Buffer::copyFromOffsetTo(uint32_t offset, uint32_t length, void* destination) const {
  std::memcpy(destination, data + offset, length);
}

BufferPool2::BufferPool2() = default;

BufferPool2::~BufferPool2() {
  clear();
  // Locked only now: clear() takes the same mutex, which is not recursive.
  boost::lock_guard<boost::mutex> lock(mutex_);
  if (buffersInUse > 0) {
    // Throwing from here would end the process; the blocks still out are left
    // to their holders.
    vLogError() << "~BufferPool2(): pool destroyed while buffers still exist";
  }
}

boost::shared_ptr<BufferPool2::Buffer> BufferPool2::getBuffer(uint32_t size) {
  if (size == 0) return {};  // a block of no bytes could never be told from none
  boost::lock_guard<boost::mutex> lock(mutex_);
  uint32_t capacity = 0;
  uint8_t* block = nullptr;
  // Equal keys of a multimap stay in insertion order, so lower_bound lands on the block that came
  // back first. With 64 and 256 free, a request for 100 finds 256.
  auto found = freeBuffers.lower_bound(size);
  if (found != freeBuffers.end()) {
    capacity = found->first;
    block = found->second;
    freeBuffers.erase(found);
  } else {
    block = new (std::nothrow) uint8_t[size];
    if (block) {
      capacity = size;
      ++blocksAllocated;
      // Counted as free first, because allocateBuffer moves a block from free to used: in an empty
      // pool, 100 new bytes take bytesFree from 0 to 100 and back to 0.
      buffersFree += 1;
      bytesFree += static_cast<int64_t>(size);
    }
  }
  return allocateBuffer(capacity, size, block);
}

boost::shared_ptr<BufferPool2::Buffer> BufferPool2::allocateBuffer(uint32_t capacity, uint32_t size,
                                                                   uint8_t* block) {
  if (!block) return {};
  try {
    boost::shared_ptr<Buffer> buffer(new Buffer(*this, capacity, size, block));
    adjustUsedBytesBy(static_cast<int64_t>(capacity));
    return buffer;
  } catch (const std::bad_alloc&) {
    // The block stays free; only the small wrapper could not be had.
    freeBuffers.emplace(capacity, block);
    return {};
  }
}

void BufferPool2::returnBuffer(Buffer& buffer) {
  boost::lock_guard<boost::mutex> lock(mutex_);
  if (buffer.capacity == 0) return;
  freeBuffers.emplace(buffer.capacity, buffer.data);  // behind blocks of equal capacity
  adjustUsedBytesBy(-static_cast<int64_t>(buffer.capacity));
}

// The sign gives the direction: positive hands a block out, negative takes it back. Used plus free
// stays the same.
void BufferPool2::adjustUsedBytesBy(int64_t delta) {
  bytesInUse += delta;
  bytesFree -= delta;
  if (delta > 0) {
    buffersInUse += 1;
    buffersFree -= 1;
  } else if (delta < 0) {
    buffersInUse -= 1;
    buffersFree += 1;
  }
}

void BufferPool2::clear() {
  boost::lock_guard<boost::mutex> lock(mutex_);
  // Blocks handed out are not in the map, so they and their counters stay.
  for (auto& entry : freeBuffers) delete[] entry.second;
  freeBuffers.clear();
  buffersFree = 0;
  bytesFree = 0;
}

BufferPool2::Counts BufferPool2::counts() {
  boost::lock_guard<boost::mutex> lock(mutex_);
  return {buffersInUse, buffersFree, bytesInUse, bytesFree, blocksAllocated};
}

}  // namespace Vesto
