// The desktop's forms on the command line, and what a launcher that is the first
// one does with them.
#include "desktop/desktop_request.h"

#include <gtest/gtest.h>

#include "desktop/first_start.h"

namespace zevo {
namespace {

using Args = std::vector<std::string>;
using R = DesktopRequest;

// Each row is parsed with "/home/u" as the working directory, and three results are compared: the
// launcher's own arguments, the requests in order, and how many problems were noted. A form's next
// argument is its value whatever it looks like, so a final "--open-file", "--action" yields a file
// request for "/home/u/--action" and not an action.
TEST(DesktopArguments, TheDesktopFormsAreTakenOutAndTheRestIsLeftAsItStands) {
  struct Case {
    const char* what;
    Args args;
    Args launcherArguments;
    std::vector<R> requests;
    // A count only; the wording of one problem is checked after the loop.
    size_t problems;
  } cases[] = {
      {"none", {"/bin/L"}, {"/bin/L"}, {}, 0},
      {"an opened file", {"/bin/L", "--open-file", "/x/a.zbl"}, {"/bin/L"}, {R::openFile("/x/a.zbl")}, 0},
      {"a relative path is made absolute", {"/bin/L", "--open-file", "a b.zbl"}, {"/bin/L"},
       {R::openFile("/home/u/a b.zbl")}, 0},
      {"each action",
       {"/bin/L", "--action", "open-zevo", "--action", "show-log", "--action", "restart-zevo", "--action", "exit"},
       {"/bin/L"},
       {R::run(DesktopAction::kOpenZevo), R::run(DesktopAction::kShowLog), R::run(DesktopAction::kRestartZevo),
        R::run(DesktopAction::kExit)},
       0},
      {"values are consumed, never read as options",
       {"/bin/L", "--open-file", "-restore", "--action", "exit", "-nonag", "--open-file", "--action"},
       {"/bin/L", "-nonag"},
       {R::openFile("/home/u/-restore"), R::run(DesktopAction::kExit), R::openFile("/home/u/--action")},
       0},
      {"launcher options keep their order around the forms",
       {"/bin/L", "-zbl", "/z.zbl", "--action", "show-log", "-noauto", "other"},
       {"/bin/L", "-zbl", "/z.zbl", "-noauto", "other"},
       {R::run(DesktopAction::kShowLog)},
       0},
      {"a trailing --open-file (%f gave nothing) is dropped silently", {"/bin/L", "--open-file"}, {"/bin/L"}, {}, 0},
      {"a trailing --action", {"/bin/L", "--action"}, {"/bin/L"}, {}, 1},
      {"an unknown action, and the names are case-sensitive", {"/bin/L", "--action", "reboot", "--action", "Exit"},
       {"/bin/L"}, {}, 2},
      {"an empty path", {"/bin/L", "--open-file", ""}, {"/bin/L"}, {}, 1},
      {"the program path is never a form", {"--open-file", "x"}, {"--open-file", "x"}, {}, 0},
      {"the form's exact spelling only", {"/bin/L", "--open-file=/a.zbl", "-open-file", "/b"},
       {"/bin/L", "--open-file=/a.zbl", "-open-file", "/b"}, {}, 0},
  };
  for (const Case& c : cases) {
    // Names the row in a failure, since the rows share the same expectations.
    SCOPED_TRACE(c.what);
    DesktopArguments d = DesktopArguments::parse(c.args, "/home/u");
    EXPECT_EQ(d.launcherArguments, c.launcherArguments);
    EXPECT_EQ(d.requests, c.requests);
    EXPECT_EQ(d.problems.size(), c.problems);
  }
  // The name is quoted as typed, and FirstStart passes this exact wording on in its log lines (see
  // the unknown-action row of PlanTable).
  EXPECT_EQ(DesktopArguments::parse({"/L", "--action", "reboot"}, "/").problems,
            Args{"Ignoring the unknown desktop action \"reboot\""});
}

// The join is textual: an absolute path ignores the directory, a relative one is appended after
// exactly one slash. So "b" in "/" gives "/b", not "//b", and ".." is left in place, "../b" in
// "/c/" giving "/c/../b".
TEST(DesktopArguments, AbsolutePaths) {
  EXPECT_EQ(absolutePath("/a/b", "/c"), "/a/b");
  EXPECT_EQ(absolutePath("b", "/c"), "/c/b");
  EXPECT_EQ(absolutePath("../b", "/c/"), "/c/../b");
  EXPECT_EQ(absolutePath("b", "/"), "/b");
}

// What a first launcher makes of the desktop's requests (the file check is a
// stand-in: files under /bad are refused).
TEST(FirstStart, PlanTable) {
  OpenedFileCheck check = [](const std::string& path) -> std::optional<std::string> {
    if (path.starts_with("/bad")) return "Not opening " + path;
    return std::nullopt;
  };
  // The arguments go through DesktopArguments::parse first, so a row covers both steps. For "/L",
  // "-zbl", "--open-file", "/a" the parse leaves "/L", "-zbl" and one request; plan then inserts
  // "-noauto" at index 1, giving "/L", "-noauto", "-zbl". Appended at the end it could be taken as
  // the value of "-zbl".
  struct Case {
    const char* what;
    Args args;
    bool start;
    Args launcherArguments;
    // Empty whenever start is false, even for a file that passed the check: "/x" is dropped when
    // an exit comes with it.
    Args filesToOpen;
    bool showLog;
    // Problems found by the parse come before the refusals from the check.
    Args logLines;
  } cases[] = {
      {"a plain start", {"/L"}, true, {"/L"}, {}, false, {}},
      {"an opened file: a manual start that opens it first",
       {"/L", "--open-file", "/x/a.zbl"}, true, {"/L", "-noauto"}, {"/x/a.zbl"}, false, {}},
      {"-noauto goes where no option can take it as its value",
       {"/L", "-zbl", "--open-file", "/a"}, true, {"/L", "-noauto", "-zbl"}, {"/a"}, false, {}},
      {"open-zevo", {"/L", "--action", "open-zevo"}, true, {"/L", "-noauto"}, {}, false, {}},
      {"restart-zevo is open-zevo", {"/L", "--action", "restart-zevo"}, true, {"/L", "-noauto"}, {}, false, {}},
      {"show-log: a normal start, then the log", {"/L", "--action", "show-log"}, true, {"/L"}, {}, true, {}},
      {"exit: nothing to exit", {"/L", "--action", "exit"}, false, {"/L"}, {}, false, {}},
      {"exit wins over the rest", {"/L", "--open-file", "/x", "--action", "exit"}, false, {"/L"}, {}, false, {}},
      {"only a refused file: logged, no start", {"/L", "--open-file", "/bad/a"}, false, {"/L"}, {}, false,
       {"Not opening /bad/a"}},
      {"only an unknown action: logged, no start", {"/L", "--action", "x"}, false, {"/L"}, {}, false,
       {"Ignoring the unknown desktop action \"x\""}},
      {"a refused file beside one that opens", {"/L", "--open-file", "/bad/a", "--open-file", "/b"}, true,
       {"/L", "-noauto"}, {"/b"}, false, {"Not opening /bad/a"}},
      {"a refused file with launcher options: those still start it, automatic",
       {"/L", "-nonag", "--open-file", "/bad/a"}, true, {"/L", "-nonag"}, {}, false, {"Not opening /bad/a"}},
      {"a trailing --open-file alone is a plain start", {"/L", "--open-file"}, true, {"/L"}, {}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FirstStart s = FirstStart::plan(DesktopArguments::parse(c.args, "/"), check);
    EXPECT_EQ(s.start, c.start);
    EXPECT_EQ(s.launcherArguments, c.launcherArguments);
    EXPECT_EQ(s.filesToOpen, c.filesToOpen);
    EXPECT_EQ(s.showLog, c.showLog);
    EXPECT_EQ(s.logLines, c.logLines);
    // A reason is given exactly when the launcher does not start.
    EXPECT_EQ(s.reason.empty(), s.start);
  }
}

}  // namespace
}  // namespace zevo
