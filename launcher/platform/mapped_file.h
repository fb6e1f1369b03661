#pragma once
// MappedFile: a regular file mapped read-only into memory, for one-shot checks over
// a whole file (a signature) without reading it into memory; pages come in from
// the page cache as they are touched and count as file-backed, not as the heap.
//
// Promises: open() gives the mapping, or no value and a readable reason in `error`
// (cannot open, not a regular file, cannot map). An empty file maps to an empty
// view. The mapping ends with the object.
// Requires: the file is not truncated while it is mapped (touching pages beyond the
// new end would raise SIGBUS); callers map files of their own.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zevo {

class MappedFile {
 public:
  static std::optional<MappedFile> open(const std::string& path, std::string* error);

  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  MappedFile(void* data, std::size_t size) : data_(data), size_(size) {}
  void unmap();

  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace zevo
