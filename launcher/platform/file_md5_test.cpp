/*
 * Checks the file and in-memory digests against published vectors and against each other. The
 * fixture gives each test its own temporary directory, where write creates the inputs, and removes
 * it afterwards. SHA-256 is covered here too, as both algorithms share one reading loop.
 */
#include "launcher/platform/file_md5.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>

namespace zevo {
namespace {

class FileMd5Test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/zevo-md5-XXXXXX";
    // mkdtemp replaces the XXXXXX inside tmpl itself, so it needs the writable buffer, and tmpl
    // names the real directory only after this call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = dir + "/" + name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are flushed
    // before the caller opens the path.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string dir;
};

// The test suite of RFC 1321, appendix A.5, read back from files.
TEST_F(FileMd5Test, GivesTheRfc1321DigestsInLowerCase) {
  const std::pair<const char*, const char*> suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (auto [text, digest] : suite) {
    EXPECT_EQ(fileMd5Hex(write("vector", text)), std::optional<std::string>(digest)) << '"' << text << '"';
    EXPECT_EQ(md5Hex(text), digest);
  }
}

// Files around the chunk size digest as the same bytes do in one piece.
TEST_F(FileMd5Test, ChunkBoundariesDoNotChangeTheDigest) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(11);
  std::string bytes(3 * kMd5ChunkBytes + 1, '\0');
  for (char& c : bytes) c = char(random());
  // The sizes end just before, on and just after a chunk boundary, then on a later boundary, and
  // last at three full chunks plus one byte. On an exact multiple the end shows only as a further
  // read of zero bytes.
  for (std::size_t size : {kMd5ChunkBytes - 1, kMd5ChunkBytes, kMd5ChunkBytes + 1, 2 * kMd5ChunkBytes, bytes.size()}) {
    std::string part = bytes.substr(0, size);
    EXPECT_EQ(fileMd5Hex(write("chunks", part)), md5Hex(part)) << size;
  }
}

TEST_F(FileMd5Test, AFileThatCannotBeReadHasNoDigest) {
  EXPECT_EQ(fileMd5Hex(dir + "/missing.zip"), std::nullopt);
  EXPECT_EQ(fileMd5Hex(dir), std::nullopt);  // a directory opens, but does not read
  std::string locked = write("locked.zip", "secret");
  ::chmod(locked.c_str(), 0);
  // Root can normally read a file whatever its permission bits, so the refusal is expected only of
  // other users.
  if (::geteuid() != 0) {
    EXPECT_EQ(fileMd5Hex(locked), std::nullopt);
  }
}

// FIPS 180-4 examples (the one- and two-block messages) and the empty message,
// through the same streamed reading.
TEST_F(FileMd5Test, Sha256GivesTheStandardDigestsInLowerCase) {
  const std::pair<const char*, const char*> suite[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (auto [text, digest] : suite) {
    EXPECT_EQ(fileSha256Hex(write("vector", text)), std::optional<std::string>(digest)) << '"' << text << '"';
    EXPECT_EQ(sha256Hex(text), digest);
  }
  // Two full chunks and 7 bytes over, so the SHA-256 path also has to carry its state from one
  // chunk to the next.
  std::string big(2 * kDigestChunkBytes + 7, 'z');
  EXPECT_EQ(fileSha256Hex(write("chunks", big)), sha256Hex(big));
  EXPECT_EQ(fileSha256Hex(dir + "/missing.zip"), std::nullopt);
}

}  // namespace
}  // namespace zevo
