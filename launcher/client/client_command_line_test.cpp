/*
 * Checks three things on plain values, with no platform objects: the arguments built for the
 * client, the writing and splitting of a restore state, and the version read from an image name.
 * The first two meet in one text form, such as running|hidden|Acme|Room 1, which makeRestoreState
 * writes and buildClientCommandLine reads back. The larger tests are tables whose rows carry a
 * name that is printed when the row fails, so a new situation usually needs just a new row.
 */
#include "launcher/client/client_command_line.h"

#include <gtest/gtest.h>

#include "launcher/client/image_version.h"
#include "launcher/client/restore_state.h"

namespace zevo {
namespace {

using Args = std::vector<std::string>;

// Each field has its own value, so a failing row shows which one went astray. "Room 1" holds a
// space on purpose: the options "-a -b" become two arguments, while a zevroom must stay one.
ClientLaunchRequest configured() {
  ClientLaunchRequest r;
  r.options = "-a -b";
  r.server = "srv.example";
  r.organization = "Acme";
  r.zevroom = "Room 1";
  return r;
}

struct CommandCase {
  const char* name;
  ClientLaunchRequest request;
  Args expected;
};

// Takes the request by value and returns the changed copy, so a row can be written as one
// expression. The callable must take its parameter by reference, or its changes are lost.
ClientLaunchRequest with(ClientLaunchRequest r, auto change) {
  change(r);
  return r;
}

// In a restore without a link file, the state outranks the hide flag: "running|visible" gives no
// -hide even when hide is set, and the flag counts only when there is no state. The configured
// organisation and zevroom stay out even if the state names none, but options and server are still
// passed.
TEST(ClientCommandLine, ArgumentsInTheirOrderForEachSituation) {
  const std::vector<CommandCase> cases = {
      {"automatic start: configuration, hidden",
       with(configured(), [](auto& r) { r.hide = true; }),
       {"-start", "-a", "-b", "server", "srv.example", "organization", "Acme", "zevroom", "Room 1", "-hide"}},
      {"manual start: visible", configured(),
       {"-start", "-a", "-b", "server", "srv.example", "organization", "Acme", "zevroom", "Room 1"}},
      {"zbl file passes nothing else",
       with(configured(), [](auto& r) { r.hide = true; r.restore = true; r.restoreState = "running|hidden|X|Y"; r.zblFile = "/t/a b.zbl"; }),
       {"-start", "-zblFile", "/t/a b.zbl"}},
      {"empty configuration", ClientLaunchRequest{}, {"-start"}},
      {"two spaces give an empty piece", with(ClientLaunchRequest{}, [](auto& r) { r.options = "-x  -y"; }),
       {"-start", "-x", "", "-y"}},
      {"trailing space gives an empty last piece", with(ClientLaunchRequest{}, [](auto& r) { r.options = "-x "; }),
       {"-start", "-x", ""}},
      {"restore takes organisation and zevroom from the state, not the configuration",
       with(configured(), [](auto& r) { r.restore = true; r.restoreState = "running|visible|Org A|Room B"; }),
       {"-start", "-a", "-b", "server", "srv.example", "organization", "Org A", "zevroom", "Room B"}},
      {"three fields, any case: hidden with organisation, no zevroom",
       with(configured(), [](auto& r) { r.restore = true; r.restoreState = "Running|Hidden|Acme Inc"; }),
       {"-start", "-a", "-b", "server", "srv.example", "organization", "Acme Inc", "-hide"}},
      {"running without organisation uses none of the configuration's",
       with(configured(), [](auto& r) { r.restore = true; r.hide = true; r.restoreState = "running|visible"; }),
       {"-start", "-a", "-b", "server", "srv.example"}},
      {"STOPPED|AUTO starts hidden",
       with(ClientLaunchRequest{}, [](auto& r) { r.restore = true; r.restoreState = "STOPPED|AUTO"; }),
       {"-start", "-hide"}},
      {"stopped|noauto starts visible even when asked to hide",
       with(ClientLaunchRequest{}, [](auto& r) { r.restore = true; r.hide = true; r.restoreState = "stopped|noauto"; }),
       {"-start"}},
      {"missing second field is neither auto nor hidden",
       with(ClientLaunchRequest{}, [](auto& r) { r.restore = true; r.hide = true; r.restoreState = "stopped"; }),
       {"-start"}},
      {"no restore state keeps the hide request, passes options and server only",
       with(configured(), [](auto& r) { r.restore = true; r.hide = true; }),
       {"-start", "-a", "-b", "server", "srv.example", "-hide"}},
  };
  for (const CommandCase& c : cases) {
    // Whole lists are compared, so order matters and an empty piece counts as an argument.
    EXPECT_EQ(buildClientCommandLine(c.request).arguments, c.expected) << c.name;
  }
}

// One request goes through three steps. The last keeps the state but clears restore, which shows
// that the flag, not the presence of a state, brings the report.
TEST(ClientCommandLine, ReportsHowARestoreStateWasRead) {
  ClientLaunchRequest r;
  r.restore = true;
  EXPECT_EQ(buildClientCommandLine(r).debugLines, Args{"Error restoring after update: (null)"});
  r.restoreState = "stopped|auto";
  EXPECT_EQ(buildClientCommandLine(r).debugLines, Args{"\\- Restoring after update: stopped|auto"});
  r.restore = false;
  EXPECT_TRUE(buildClientCommandLine(r).debugLines.empty());
}

// The zevo values matter only while running is true, and autoLaunch only while it is false; the
// rows set both regardless, to show that the other one is ignored.
struct StateCase {
  const char* name;
  bool running;
  sZEVO zevo;
  bool autoLaunch;
  const char* expected;
};

sZEVO client(bool hidden, std::optional<std::string> org, std::optional<std::string> room) {
  sZEVO z;
  z.Hidden = hidden;
  z.ActiveOrg = std::move(org);
  z.ActiveZevroom = std::move(room);
  return z;
}

// Fields are told apart by position, so a zevroom cannot be written without an organisation before
// it: "" with "Room 1" gives just "running|hidden".
TEST(RestoreState, FormsOfTheState) {
  const std::vector<StateCase> cases = {
      {"hidden with organisation and zevroom", true, client(true, "Acme", "Room 1"), true, "running|hidden|Acme|Room 1"},
      {"visible", true, client(false, "Acme", "Room 1"), false, "running|visible|Acme|Room 1"},
      {"Lobby is dropped", true, client(false, "Acme", "Lobby"), false, "running|visible|Acme"},
      {"lobby in another case is kept", true, client(false, "Acme", "lobby"), false, "running|visible|Acme|lobby"},
      {"empty organisation drops both", true, client(true, "", "Room 1"), false, "running|hidden"},
      {"no link: no organisation", true, client(false, std::nullopt, std::nullopt), true, "running|visible"},
      {"no zevroom", true, client(false, "Acme", std::nullopt), true, "running|visible|Acme"},
      {"stopped after an automatic start", false, client(true, "Acme", "Room"), true, "stopped|auto"},
      {"stopped after a manual start", false, client(true, "Acme", "Room"), false, "stopped|noauto"},
  };
  for (const StateCase& c : cases) EXPECT_EQ(makeRestoreState(c.running, c.zevo, c.autoLaunch), c.expected) << c.name;
}

TEST(RestoreState, SplitAndStoppedPrefix) {
  EXPECT_TRUE(splitRestoreState(std::nullopt).empty());
  // An empty state is one empty field, whereas an absent state has no fields at all.
  EXPECT_EQ(splitRestoreState(std::string()), Args{""});
  EXPECT_EQ(splitRestoreState(std::string("a||b|")), (Args{"a", "", "b", ""}));
  EXPECT_TRUE(restoreStateIsStopped(std::string("StOpPeD|auto")));
  // The test is on the beginning of the text, ignoring case, so no separator has to follow the
  // word.
  EXPECT_TRUE(restoreStateIsStopped(std::string("stoppedX")));
  EXPECT_FALSE(restoreStateIsStopped(std::string("running|stopped")));
  EXPECT_FALSE(restoreStateIsStopped(std::nullopt));
}

TEST(ImageVersion, FromTheImageName) {
  // The whole name must match, including its case. Parts are read as numbers, so 01.002.0 becomes
  // 1.2.0, yet a sign or space before one is refused. A part too large for a 32-bit int gives no
  // version instead of a wrapped one.
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
      {"ZEVO-V1.2.3.image", "1.2.3"},
      {"ZEVO-V01.002.0.image", "1.2.0"},
      {"ZEVO-V10.20.300.image", "10.20.300"},
      {"ZEVO-V1.2.image", std::nullopt},
      {"ZEVO-V1.2.3.4.image", std::nullopt},
      {"ZEVO-V1.2.3.image.bak", std::nullopt},
      {"ZEVO-V1.2.3", std::nullopt},
      {"zevo-v1.2.3.image", std::nullopt},
      {"ZEVO-V-1.2.3.image", std::nullopt},
      {"ZEVO-V 1.2.3.image", std::nullopt},
      {"ZEVO-V1.2.99999999999.image", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(versionFromImageName(name), expected) << name;
}

}  // namespace
}  // namespace zevo
