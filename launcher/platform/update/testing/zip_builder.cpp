/*
 * Builds archives for tests from a list of ZipItem values, which file, directory and symlink fill
 * in. writeZip turns an item into header fields, an optional timestamp field and data, and lets
 * minizip compress the data and work out the figures. When an item announces its own size or CRC,
 * the entry is written raw instead: rawDeflate compresses the data here, and the figures given on
 * closing are recorded as they are.
 */
#include "launcher/platform/update/testing/zip_builder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <ctime>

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

ZipItem symlink(std::string name, std::string target) {
  ZipItem item;
  item.name = std::move(name);
  item.data = std::move(target);
  item.kind = ZipItem::Kind::Symlink;
  item.mode = 0777;
  return item;
}

namespace {

std::string rawDeflate(const std::string& data) {
  z_stream zs{};
  // Negative window bits make a bare deflate stream without zlib's header and trailer, the form a
  // zip entry holds.
  deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound covers the worst case, so one Z_FINISH call can take the whole input; the string
  // is then cut to what was written.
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

}  // namespace

void writeZip(const std::string& path, const std::vector<ZipItem>& items) {
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zf, nullptr) << path;
  for (const ZipItem& item : items) {
    zip_fileinfo info{};
    std::time_t t = std::time_t(item.mtime);
    std::tm local{};
    localtime_r(&t, &local);
    // A DOS date is local time without a zone, hence localtime_r above; minizip takes the full
    // year, so 120 becomes 2020.
    info.tmz_date = {uInt(local.tm_sec), uInt(local.tm_min), uInt(local.tm_hour),
                     uInt(local.tm_mday), uInt(local.tm_mon), uInt(local.tm_year + 1900)};
    uLong madeBy = 20;
    if (item.mode) {
      // The high byte 3 names a unix host, which makes the upper half of external_fa an st_mode: a
      // file with 0644 gives 0100644, stored as 0x81A40000.
      madeBy |= 3u << 8;
      info.external_fa = uLong(typeBits(item.kind) | *item.mode) << 16;
    }
    // The DOS directory attribute marks a directory even when no mode is recorded.
    if (item.kind == ZipItem::Kind::Directory) info.external_fa |= 0x10;
    const std::uint32_t m = std::uint32_t(item.mtime);
    // Extra field 0x5455, 5 bytes long: a flag byte saying that a modification time follows, then
    // the time in little-endian order. 1600000000 is 0x5F5E1000, stored as 00 10 5E 5F.
    const unsigned char ut[9] = {0x55, 0x54, 5, 0, 1, (unsigned char)m, (unsigned char)(m >> 8),
                                 (unsigned char)(m >> 16), (unsigned char)(m >> 24)};
    const void* extra = item.dosDateOnly ? nullptr : ut;
    const uInt extraSize = item.dosDateOnly ? 0 : sizeof ut;
    const bool raw = item.announcedSize || item.announcedCrc;
    const int method = item.stored ? 0 : Z_DEFLATED;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(item.data.data()), uInt(item.data.size()));
    ASSERT_EQ(zipOpenNewFileInZip4_64(zf, item.name.c_str(), &info, extra, extraSize, extra, extraSize, nullptr,
                                      method, 6, raw ? 1 : 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, item.password,
                                      crc, madeBy, 0, 0),
              ZIP_OK)
        << item.name;
    std::string bytes = raw && !item.stored ? rawDeflate(item.data) : item.data;
    if (!bytes.empty()) {
      ASSERT_EQ(zipWriteInFileInZip(zf, bytes.data(), unsigned(bytes.size())), ZIP_OK);
    }
    // The raw close takes size and CRC on trust: ten bytes with announcedSize 5 are listed as 5,
    // while an unset announcedCrc still records the true one.
    if (raw)
      ASSERT_EQ(zipCloseFileInZipRaw64(zf, item.announcedSize.value_or(item.data.size()),
                                       item.announcedCrc.value_or(crc)),
                ZIP_OK);
    else
      ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
  }
  ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

}  // namespace zevo::testing
