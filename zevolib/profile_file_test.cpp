// Profile files against real files in a private temporary directory.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "zevolib/zevolib.h"

namespace {

// Every test gets a fresh directory, but the profile file does not exist until write() is called.
// Tests of a missing file rely on that.
class ProfileFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ + "/ZEVO.conf";
  }

  // The stream is a temporary that closes at the end of the statement, so the text is in the file
  // before the code under test opens it. An earlier text is replaced.
  void write(const std::string& text) {
    std::ofstream(path_, std::ios::binary) << text;
  }
  // Binary mode and a copy of the whole stream buffer keep line ends as they are, so comparisons
  // are byte for byte.
  std::string contents() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The file must exist: for a missing one the call writes nothing, and the buffer would be left
  // without a terminator. The filling of X makes a missing or misplaced terminator show up,
  // because the returned length must equal strlen. `size` may not exceed the 512 bytes here.
  std::string get(const char* section, const char* key, int size = 256, int* length = nullptr) {
    char buffer[512];
    memset(buffer, 'X', sizeof buffer);
    int n = GetPrivateProfileString(section, key, "dflt", buffer, size, path_.c_str());
    if (length) *length = n;
    EXPECT_EQ(size_t(n), strlen(buffer));
    return buffer;
  }

  zevo::testing::TempDir temp_{"zevo-profile"};
  // Initialized in order: dir_ needs temp_ above it, and path_ stays empty until SetUp.
  std::string dir_ = temp_.str(), path_;
};

// One file text and one lookup in it. An expected "dflt" means that the key was not found and the
// default came back.
struct ReadCase {
  const char* name;
  const char* file;
  const char* section;
  const char* key;
  const char* expected;
};

TEST_F(ProfileFile, ReadsByTheFormatsRules) {
  // Some results surprise. Keys match as prefixes, so looking for "debug" stops at "debugLevel=3"
  // and gives "3". A section ends at an empty line and not at the next header, so "debug=1" below
  // [Launcher] still counts for [Launch]. With CRLF the header line reads "[Launch]" plus a
  // carriage return, which is not equal to the header.
  const ReadCase cases[] = {
      {"plain", "[Launch]\nserver=a.example\n", "Launch", "server", "a.example"},
      {"CRLF header never matches", "[Launch]\r\nserver=a\r\n", "Launch", "server", "dflt"},
      {"CR stays in the value", "[Launch]\nserver=a\r\n", "Launch", "server", "a\r"},
      {"value after the last =", "[Launch]\noptions=a=b\n", "Launch", "options", "b"},
      {"prefix key", "[Launch]\ndebugLevel=3\ndebug=1\n", "Launch", "debug", "3"},
      {"key case-sensitive", "[Launch]\nServer=a\n", "Launch", "server", "dflt"},
      {"no white space removed", "[Launch]\nserver = a \n", "Launch", "server", " a "},
      {"section ends at empty line", "[Launch]\n\nserver=a\n", "Launch", "server", "dflt"},
      {"another header does not end it", "[Launch]\nx=1\n[Launcher]\ndebug=1\n", "Launch", "debug", "1"},
      {"key before header ignored", "server=z\n[Launch]\nserver=a\n", "Launch", "server", "a"},
      {"missing section", "[Other]\nserver=a\n", "Launch", "server", "dflt"},
      {"header with text after it", "[Launch] \nserver=a\n", "Launch", "server", "dflt"},
      {"last line without line feed", "[Launch]\nserver=a", "Launch", "server", "a"},
      {"key without =: empty value", "[Launch]\nserver\nserver=a\n", "Launch", "server", ""},
      {"first match wins", "[Launch]\nserver=a\nserver=b\n", "Launch", "server", "a"},
      {"empty file", "", "Launch", "server", "dflt"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.file);
    EXPECT_EQ(get(c.section, c.key), c.expected);
  }
}

TEST_F(ProfileFile, ValuesAreCutToTheBufferAndLinesTo79Bytes) {
  const std::string value79(79 - 2, 'v');  // "k=" + 77 bytes: a full 79-byte line
  write("[S]\nk=" + value79 + "\n");
  int n = 0;
  // 80 bytes have room for the 77 of the value and the terminator, so nothing is cut.
  EXPECT_EQ(get("S", "k", 80, &n), value79);
  EXPECT_EQ(n, 77);
  // The size includes the terminator: 5 leaves four characters, and 1 leaves none.
  EXPECT_EQ(get("S", "k", 5), "vvvv");
  EXPECT_EQ(get("S", "k", 1), "");

  // An 80-byte line is seen as its first 79 bytes; the "=" in byte 80 is not seen.
  write("[S]\nk=" + std::string(76, 'a') + "b=c\n");
  // "k=", 76 letters and "b" fill the 79 bytes, so the last "=" in view is the one after the key,
  // and the value starts there.
  EXPECT_EQ(get("S", "k"), std::string(76, 'a') + "b");

  // A header longer than 79 bytes is seen cut, so only the cut text matches.
  write("[" + std::string(78, 's') + "]\nk=1\n");
  // The brackets make the header 80 bytes long. The reader's view loses the "]", while the header
  // it is compared with keeps it, so the two can never be equal.
  EXPECT_EQ(get(std::string(78, 's').c_str(), "k"), "dflt");

  // The default is cut the same way.
  write("");
  // Filled to the last byte, so the terminator that STREQ needs has to come from the call: three
  // characters and a zero.
  char buffer[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(GetPrivateProfileString("S", "k", "abcdef", buffer, 4, path_.c_str()), 3);
  EXPECT_STREQ(buffer, "abc");
}

// A missing file returns 0 before the buffer is touched, unlike a missing key, which copies the
// default.
TEST_F(ProfileFile, MissingFileLeavesTheBufferAlone) {
  char buffer[8] = "keep";
  EXPECT_EQ(GetPrivateProfileString("S", "k", "d", buffer, 8, (dir_ + "/none").c_str()), 0);
  EXPECT_STREQ(buffer, "keep");
}

TEST_F(ProfileFile, ReadLineCutsLongLinesAndKeepsTheLastOne) {
  write(std::string(100, 'a') + "\nshort\r\n\nlast");
  FILE* f = fopen(path_.c_str(), "r");
  ASSERT_NE(f, nullptr);
  // The last 8 bytes are a guard area: a line takes at most 79 bytes and a terminator, so the Z
  // from index 80 on must survive.
  char line[ZEVOLIB_PROFILE_LINE_MAX + 1 + 8];
  memset(line, 'Z', sizeof line);
  ASSERT_EQ(read_line(f, line), 1);
  EXPECT_EQ(std::string(line), std::string(79, 'a'));
  EXPECT_EQ(line[80], 'Z');  // nothing written past the 80-byte buffer
  // The rest of the long line was consumed by the first call, so this one starts at the next line
  // and not in the middle of the old one.
  ASSERT_EQ(read_line(f, line), 1);
  EXPECT_STREQ(line, "short\r");
  // An empty line returns 1 with an empty buffer; 0 is kept for the end of the file. Readers need
  // the difference, since an empty line closes a section.
  ASSERT_EQ(read_line(f, line), 1);
  EXPECT_STREQ(line, "");
  ASSERT_EQ(read_line(f, line), 1);
  EXPECT_STREQ(line, "last");
  EXPECT_EQ(read_line(f, line), 0);
  fclose(f);
}

// One write and the complete file expected after it, so lines that should not change are checked
// too.
struct WriteCase {
  const char* name;
  const char* before;
  const char* section;
  const char* key;
  const char* value;
  const char* after;
};

TEST_F(ProfileFile, WritesByTheFormatsRules) {
  // The writer follows the reader's view. Writing "debug" replaces the whole line "debugLevel=3",
  // as that is the line a lookup would find. In the case that runs on, [T] does not close [S], so
  // the new key lands after "b=2", just before the empty line. The CRLF header does not match, so
  // a second section is appended.
  const WriteCase cases[] = {
      {"replace", "[S]\nk=1\n", "S", "k", "2", "[S]\nk=2\n"},
      {"prefix key replaces debugLevel", "[S]\ndebugLevel=3\n", "S", "debug", "1", "[S]\ndebug=1\n"},
      {"key without = is replaced", "[S]\nk\nk=5\n", "S", "k", "2", "[S]\nk=2\nk=5\n"},
      {"only first match replaced", "[S]\nk=1\nk=9\n", "S", "k", "2", "[S]\nk=2\nk=9\n"},
      {"new key before the closing empty line", "[S]\na=1\n\n[T]\nb=2\n", "S", "k", "v",
       "[S]\na=1\nk=v\n\n[T]\nb=2\n"},
      {"new key at the end of the file", "[S]\na=1\n", "S", "k", "v", "[S]\na=1\nk=v\n"},
      {"section without empty line runs on", "[S]\na=1\n[T]\nb=2\n\nc=3\n", "S", "k", "v",
       "[S]\na=1\n[T]\nb=2\nk=v\n\nc=3\n"},
      {"missing section appended after an empty line", "[T]\nb=2\n", "S", "k", "v",
       "[T]\nb=2\n\n[S]\nk=v\n"},
      {"last line without line feed kept", "[T]\nb=2", "S", "k", "v", "[T]\nb=2\n\n[S]\nk=v\n"},
      {"CRLF lines kept byte for byte", "[S]\r\nk=1\r\n", "S", "k", "v", "[S]\r\nk=1\r\n\n[S]\nk=v\n"},
      {"long line copied whole", "[S]\nz=0123456789012345678901234567890123456789012345678901234567890123456789012345678901234\n",
       "S", "k", "v",
       "[S]\nz=0123456789012345678901234567890123456789012345678901234567890123456789012345678901234\nk=v\n"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.before);
    EXPECT_EQ(WritePrivateProfileString(c.section, c.key, c.value, path_.c_str()), 1);
    EXPECT_EQ(contents(), c.after);
  }
}

TEST_F(ProfileFile, WriterAndReaderAgreeOnWhatTheyWrote) {
  write("[S]\na=1\n\n[T]\n");
  // The line in the file is "k=x=y", and the reader takes what follows the last "=", so the value
  // does not come back whole.
  ASSERT_EQ(WritePrivateProfileString("S", "k", "x=y", path_.c_str()), 1);
  EXPECT_EQ(get("S", "k"), "y");  // the value after the last "="
  // [T] is the last line with nothing below it, so the key is added at the end of the file.
  ASSERT_EQ(WritePrivateProfileString("T", "k", "2", path_.c_str()), 1);
  EXPECT_EQ(get("T", "k"), "2");
  EXPECT_EQ(get("S", "a"), "1");
}

// A new file starts with its header; the empty separating line belongs to sections appended to an
// existing file.
TEST_F(ProfileFile, MissingFileGivesExactlyTwoLines) {
  EXPECT_EQ(WritePrivateProfileString("Launch", "server", "a", path_.c_str()), 1);
  EXPECT_EQ(contents(), "[Launch]\nserver=a\n");
  // The directory is missing as well, so opening reports "no such file" and creating then fails
  // too.
  EXPECT_EQ(WritePrivateProfileString("S", "k", "v", (dir_ + "/no/such/dir").c_str()), 0);
}

TEST_F(ProfileFile, RefusesLinesTheReaderCouldNotReadBack) {
  write("[S]\nk=1\n");
  // With its two brackets the header would have 80 bytes, one too many.
  const std::string name78(78, 's');
  const std::string value78(77, 'v');  // "k=" + 77 = 79: still fits
  EXPECT_EQ(WritePrivateProfileString("S", "k", value78.c_str(), path_.c_str()), 1);
  EXPECT_EQ(get("S", "k"), value78);
  write("[S]\nk=1\n");
  EXPECT_EQ(WritePrivateProfileString("S", "k", (value78 + "v").c_str(), path_.c_str()), 0);
  EXPECT_EQ(WritePrivateProfileString(name78.c_str(), "k", "v", path_.c_str()), 0);
  EXPECT_EQ(WritePrivateProfileString("S", "k", "a\nb", path_.c_str()), 0);
  // The refusals come before the file is opened, so it still holds the text written above.
  EXPECT_EQ(contents(), "[S]\nk=1\n");
}

TEST_F(ProfileFile, RewriteKeepsPermissionsAndLeavesNoTemporaryFile) {
  write("[S]\nk=1\n");
  // The rewrite puts a new file in place of the old one, so these bits survive only if the writer
  // passes them on.
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  ASSERT_EQ(WritePrivateProfileString("S", "k", "2", path_.c_str()), 1);
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // One entry means that the temporary file was renamed over the profile and nothing stayed beside
  // it.
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir_)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(ProfileFile, UnwritableDirectoryLeavesTheFileUnchanged) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  write("[S]\nk=1\n");
  // The file itself stays writable; it is the directory that refuses the new file the rewrite has
  // to create.
  ASSERT_EQ(chmod(dir_.c_str(), 0500), 0);
  EXPECT_EQ(WritePrivateProfileString("S", "k", "2", path_.c_str()), 0);
  // Write permission is given back so that the directory can be emptied afterwards.
  chmod(dir_.c_str(), 0700);
  EXPECT_EQ(contents(), "[S]\nk=1\n");
}

TEST_F(ProfileFile, ReadErrorNeverReplacesTheFile) {
  // A directory opens for reading but every read fails.
  const std::string sub = dir_ + "/sub";
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  // The failed read looks like an empty file at first, and the writer composes a new section. The
  // check of the stream's error flag then discards it.
  EXPECT_EQ(WritePrivateProfileString("S", "k", "2", sub.c_str()), 0);
  struct stat st;
  ASSERT_EQ(stat(sub.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The profile file was never written in this test, so the subdirectory must be the sole entry.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
}

TEST_F(ProfileFile, UnreadableFileIsNotTruncated) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads anything";
  write("[S]\nk=1\n");
  // Write permission alone makes truncating possible but reading not. The open fails with an error
  // other than "no such file", so the writer must not take the path that creates a file.
  ASSERT_EQ(chmod(path_.c_str(), 0200), 0);
  EXPECT_EQ(WritePrivateProfileString("S", "k", "2", path_.c_str()), 0);
  // Reading has to be allowed again before the contents can be compared.
  chmod(path_.c_str(), 0600);
  EXPECT_EQ(contents(), "[S]\nk=1\n");
}

}  // namespace
