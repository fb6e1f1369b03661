#pragma once
// Test helper: writes real .zip archives with minizip's zip writer, including
// the malformed and hostile ones the installer must refuse (entries that lie
// about their size or CRC or name their local header differently, links that
// leave, absolute names, ...), and directories with zip64 sizes.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zevo::testing {

struct ZipItem {
  enum class Kind { File, Directory, Symlink, Fifo };

  std::string name;
  std::string data;  // a file's content, a link's target
  Kind kind = Kind::File;
  // Permission bits recorded by a unix archiver; none: a DOS archive without modes.
  std::optional<mode_t> mode = 0644;
  std::int64_t mtime = 1600000000;  // recorded as an extended timestamp and a DOS date
  bool dosDateOnly = false;         // no extended timestamp
  bool stored = false;              // method 0 instead of deflate
  std::optional<std::uint64_t> announcedSize;  // lie about the uncompressed size
  std::optional<std::uint32_t> announcedCrc;   // lie about the CRC
  const char* password = nullptr;              // encrypt the entry
  // Sizes in the directory as zip64 writers give them: 0xffffffff in the 32-bit
  // fields, the values in a zip64 extra field (announcedSize may then pass 4 GiB).
  bool zip64Sizes = false;
  // Another name in the local header only (of the same length as `name`).
  std::optional<std::string> localName;
};

ZipItem file(std::string name, std::string data, mode_t mode = 0644);
ZipItem directory(std::string name, mode_t mode = 0755);
ZipItem symlink(std::string name, std::string target);

// Writes the items, in order, to a new archive at path; fails the test on error.
void writeZip(const std::string& path, const std::vector<ZipItem>& items);

}  // namespace zevo::testing
