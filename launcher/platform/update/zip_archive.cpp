/*
 * Walks a zip directory and unpacks entries, with minizip fed by callbacks that do positioned
 * reads on a descriptor. minizip finds the directory records and parses the local headers; the
 * compressed data is read and inflated here. next() or seek() must first succeed: it leaves the
 * entry's description in current_, which read() and checkLocalHeader() go by. Both of those pass
 * through openCurrent(), which compares the local name with the directory's. File position,
 * read-ahead windows and buffers live in Io, one per reader.
 */
#include "launcher/platform/update/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "launcher/platform/update/posix_io.h"

namespace zevo {

// The descriptor as minizip's file: positioned reads, a position of our own.
struct ZipArchive::Io {
  UniqueFd fd;
  std::uint64_t size = 0;
  // Kept here rather than in the descriptor because reopen() uses dup, and duplicated descriptors
  // share one file offset. With pread and a position per reader, neither reader moves the other.
  std::uint64_t pos = 0;
  int error = 0;
  // Chunk buffers of read(): compressed bytes come into in, inflated bytes go to out. They are
  // reused from entry to entry, so a sink must not keep the pointer it is given.
  std::vector<unsigned char> in = std::vector<unsigned char>(64 * 1024);
  std::vector<unsigned char> out = std::vector<unsigned char>(256 * 1024);
  // Two windows: minizip goes back and forth between the directory and the
  // entries' local headers.
  struct Window {
    std::vector<char> bytes = std::vector<char>(64 * 1024);
    std::uint64_t start = 0, length = 0;
  };
  Window windows[2];
  int lastWindow = 0;
  std::vector<char> name = std::vector<char>(65536);
  std::vector<char> extra = std::vector<char>(65536);
};

namespace {

using Io = ZipArchive::Io;

// The Io that fromFd sets as opaque is itself the stream; the name argument is ignored.
voidpf ZCALLBACK ioOpen(voidpf opaque, const void*, int) { return opaque; }

// A pread into buf, whole unless the file ends or fails first.
uLong readAt(Io* io, std::uint64_t at, char* buf, uLong size) {
  uLong done = 0;
  while (done < size) {
    ssize_t n = ::pread(io->fd.get(), buf + done, size - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      io->error = errno;
      break;
    }
    // End of file: the count returned is then below size, and callers that need everything compare
    // the two.
    if (n == 0) break;
    done += static_cast<uLong>(n);
  }
  return done;
}

// minizip reads the directory a few bytes at a time: small reads are served from
// windows of the file read ahead (the one used least recently is refilled).
uLong ZCALLBACK ioRead(voidpf, voidpf stream, void* buf, uLong size) {
  Io* io = static_cast<Io*>(stream);
  char* out = static_cast<char*>(buf);
  uLong got;
  // A quarter of a window is 16 KiB. Reads of that size or more go straight to the file and leave
  // both windows as they were; a smaller one fits in a freshly filled window.
  if (size >= io->windows[0].bytes.size() / 4) {
    got = readAt(io, io->pos, out, size);
  } else {
    auto holds = [&](const Io::Window& w) { return io->pos >= w.start && io->pos + size <= w.start + w.length; };
    // The window used last is tried first, then the other, which is refilled if it does not hold
    // the whole request either. So the last one used survives a miss, and a jump to a local header
    // does not throw away the directory window.
    int use = holds(io->windows[io->lastWindow]) ? io->lastWindow : 1 - io->lastWindow;
    Io::Window& w = io->windows[use];
    if (!holds(w)) {
      w.start = io->pos;
      w.length = readAt(io, io->pos, w.bytes.data(), uLong(w.bytes.size()));
    }
    io->lastWindow = use;
    // Near the end of the file a refilled window can be shorter than the request: 30 bytes wanted
    // with 10 left gives got = 10. At or past the end it is 0.
    const std::uint64_t available = w.start + w.length - io->pos;
    got = uLong(std::min<std::uint64_t>(size, available));
    std::memcpy(out, w.bytes.data() + (io->pos - w.start), got);
  }
  io->pos += got;
  return got;
}

uLong ZCALLBACK ioWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK ioTell(voidpf, voidpf stream) { return static_cast<Io*>(stream)->pos; }

long ZCALLBACK ioSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  Io* io = static_cast<Io*>(stream);
  std::uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = io->pos; break;
    case ZLIB_FILEFUNC_SEEK_END: base = io->size; break;
    default: return -1;
  }
  // A backward move comes as a huge unsigned offset: the sum wraps to the target.
  const std::uint64_t target = base + offset;
  // From pos 100, a move by -30 arrives as 2^64 - 30 and the sum wraps to 70. A move before the
  // start leaves the top bit set and is refused here. A target past the end is accepted, and the
  // next read there returns 0 bytes.
  if (static_cast<std::int64_t>(target) < 0) return -1;
  io->pos = target;
  return 0;
}

// Leaves the descriptor open: it belongs to Io, which outlives minizip's handle.
int ZCALLBACK ioClose(voidpf, voidpf) { return 0; }
int ZCALLBACK ioError(voidpf, voidpf stream) { return static_cast<Io*>(stream)->error; }

std::uint16_t le16(const unsigned char* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}

// The data of the first extra field `id` (records of id, size and data), if the
// records up to it are whole.
std::optional<std::string_view> extraField(const std::string& extra, std::uint16_t id) {
  // The view returned points into extra, so it holds only while that string lives unchanged.
  const auto* p = reinterpret_cast<const unsigned char*>(extra.data());
  std::size_t left = extra.size();
  while (left >= 4) {
    const std::uint16_t fieldId = le16(p), size = le16(p + 2);
    // The loop condition keeps left - 4 from wrapping. A record that claims more than remains ends
    // the search, since nothing after it can be located.
    if (size > left - 4) break;
    if (fieldId == id) return std::string_view(reinterpret_cast<const char*>(p + 4), size);
    p += 4 + size;
    left -= 4 + size;
  }
  return std::nullopt;
}

// The modification time of the extended-timestamp extra field ("UT"), if any.
std::optional<std::int64_t> extendedMtime(const std::string& extra) {
  const std::optional<std::string_view> field = extraField(extra, 0x5455);
  // The first byte is a set of flags, bit 0 meaning that a modification time follows; with its
  // four bytes that makes at least 5. The value is a signed 32-bit number, so the inner cast keeps
  // dates before 1970 negative.
  if (!field || field->size() < 5 || !(field->front() & 1)) return std::nullopt;
  return static_cast<std::int64_t>(
      static_cast<std::int32_t>(le32(reinterpret_cast<const unsigned char*>(field->data()) + 1)));
}

std::int64_t dosTime(const tm_unz& t) {
  std::tm tm{};
  tm.tm_sec = int(t.tm_sec);
  tm.tm_min = int(t.tm_min);
  tm.tm_hour = int(t.tm_hour);
  tm.tm_mday = int(t.tm_mday);
  tm.tm_mon = int(t.tm_mon);
  // minizip gives the full year but months from 0 to 11, as std::tm has them, so only the year is
  // adjusted. The -1 below lets mktime work out whether daylight saving applied on that local
  // date.
  tm.tm_year = int(t.tm_year) - 1900;
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm));
}

std::uint64_t le64(const unsigned char* p) { return std::uint64_t(le32(p)) | (std::uint64_t(le32(p + 4)) << 32); }

// Sizes too large for the directory's 32-bit fields stand there as 0xffffffff and
// in the zip64 extra field (id 1) as 64-bit values: those that overflowed, the
// uncompressed size first. Archivers write it for small entries too (zip -fz), and
// minizip 1.1 on LP64 never reads it, so the sizes are taken from the field here
// (a minizip that does read it leaves no 0xffffffff behind, and this does nothing).
void applyZip64Sizes(const std::string& extra, ZipEntry* entry) {
  constexpr std::uint64_t kOverflow = 0xffffffff;
  if (entry->uncompressedSize != kOverflow && entry->compressedSize != kOverflow) return;
  const std::optional<std::string_view> zip64 = extraField(extra, 0x0001);
  if (!zip64) return;
  const auto* value = reinterpret_cast<const unsigned char*>(zip64->data());
  std::size_t valueLeft = zip64->size();
  // The order matters, as the field holds values just for the sizes that overflowed. With
  // uncompressed 0xffffffff and compressed 500 it has one value, which goes to uncompressed, and
  // 500 stays. If the field runs out, a size left over keeps 0xffffffff.
  for (std::uint64_t* field : {&entry->uncompressedSize, &entry->compressedSize}) {
    if (*field != kOverflow) continue;
    if (valueLeft < 8) return;
    *field = le64(value);
    value += 8;
    valueLeft -= 8;
  }
}

constexpr unsigned kHostUnix = 3, kHostDarwin = 19;
constexpr unsigned long kDosDirectory = 0x10;

void describe(const unz_file_info64& info, ZipEntry* entry) {
  const unsigned host = unsigned(info.version >> 8);
  // The upper half of external_fa is a mode only when the host byte names a unix-like archiver: a
  // version of 0x0314 gives host 3.
  const mode_t unixMode =
      (host == kHostUnix || host == kHostDarwin) ? mode_t((info.external_fa >> 16) & 0xffff) : 0;
  entry->mode.reset();
  // A mode of 0 as a whole means none was recorded, whereas 0100000 yields a recorded mode with no
  // permissions. The mask also drops the setuid, setgid and sticky bits: 04755 becomes 0755.
  if (unixMode != 0) entry->mode = unixMode & 0777;
  // A trailing slash outranks the type bits, so "a/" is a directory even if its mode says link.
  // The DOS attribute decides only when there are no type bits.
  if (!entry->name.empty() && entry->name.back() == '/') {
    entry->type = ZipEntry::Type::Directory;
  } else if (unixMode & S_IFMT) {
    switch (unixMode & S_IFMT) {
      case S_IFDIR: entry->type = ZipEntry::Type::Directory; break;
      case S_IFLNK: entry->type = ZipEntry::Type::Symlink; break;
      // A device, FIFO or socket is a plain file of its data, as unzip takes it
      // (zip records the mode of a pipe it read from stdin); none is ever made.
      default: entry->type = ZipEntry::Type::File; break;
    }
  } else {
    entry->type = (info.external_fa & kDosDirectory) ? ZipEntry::Type::Directory : ZipEntry::Type::File;
  }
  // Still the values as minizip reports them; describeCurrent corrects overflowed ones through
  // applyZip64Sizes afterwards.
  entry->compressedSize = info.compressed_size;
  entry->uncompressedSize = info.uncompressed_size;
  entry->crc = std::uint32_t(info.crc);
  entry->method = int(info.compression_method);
  entry->encrypted = (info.flag & 1) != 0;
}

}  // namespace

std::unique_ptr<ZipArchive> ZipArchive::open(const std::string& path, std::string* error) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    *error = errnoText("Could not open the archive " + path, errno);
    return nullptr;
  }
  return fromFd(std::move(fd), error);
}

std::unique_ptr<ZipArchive> ZipArchive::fromFd(UniqueFd fd, std::string* error) {
  struct stat st;
  // Positioned reads and a size known in advance need a regular file; a pipe or a directory has
  // neither.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "The archive is not a regular file";
    return nullptr;
  }
  std::unique_ptr<ZipArchive> archive(new ZipArchive);
  archive->io_ = std::make_unique<Io>();
  archive->io_->fd = std::move(fd);
  archive->io_->size = static_cast<std::uint64_t>(st.st_size);

  zlib_filefunc64_def functions{};
  functions.zopen64_file = ioOpen;
  functions.zread_file = ioRead;
  functions.zwrite_file = ioWrite;
  functions.ztell64_file = ioTell;
  functions.zseek64_file = ioSeek;
  functions.zclose_file = ioClose;
  functions.zerror_file = ioError;
  // minizip keeps this raw pointer for as long as the handle is open. Io sits on the heap under
  // io_, so its address stays the same when the unique_ptr to the archive is moved.
  functions.opaque = archive->io_.get();
  archive->unz_ = unzOpen2_64("", &functions);
  if (!archive->unz_) {
    *error = "The file is not a zip archive, or its directory is damaged";
    return nullptr;
  }
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(archive->unz_, &global) != UNZ_OK) {
    *error = "The archive's directory is damaged";
    return nullptr;
  }
  archive->announcedEntries_ = global.number_entry;
  return archive;
}

ZipArchive::~ZipArchive() {
  // Runs before the members are destroyed, so minizip can still call back into Io. unz_ is null
  // when opening failed.
  if (unz_) unzClose(unz_);
}

bool ZipArchive::next(ZipEntry* entry, std::string* error) {
  error->clear();
  if (atEnd_) return false;
  int rc;
  if (!started_) {
    started_ = true;
    // An empty archive has no first record to go to, so it counts as the end and not as damage.
    rc = announcedEntries_ == 0 ? UNZ_END_OF_LIST_OF_FILE : unzGoToFirstFile(unz_);
  } else {
    rc = unzGoToNextFile(unz_);
  }
  if (rc == UNZ_END_OF_LIST_OF_FILE) {
    atEnd_ = true;
    return false;
  }
  if (rc != UNZ_OK) {
    // Damage ends the walk for good: a further next() returns false with an empty error, just like
    // a normal end. A caller has to look at error on the first false. Only seek() clears atEnd_.
    atEnd_ = true;
    *error = "The archive's directory is damaged";
    return false;
  }
  return describeCurrent(entry, error);
}

bool ZipArchive::describeCurrent(ZipEntry* entry, std::string* error) {
  // Both lengths are 16-bit fields, so the buffers hold any name and extra field.
  unz_file_info64 info{};
  int rc = unzGetCurrentFileInfo64(unz_, &info, io_->name.data(), uLong(io_->name.size()), io_->extra.data(),
                                   uLong(io_->extra.size()), nullptr, 0);
  if (rc == UNZ_OK && (info.size_filename > io_->name.size() || info.size_file_extra > io_->extra.size()))
    rc = UNZ_BADZIPFILE;
  if (rc != UNZ_OK) {
    atEnd_ = true;
    *error = "The archive's directory is damaged";
    return false;
  }
  current_ = ZipEntry{};
  // Assigned by length, so a NUL byte inside the name is kept. The order from here matters:
  // describe looks at the name's last character, and applyZip64Sizes works on the sizes describe
  // has set.
  current_.name.assign(io_->name.data(), info.size_filename);
  describe(info, &current_);
  const std::string extra(io_->extra.data(), info.size_file_extra);
  applyZip64Sizes(extra, &current_);
  // The extended timestamp is preferred because it is in UTC and exact to the second; a DOS date
  // is local time in steps of two seconds.
  current_.mtime = extendedMtime(extra).value_or(dosTime(info.tmu_date));
  *entry = current_;
  return true;
}

ZipArchive::Position ZipArchive::position() const {
  unz64_file_pos pos{};
  unzGetFilePos64(unz_, &pos);
  return {pos.pos_in_zip_directory, pos.num_of_file};
}

bool ZipArchive::seek(const Position& position, ZipEntry* entry, std::string* error) {
  error->clear();
  const unz64_file_pos pos{position.directoryOffset, position.index};
  // Marks the walk as begun, so that a next() after this goes to the entry following the one
  // sought instead of the first.
  started_ = true;
  atEnd_ = false;
  if (unzGoToFilePos64(unz_, &pos) != UNZ_OK) {
    *error = "The archive's directory is damaged";
    return false;
  }
  return describeCurrent(entry, error);
}

std::unique_ptr<ZipArchive> ZipArchive::reopen(std::string* error) const {
  // The new reader starts before the first entry, with its own handle and buffers; position() here
  // and seek() there bring it to the same entry.
  UniqueFd fd(::dup(io_->fd.get()));
  if (!fd) {
    *error = errnoText("Could not open the archive again", errno);
    return nullptr;
  }
  return fromFd(std::move(fd), error);
}

bool ZipArchive::openCurrent(std::uint64_t* dataAt, std::string* error) {
  int method = 0, level = 0;
  // The last argument asks for raw access: minizip parses the local header but sets up no
  // decompression. On success the entry stays open in minizip and the caller must close it; the
  // failures further down close it themselves.
  if (unzOpenCurrentFile2(unz_, &method, &level, 1) != UNZ_OK) {
    *error = "its local header is damaged";
    return false;
  }
  // The local header's name ends where its extra field, then the data, begin.
  const std::uint64_t data = unzGetCurrentFileZStreamPos64(unz_);
  const int localExtra = unzGetLocalExtrafield(unz_, nullptr, 0);
  // Steps back from the data over the extra field and the name. For a header at 0 with a 5-byte
  // name and 29 bytes of extra field, data is 64 and before is 34, so the name is read at 30. The
  // check of data < before keeps that subtraction from wrapping.
  const std::uint64_t before = std::uint64_t(localExtra < 0 ? 0 : localExtra) + current_.name.size();
  std::string local(current_.name.size(), '\0');
  if (localExtra < 0 || data < before ||
      readAt(io_.get(), data - before, local.data(), uLong(local.size())) != local.size()) {
    unzCloseCurrentFile(unz_);
    *error = "its local header is damaged";
    return false;
  }
  if (local != current_.name) {
    unzCloseCurrentFile(unz_);
    *error = "its local header gives another name (the archive is damaged)";
    return false;
  }
  *dataAt = data;
  return true;
}

bool ZipArchive::checkLocalHeader(std::string* error) {
  error->clear();
  std::uint64_t at = 0;
  if (!openCurrent(&at, error)) return false;
  unzCloseCurrentFile(unz_);
  return true;
}

// The sink gets chunks before the size and CRC are fully checked, so whatever it stored must be
// discarded when this returns false.
bool ZipArchive::read(const Sink& sink, std::string* error) {
  error->clear();
  const ZipEntry& e = current_;
  if (e.encrypted) {
    *error = "it is encrypted";
    return false;
  }
  if (e.method != 0 && e.method != Z_DEFLATED) {
    *error = "its compression method " + std::to_string(e.method) + " is not supported";
    return false;
  }
  std::uint64_t at = 0;
  if (!openCurrent(&at, error)) return false;
  z_stream zs{};
  const bool deflated = e.method == Z_DEFLATED;
  if (deflated && inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
    unzCloseCurrentFile(unz_);
    *error = "could not start inflating it";
    return false;
  }
  std::uint64_t total = 0;
  uLong crc = crc32(0, nullptr, 0);
  bool ended = false;
  std::string failure;
  bool stopped = false;
  // Passes produced bytes on, unless they take the entry past its announced size.
  auto deliver = [&](const unsigned char* data, std::size_t size) {
    // Written as a subtraction because total never exceeds the announced size, so it cannot wrap,
    // while total + size could. With 10 bytes announced and 8 delivered, a chunk of 5 fails as 5 >
    // 2, and the sink sees none of it.
    if (size > e.uncompressedSize - total) {
      failure = "it is larger than the archive announces (" + std::to_string(e.uncompressedSize) +
                " bytes)";
      return false;
    }
    total += size;
    crc = crc32(crc, data, uInt(size));
    if (!sink(reinterpret_cast<const char*>(data), size)) {
      stopped = true;
      return false;
    }
    return true;
  };
  // The data is read here rather than through minizip, which would go by the
  // directory's 32-bit compressed size (see applyZip64Sizes).
  std::uint64_t compressedLeft = e.compressedSize;
  // A stored entry of no bytes skips the loop and passes, with total 0 and a CRC of 0. A deflated
  // one with no compressed bytes fails below, as even an empty deflate stream has an end marker.
  while (!ended && failure.empty() && !stopped && compressedLeft > 0) {
    const uLong want = uLong(std::min<std::uint64_t>(io_->in.size(), compressedLeft));
    const uLong n = readAt(io_.get(), at, reinterpret_cast<char*>(io_->in.data()), want);
    if (n != want) {
      failure = "its data could not be read (the archive is damaged)";
      break;
    }
    at += n;
    compressedLeft -= n;
    if (!deflated) {
      // The result can be ignored: a refusal sets failure or stopped, and the loop condition sees
      // both.
      deliver(io_->in.data(), std::size_t(n));
      continue;
    }
    zs.next_in = io_->in.data();
    zs.avail_in = uInt(n);
    while (true) {
      zs.next_out = io_->out.data();
      zs.avail_out = uInt(io_->out.size());
      int r = inflate(&zs, Z_NO_FLUSH);
      // Z_BUF_ERROR means that no progress was possible, usually for want of input, and so is not
      // damage.
      if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) {
        failure = "its compressed data is damaged";
        break;
      }
      std::size_t produced = io_->out.size() - zs.avail_out;
      if (produced > 0 && !deliver(io_->out.data(), produced)) break;
      if (r == Z_STREAM_END) {
        ended = true;
        break;
      }
      // Input used up with room left in out means that the next chunk is needed. If out was
      // filled, inflate may still hold output even with no input left, so it is called again; when
      // there was none, that call gives Z_BUF_ERROR and the loop ends.
      if (r == Z_BUF_ERROR || (zs.avail_in == 0 && zs.avail_out != 0)) break;
    }
  }
  if (deflated) inflateEnd(&zs);
  unzCloseCurrentFile(unz_);
  // A stop asked for by the sink is no fault of the archive: error stays empty, which is how a
  // caller tells the two apart.
  if (stopped) return false;
  // The first failure found is the one reported, so the checks go from the most telling to the
  // least: data cut short would also miss its size and most likely its CRC.
  if (failure.empty() && deflated && !ended) failure = "its compressed data ends too early";
  if (failure.empty() && total != e.uncompressedSize)
    failure = "it is shorter than the archive announces (" + std::to_string(total) + " of " +
              std::to_string(e.uncompressedSize) + " bytes)";
  if (failure.empty() && std::uint32_t(crc) != e.crc) failure = "its data is damaged (CRC mismatch)";
  if (!failure.empty()) {
    *error = failure;
    return false;
  }
  return true;
}

}  // namespace zevo
