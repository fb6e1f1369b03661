// Profile files: sections of key and value lines, read and rewritten by the
// rules of zevolib.h. Decisions where the format says nothing:
//  - a last line without a line feed is a line for the reader and is written
//    back (with a line feed) by the writer;
//  - reader and writer look at the same view of a line: at most its first 79
//    bytes, up to a zero byte. The writer copies every line it does not replace
//    back whole, so a long line is never cut in the file;
//  - a line that begins with the key but holds no "=" is the key's line with an
//    empty value (the writer replaces that same line, so both agree);
//  - the writer refuses (returns 0, file unchanged) what the reader could never
//    read back: a section name over 77 bytes, a "key=value" line over 79 bytes,
//    or a line feed in the section, key or value.
//  - the file is created only when it does not exist; one that exists but cannot
//    be read is left alone (0), never truncated.

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "zevolib/atomic_file.h"
#include "zevolib/console.h"
#include "zevolib/zevolib.h"

namespace {

constexpr size_t kLineMax = ZEVOLIB_PROFILE_LINE_MAX;

// Reads a whole line (without its line feed). False at the end of the file with
// nothing read.
bool readFullLine(FILE* file, std::string* line) {
  line->clear();
  int c;
  bool any = false;
  while ((c = getc(file)) != EOF) {
    any = true;
    if (c == '\n') break;
    line->push_back(char(c));
  }
  return any;
}

// What the reader sees of a line (see above).
std::string_view seen(const std::string& line) {
  return std::string_view(line.c_str(), strnlen(line.c_str(), kLineMax));
}

bool startsWith(std::string_view line, const char* key, size_t keyLength) {
  return line.size() >= keyLength && memcmp(line.data(), key, keyLength) == 0;
}

int copyOut(const char* text, char* buffer, int size) {
  size_t n = strlen(text);
  if (n > size_t(size - 1)) n = size_t(size - 1);
  memcpy(buffer, text, n);
  buffer[n] = '\0';
  return int(n);
}

bool putLine(FILE* out, std::string_view line) {
  return fwrite(line.data(), 1, line.size(), out) == line.size() && putc('\n', out) != EOF;
}

void putLine(std::string* out, std::string_view line) {
  out->append(line);
  out->push_back('\n');
}

int createNewFile(const char* path, const std::string& header, const std::string& setting) {
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return 0;
  FILE* out = fdopen(fd, "w");
  if (!out) {
    close(fd);
    unlink(path);
    return 0;
  }
  bool ok = putLine(out, header) && putLine(out, setting);
  ok = (fflush(out) == 0) && ok;
  ok = (fclose(out) == 0) && ok;
  if (!ok) {
    unlink(path);
    return 0;
  }
  return 1;
}

}  // namespace

extern "C" int read_line(FILE* file, char* buffer) {
  if (!file || !buffer) return 0;
  size_t n = 0;
  int c;
  bool any = false;
  while ((c = getc(file)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (n < kLineMax) buffer[n++] = char(c);
  }
  if (!any) return 0;
  buffer[n] = '\0';
  return 1;
}

extern "C" int GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                       char* buffer, int size, const char* path) {
  if (!section || !key || !buffer || size < 1 || !path) return 0;
  if (!defaultValue) defaultValue = "";
  FILE* file = fopen(path, "re");
  if (!file) return 0;

  const std::string header = std::string("[") + section + "]";
  const size_t keyLength = strlen(key);
  char line[kLineMax + 1];
  bool inSection = false;
  while (read_line(file, line)) {
    if (header == line) {
      inSection = true;
      break;
    }
  }
  if (inSection) {
    while (read_line(file, line)) {
      if (line[0] == '\0') break;
      if (strncmp(line, key, keyLength) == 0) {
        const char* eq = strrchr(line, '=');
        int n = copyOut(eq ? eq + 1 : "", buffer, size);
        fclose(file);
        return n;
      }
    }
  }
  fclose(file);
  return copyOut(defaultValue, buffer, size);
}

extern "C" int WritePrivateProfileString(const char* section, const char* key, const char* value,
                                         const char* path) {
  if (!section || !key || !value || !path || !*path) {
    errno = EINVAL;
    return 0;
  }
  const std::string header = std::string("[") + section + "]";
  const std::string setting = std::string(key) + "=" + value;
  if (header.size() > kLineMax || setting.size() > kLineMax ||
      header.find('\n') != std::string::npos || setting.find('\n') != std::string::npos) {
    zevolib::writeConsole(zevolib::fillFormat(
        "WritePrivateProfileString: not writing %@ in [%@] of %@: a line would exceed 79 bytes or hold a line feed",
        {key, section, path}));
    errno = EINVAL;
    return 0;
  }

  FILE* in = fopen(path, "re");
  if (!in) {
    if (errno != ENOENT) return 0;  // exists but unreadable: leave it alone
    return createNewFile(path, header, setting);
  }

  struct stat st;
  if (fstat(fileno(in), &st) != 0) {
    const int err = errno;
    fclose(in);
    errno = err;
    return 0;
  }

  // The new content, then written beside the profile file and renamed over it in
  // one step, keeping the file's permission bits.
  std::string out;
  const size_t keyLength = strlen(key);
  std::string line;
  bool inSection = false;
  while (readFullLine(in, &line)) {
    putLine(&out, line);
    if (seen(line) == header) {
      inSection = true;
      break;
    }
  }
  if (!inSection) {
    putLine(&out, "");
    putLine(&out, header);
    putLine(&out, setting);
  } else {
    bool placed = false;
    while (!placed && readFullLine(in, &line)) {
      std::string_view s = seen(line);
      if (s.empty()) {
        putLine(&out, setting);
        putLine(&out, line);
        placed = true;
      } else if (startsWith(s, key, keyLength)) {
        putLine(&out, setting);
        placed = true;
      } else {
        putLine(&out, line);
      }
    }
    if (!placed) putLine(&out, setting);
    while (readFullLine(in, &line)) putLine(&out, line);
  }
  // A read error would otherwise replace the file by a cut copy of it.
  const bool readOk = !ferror(in);
  const int readError = errno;
  fclose(in);
  if (!readOk) {
    errno = readError ? readError : EIO;
    return 0;
  }
  return zevolib::writeFileAtomically(path, out, st.st_mode & 07777) ? 1 : 0;
}
