/*
 * Builds test archives in two passes. writeZip feeds each ZipItem to minizip's writer;
 * patchDirectory then rewrites fields of the finished file for items that want zip64 sizes or a
 * different local name. The passes share a layout: the zip64 field stands last in each extra
 * field, and directory records stand in the order of the items. Entries announcing a false size or
 * CRC go through minizip's raw mode, with their data deflated here. Errors are gtest assertions,
 * which end just the function they stand in, so a caller carries on after a failed writeZip.
 */
#include "launcher/platform/update/testing/zip_builder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <ctime>
#include <fstream>
#include <iterator>

namespace zevo::testing {

ZipItem file(std::string name, std::string data, mode_t mode) {
  ZipItem item;
  item.name = std::move(name);
  item.data = std::move(data);
  item.mode = mode;
  return item;
}

ZipItem directory(std::string name, mode_t mode) {
  ZipItem item;
  item.name = std::move(name);
  item.kind = ZipItem::Kind::Directory;
  item.mode = mode;
  return item;
}

// A zip link is an ordinary entry whose content is the target path; the type bits of its mode are
// what mark it as a link.
ZipItem symlink(std::string name, std::string target) {
  ZipItem item;
  item.name = std::move(name);
  item.data = std::move(target);
  item.kind = ZipItem::Kind::Symlink;
  item.mode = 0777;
  return item;
}

namespace {

// Negative window bits give a bare deflate stream without zlib's header and trailer, the form a
// zip entry holds. The buffer is larger than deflateBound, so a single Z_FINISH call takes in the
// whole input.
std::string rawDeflate(const std::string& data) {
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, uLong(data.size())) + 16, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = uInt(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = uInt(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

mode_t typeBits(ZipItem::Kind kind) {
  switch (kind) {
    case ZipItem::Kind::File: return S_IFREG;
    case ZipItem::Kind::Directory: return S_IFDIR;
    case ZipItem::Kind::Symlink: return S_IFLNK;
    case ZipItem::Kind::Fifo: return S_IFIFO;
  }
  return 0;
}

// Zip fields are little-endian and unaligned, so they are joined byte by byte. The cast through
// uint8_t keeps a char above 0x7f from sign-extending into the higher bytes. at + 3 must lie
// inside the string.
std::uint32_t get32(const std::string& b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
         std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}
std::uint16_t get16(const std::string& b, std::size_t at) {
  return std::uint16_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8);
}
// Overwrites in place, lowest byte first, so the string keeps its length and no offset moves.
void put(std::string& b, std::size_t at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = char(value >> (8 * i));
}

// Rewrites the directory records of the items that ask for zip64 sizes or another
// local name (the archive has fewer than 65 536 entries and no comment).
void patchDirectory(const std::string& path, const std::vector<ZipItem>& items) {
  bool needed = false;
  for (const ZipItem& item : items) needed = needed || item.zip64Sizes || item.localName;
  if (!needed) return;
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GE(bytes.size(), 22u);
  // The end record takes 22 bytes when no archive comment follows it; its field at 16 is the
  // offset of the first directory record.
  const std::size_t end = bytes.size() - 22;
  ASSERT_EQ(get32(bytes, end), 0x06054b50u);
  std::size_t at = get32(bytes, end + 16);
  // Items and directory records advance in step; the signature check ends the walk if they drift
  // apart.
  for (const ZipItem& item : items) {
    ASSERT_EQ(get32(bytes, at), 0x02014b50u) << item.name;
    const std::size_t nameLength = get16(bytes, at + 28), extraLength = get16(bytes, at + 30);
    if (item.localName) {
      // A name of equal length shifts nothing, so the offsets stored in the directory stay right.
      // The local name starts after the header's 30 fixed bytes.
      ASSERT_EQ(item.localName->size(), nameLength) << item.name;
      bytes.replace(get32(bytes, at + 42) + 30, nameLength, *item.localName);
    }
    if (item.zip64Sizes) {
      // Both headers: sizes 0xffffffff, the values in the zip64 field (their last 20 bytes).
      const std::uint64_t compressed = get32(bytes, at + 20),
                          uncompressed = item.announcedSize.value_or(get32(bytes, at + 24));
      const std::size_t local = get32(bytes, at + 42);
      // Counting back 20 bytes from the end of each extra field finds the zip64 field. With a
      // 5-byte name and a timestamp field of 9 bytes, the extra field is 29 long and the
      // directory's copy starts at + 46 + 5 + 29 - 20 = at + 60.
      const std::size_t fields[2] = {at + 46 + nameLength + extraLength - 20,
                                     local + 30 + get16(bytes, local + 26) + get16(bytes, local + 28) - 20};
      const std::size_t sizes[2] = {at + 20, local + 18};
      for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(get16(bytes, fields[i]), 1u) << item.name;
        put(bytes, fields[i] + 4, uncompressed, 8);
        put(bytes, fields[i] + 12, compressed, 8);
        put(bytes, sizes[i], 0xffffffff, 4);
        put(bytes, sizes[i] + 4, 0xffffffff, 4);
      }
    }
    at += 46 + nameLength + extraLength + get16(bytes, at + 32);
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

void writeZip(const std::string& path, const std::vector<ZipItem>& items) {
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zf, nullptr) << path;
  for (const ZipItem& item : items) {
    zip_fileinfo info{};
    std::time_t t = std::time_t(item.mtime);
    std::tm local{};
    // DOS dates carry no time zone and are local time by convention, hence localtime_r rather than
    // gmtime_r.
    localtime_r(&t, &local);
    info.tmz_date = {uInt(local.tm_sec), uInt(local.tm_min), uInt(local.tm_hour),
                     uInt(local.tm_mday), uInt(local.tm_mon), uInt(local.tm_year + 1900)};
    uLong madeBy = 20;
    // Host 3 (unix) in the high byte makes the upper half of external_fa count as a mode: a 0644
    // file is 0100644, stored as 0x81a40000. Without a mode the host byte stays 0 and no
    // permissions are recorded.
    if (item.mode) {
      madeBy |= 3u << 8;
      info.external_fa = uLong(typeBits(item.kind) | *item.mode) << 16;
    }
    if (item.kind == ZipItem::Kind::Directory) info.external_fa |= 0x10;
    const std::uint32_t m = std::uint32_t(item.mtime);
    const unsigned char ut[9] = {0x55, 0x54, 5, 0, 1, (unsigned char)m, (unsigned char)(m >> 8),
                                 (unsigned char)(m >> 16), (unsigned char)(m >> 24)};
    const void* extra = item.dosDateOnly ? nullptr : ut;
    const uInt extraSize = item.dosDateOnly ? 0 : sizeof ut;
    // The zip64 fields (local and in the directory) are filled in by patchDirectory.
    std::string extras(static_cast<const char*>(extra ? extra : ""), extraSize);
    if (item.zip64Sizes) extras += std::string("\x01\x00\x10\x00", 4) + std::string(16, '\0');
    // A false size or CRC needs raw mode, where minizip records the values given at close instead
    // of its own. It then also writes the bytes as they come, so a deflated entry has to be
    // compressed beforehand.
    const bool raw = item.announcedSize || item.announcedCrc;
    const int method = item.stored ? 0 : Z_DEFLATED;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(item.data.data()), uInt(item.data.size()));
    ASSERT_EQ(zipOpenNewFileInZip4_64(zf, item.name.c_str(), &info, extras.data(), uInt(extras.size()), extras.data(),
                                      uInt(extras.size()), nullptr, method, 6, raw ? 1 : 0, -MAX_WBITS, 8,
                                      Z_DEFAULT_STRATEGY, item.password, crc, madeBy, 0, 0),
              ZIP_OK)
        << item.name;
    std::string bytes = raw && !item.stored ? rawDeflate(item.data) : item.data;
    if (!bytes.empty()) {
      ASSERT_EQ(zipWriteInFileInZip(zf, bytes.data(), unsigned(bytes.size())), ZIP_OK);
    }
    // With zip64 sizes the announced size goes into the zip64 field (patchDirectory).
    const std::uint64_t closeSize = item.zip64Sizes ? item.data.size() : item.announcedSize.value_or(item.data.size());
    if (raw)
      ASSERT_EQ(zipCloseFileInZipRaw64(zf, closeSize, item.announcedCrc.value_or(crc)), ZIP_OK);
    else
      ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
  }
  ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
  patchDirectory(path, items);
}

}  // namespace zevo::testing
