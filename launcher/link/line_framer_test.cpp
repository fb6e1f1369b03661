#include "launcher/link/line_framer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zevo {
namespace {

// Feeds `input` in pieces of the given sizes (the rest in one piece) and collects
// every line that comes out, plus the tail that is still pending.
struct Result {
  std::vector<std::string> lines;
  std::size_t pending;
};

Result feed(const std::string& input, std::vector<std::size_t> pieces) {
  LineFramer framer;
  Result r;
  std::size_t pos = 0;
  std::string line;
  auto drain = [&] {
    while (framer.nextLine(&line)) r.lines.push_back(line);
  };
  for (std::size_t n : pieces) {
    framer.append(input.substr(pos, n));
    pos += n;
    drain();
  }
  framer.append(input.substr(pos));
  drain();
  r.pending = framer.pendingBytes();
  return r;
}

TEST(LineFramerTest, CutsAtCarriageReturnsWhereverTheReadsSplit) {
  const std::string input = "ZEVO-CLIENT-HELLO\r#INFO|orgs\r\r\nnext\rtail";
  const std::vector<std::string> expected = {"ZEVO-CLIENT-HELLO", "#INFO|orgs", "", "\nnext"};
  // Every split point, and byte by byte.
  for (std::size_t cut = 0; cut <= input.size(); ++cut) {
    Result r = feed(input, {cut});
    EXPECT_EQ(r.lines, expected) << "cut at " << cut;
    EXPECT_EQ(r.pending, 4u) << "cut at " << cut;
  }
  Result bytes = feed(input, std::vector<std::size_t>(input.size(), 1));
  EXPECT_EQ(bytes.lines, expected);
}

TEST(LineFramerTest, KeepsMultiByteCharactersWholeAcrossReads) {
  const std::string input = "Z\xC3\xA9ro \xE2\x82\xAC \xF0\x9F\x98\x80\rafter\xC3";  // tail: half a character
  for (std::size_t cut = 0; cut <= input.size(); ++cut) {
    Result r = feed(input, {cut});
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0], "Z\xC3\xA9ro \xE2\x82\xAC \xF0\x9F\x98\x80");
    EXPECT_EQ(r.pending, 6u);  // "after" and the lone lead byte, exactly
  }
}

TEST(LineFramerTest, ReusesTheBufferAfterManyLines) {
  LineFramer framer;
  std::string line;
  for (int i = 0; i < 10000; ++i) {
    framer.append("#CHECK|x\r#CHE");
    framer.append("CK|y\r");
    ASSERT_TRUE(framer.nextLine(&line));
    EXPECT_EQ(line, "#CHECK|x");
    ASSERT_TRUE(framer.nextLine(&line));
    EXPECT_EQ(line, "#CHECK|y");
    ASSERT_FALSE(framer.nextLine(&line));
  }
  EXPECT_EQ(framer.pendingBytes(), 0u);
}

}  // namespace
}  // namespace zevo
