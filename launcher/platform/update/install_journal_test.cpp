/*
 * Checks the journal's text form with one sample: the exact text written, the fields read back
 * from it, damaged texts that must be refused, and a value that must not be written at all.
 */
#include "launcher/platform/update/install_journal.h"

#include <gtest/gtest.h>

namespace zevo {
namespace {

InstallJournal sample() {
  InstallJournal j;
  j.state = InstallJournal::State::Exchanging;
  j.bundleName = "ZEVO.app";
  j.stagedName = ".ZEVO.app.staged";
  j.archivePath = "/home/u/Downloads/ZEVO App 1.2.3.zip";
  j.device = 2049;
  j.bundleInode = 1234567;
  j.stagedInode = 7654321;
  return j;
}

TEST(InstallJournal, RoundTripsAndRefusesAnythingElse) {
  const std::string text = *sample().format();
  EXPECT_EQ(text,
            "ZEVO install journal 1\nstate exchanging\nbundle ZEVO.app\nstaged .ZEVO.app.staged\n"
            "archive /home/u/Downloads/ZEVO App 1.2.3.zip\ndevice 2049\nbundle-inode 1234567\n"
            "staged-inode 7654321\n");
  std::optional<InstallJournal> back = InstallJournal::parse(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->state, InstallJournal::State::Exchanging);
  EXPECT_EQ(back->archivePath, "/home/u/Downloads/ZEVO App 1.2.3.zip");
  EXPECT_EQ(back->stagedInode, 7654321u);

  // Changes the first match only; `from` must occur in the text, or replace() throws on npos.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = text;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // A missing final line break, an unknown version, state or key, a missing or repeated key, a
  // malformed number and an empty value each spoil the whole journal.
  for (const std::string& damaged :
       {text.substr(0, text.size() - 1), replaced("journal 1", "journal 2"), replaced("exchanging", "swapped"),
        replaced("2049", "20x9"), replaced("2049", "-1"), replaced("device 2049\n", ""),
        text + "device 1\n", text + "extra 1\n", replaced("bundle ZEVO.app", "bundle "), std::string()})
    EXPECT_FALSE(InstallJournal::parse(damaged)) << damaged;

  // Written as it stands, this path would add a second state line that contradicts the first.
  InstallJournal broken = sample();
  broken.archivePath = "a\nstate staging";
  EXPECT_FALSE(broken.format());
}

}  // namespace
}  // namespace zevo
