#pragma once
// ZipArchive: reads the entries of a .zip archive (minizip for the directory,
// zlib for the data) and what each entry says about itself, without writing
// anything anywhere.
//
// Promises: next() walks the central directory in stored order and describes
// each entry (name bytes as stored, type, unix permission bits when the archive
// records them, modification time, sizes (those of the zip64 extra field when the
// 32-bit fields overflow), CRC). read() delivers the current entry's data in
// chunks and checks it against the directory: it fails when the local header
// names another entry, as soon as the data grows past the announced size, and at
// the end when it is shorter, damaged or its CRC differs. Only stored and deflated entries are read; an
// encrypted entry is refused (no password is ever used).
// Requires: one thread at a time per reader; reopen() gives another thread its own.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "launcher/platform/update/unique_fd.h"

namespace zevo {

struct ZipEntry {
  enum class Type { File, Directory, Symlink };

  std::string name;              // as stored; a directory's trailing "/" is kept
  Type type = Type::File;
  std::optional<mode_t> mode;    // permission bits (0777) when recorded by a unix archiver
  std::int64_t mtime = 0;        // seconds since the epoch (extended timestamp or DOS date)
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;  // what the directory announces
  std::uint32_t crc = 0;
  int method = 0;                // 0 stored, 8 deflated
  bool encrypted = false;
};

class ZipArchive {
 public:
  // Opens the archive at path (a symbolic link in its last component is refused).
  static std::unique_ptr<ZipArchive> open(const std::string& path, std::string* error);
  // Reads the archive from an open descriptor (positioned reads only).
  static std::unique_ptr<ZipArchive> fromFd(UniqueFd fd, std::string* error);

  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Moves to the next entry (the first one on the first call) and describes it.
  // false at the end (error left empty) or when the directory is damaged.
  bool next(ZipEntry* entry, std::string* error);

  // Chunks of the current entry's data; the sink returns false to stop (read
  // then returns false with an empty error).
  using Sink = std::function<bool(const char* data, std::size_t size)>;
  bool read(const Sink& sink, std::string* error);

  // Whether the current entry's local header is sound and names it as the
  // directory does (read() checks the same first); the reason when not.
  bool checkLocalHeader(std::string* error);

  // Where the current entry's directory record is, to come back to it later, in
  // this reader or in another one of the same file.
  struct Position {
    std::uint64_t directoryOffset = 0, index = 0;
  };
  Position position() const;
  // Makes the entry at `position` the current one and describes it.
  bool seek(const Position& position, ZipEntry* entry, std::string* error);

  // A second, independent reader of the same file (one per thread).
  std::unique_ptr<ZipArchive> reopen(std::string* error) const;

  struct Io;  // positioned reads on the descriptor, for minizip

 private:
  ZipArchive() = default;
  bool describeCurrent(ZipEntry* entry, std::string* error);
  // Opens the current entry (raw) after checking its local header; *dataAt: where
  // its data begins in the file.
  bool openCurrent(std::uint64_t* dataAt, std::string* error);

  std::unique_ptr<Io> io_;
  void* unz_ = nullptr;
  bool started_ = false;
  bool atEnd_ = false;
  std::uint64_t announcedEntries_ = 0;
  ZipEntry current_;
};

}  // namespace zevo
