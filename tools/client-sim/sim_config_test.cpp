/*
 * Checks the settings class by itself, with no client process or socket. One test covers
 * arguments, single settings and the replies built from them; the other covers a settings file,
 * the info file it names and the recording of unusable input. Both compare whole reply lines, so a
 * change of the message format shows up here.
 */
#include "sim_config.h"

#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace zevo::sim {
namespace {

TEST(SimConfigTest, AnswersEachRequestFromItsSettingsAndIgnoresOthers) {
  SimConfig cfg;
  cfg.applyArguments({"-start", "--unknown", "server", "zevo.example", "organization", "Acme & Co",
                      "zevroom", "Design", "-hide"});
  cfg.set("ZEVO_SIM_VERSION", "2.3.4");
  // Emptied to check that the reply is then the bare message, without a trailing bar.
  cfg.set("ZEVO_SIM_USERS", "");
  EXPECT_EQ(cfg.answer("#REQ|version"), std::vector<std::string>{"#INFO|version|ZEVO 2.3.4 (client-sim)"});
  EXPECT_EQ(cfg.answer("#REQ|location"), std::vector<std::string>{"#INFO|currentLoc|hidden|Acme & Co|Design"});
  EXPECT_EQ(cfg.answer("#REQ|organisations"),
            std::vector<std::string>{"#INFO|orgs|Demo Org#Active|Acme|Initech"});
  EXPECT_EQ(cfg.answer("#REQ|users"), std::vector<std::string>{"#INFO|users"});
  EXPECT_TRUE(cfg.answer("#CHECK|heartbeat").empty());
  EXPECT_TRUE(cfg.answer("#ZEVO|restore").empty());
}

TEST(SimConfigTest, ReadsSettingsAndInfoFilesAndReportsBadValues) {
  zevo::testing::TempDir temp("client-sim");
  const std::filesystem::path dir = temp.path();
  {
    // The first line ends in CR LF to show that the CR is dropped; "not info" lacks the prefix and
    // is skipped without being reported.
    std::ofstream(dir / "info") << "#INFO|zevrooms|A *|B#Recent\r\n#INFO|zevrooms|C\nnot info\n";
    std::ofstream(dir / "client-sim.conf") << "# demo\nZEVO_LINK_PORT = 4321\nZEVO_SIM_QUIT_DELAY_MS=never\n"
                                           << "ZEVO_SIM_INFO_FILE=" << (dir / "info").string() << "\n"
                                           << "ZEVO_SIM_CONNECT_TIMEOUT_MS=soon\nnonsense\n";
  }
  SimConfig cfg;
  cfg.loadFile((dir / "client-sim.conf").string());
  EXPECT_EQ(cfg.port, 4321);
  EXPECT_FALSE(cfg.quitDelayMs.has_value());
  EXPECT_EQ(cfg.connectTimeoutMs, 30000);
  // The two problems are the timeout "soon", which leaves the default 30000 in place, and the line
  // "nonsense", which has no '='.
  EXPECT_EQ(cfg.problems.size(), 2u);
  EXPECT_EQ(cfg.answer("#REQ|zevrooms"), (std::vector<std::string>{"#INFO|zevrooms|A *|B#Recent", "#INFO|zevrooms|C"}));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zevo::sim
