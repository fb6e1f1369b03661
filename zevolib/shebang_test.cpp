/*
 * Feeds "#!" lines to the parser and to the search for the program that runs a script, and
 * compares whole results. Tables of named cases drive the two larger tests. The fixture lays out
 * PATH directories and a working directory, and its run() hands parseShebang's result to
 * scriptInterpreter, so an expected nothing there can come from either step. The last test reads
 * real files instead of strings.
 */
#include "zevolib/shebang.h"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "zevolib/test_bundle.h"

namespace zevolib {
namespace {

using namespace zevolib::testing;
namespace fs = std::filesystem;

TEST(Shebang, TheLineIsReadAsTheKernelReadsIt) {
  struct Case {
    const char* name;
    // Owned, not a view: some rows build their text from temporaries that are gone before the loop
    // below reads it.
    std::string head;
    std::optional<Shebang> expected;
  };
  // 301 bytes, so the name runs past the 256-byte limit and the newline after it is never seen.
  const std::string longName = "/" + std::string(300, 'x');
  // The cut-off argument keeps 245 letters: "#!/bin/sh " takes 10 bytes and the last of the 256 is
  // not used, so 255 - 10 remain. The rows with a NUL give their length (14 and 15), since a
  // string made from the bare literal would stop at that NUL.
  const Case cases[] = {
      {"plain", "#!/bin/sh\necho\n", Shebang{"/bin/sh", std::nullopt}},
      {"spaces and tabs around the name", "#! \t/bin/sh \t\n", Shebang{"/bin/sh", std::nullopt}},
      {"one argument", "#!/bin/sh -e\n", Shebang{"/bin/sh", "-e"}},
      {"the rest of the line is one argument", "#!/usr/bin/env -S python3 -u  \n", Shebang{"/usr/bin/env", "-S python3 -u"}},
      {"no line end in a short file", "#!/bin/sh", Shebang{"/bin/sh", std::nullopt}},
      {"a carriage return stays part of the name", "#!/bin/sh\r\n", Shebang{"/bin/sh\r", std::nullopt}},
      {"a NUL ends the name and drops the rest", std::string("#!/bin/sh\0 -e\n", 14), Shebang{"/bin/sh", std::nullopt}},
      {"a NUL ends the argument", std::string("#!/bin/sh -e\0x\n", 15), Shebang{"/bin/sh", "-e"}},
      {"a name cut off by the 256-byte limit", "#!" + longName + "\n", std::nullopt},
      {"an argument cut off by the limit", "#!/bin/sh " + std::string(300, 'a'), Shebang{"/bin/sh", std::string(245, 'a')}},
      {"no name", "#!\n/bin/sh\n", std::nullopt},
      {"only blanks", "#!   \t \n", std::nullopt},
      {"not a script", "\x7f" "ELF\x02\x01", std::nullopt},
      {"one byte", "#", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseShebang(c.head), c.expected);
  }
}

class ScriptInterpreterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Results come back with symbolic links followed, so the expected paths must be canonical too.
    root_ = fs::canonical(temp_.path()).string();
    sh_ = fs::canonical("/bin/sh").string();
    writeFile(root_ + "/first/tool", "", 0644);  // not executable: skipped
    fs::create_directories(root_ + "/second");
    // Found as "tool" but reported as the shell it links to, so those rows expect sh_.
    fs::create_symlink("/bin/sh", root_ + "/second/tool");
    writeFile(root_ + "/here/local", "#!/bin/sh\n", 0755);
  }

  std::optional<ScriptInterpreter> run(const std::string& line, const std::optional<std::string>& path) {
    std::optional<Shebang> shebang = parseShebang(line + "\n");
    if (!shebang) return std::nullopt;
    return scriptInterpreter(*shebang, path, root_ + "/here");
  }

  TempDir temp_{"zevolib-test"};
  std::string root_, sh_;
};

TEST_F(ScriptInterpreterTest, TheProgramAndTheWordsBeforeTheScript) {
  // The order matters: the search has to pass over first/tool to reach second/tool.
  const std::string tools = root_ + "/first:" + root_ + "/second";
  struct Case {
    const char* name;
    std::string line;
    std::optional<std::string> path;
    std::optional<ScriptInterpreter> expected;
  };
  // "/nonexistent::" splits into "/nonexistent" and two empty entries, and the first empty one
  // finds here/local. In "-S A=1 B=2 tool -x" the two assignments are skipped, "tool" is looked up
  // and "-x" stays as an argument.
  const Case cases[] = {
      {"a direct path through symbolic links", "#!/bin/sh", std::nullopt, ScriptInterpreter{sh_, {}}},
      {"with its argument", "#!/bin/sh -e -u", std::nullopt, ScriptInterpreter{sh_, {"-e -u"}}},
      {"a relative interpreter", "#!local", std::nullopt, ScriptInterpreter{root_ + "/here/local", {}}},
      {"a missing interpreter", "#!/nonexistent/sh", std::nullopt, std::nullopt},
      {"env: the first executable of PATH", "#!/usr/bin/env tool", tools, ScriptInterpreter{sh_, {}}},
      {"env: an unset PATH is /bin:/usr/bin", "#!/usr/bin/env sh", std::nullopt, ScriptInterpreter{sh_, {}}},
      {"env: an empty PATH entry is the working directory", "#!/usr/bin/env local", "/nonexistent::", ScriptInterpreter{root_ + "/here/local", {}}},
      {"env: nothing on PATH", "#!/usr/bin/env tool", std::string("/usr/bin"), std::nullopt},
      {"env: a path as command", "#!/usr/bin/env /bin/sh", std::nullopt, ScriptInterpreter{sh_, {}}},
      {"env -S: the command's own words", "#!/usr/bin/env -S sh -e -u", std::nullopt, ScriptInterpreter{sh_, {"-e", "-u"}}},
      {"env -S: assignments first", "#!/usr/bin/env -S A=1 B=2 tool -x", tools, ScriptInterpreter{sh_, {"-x"}}},
      {"env --split-string=", "#!/usr/bin/env --split-string=sh -e", std::nullopt, ScriptInterpreter{sh_, {"-e"}}},
      {"env -S with quotes", "#!/usr/bin/env -S sh \"-e\"", std::nullopt, std::nullopt},
      {"env -S with variables", "#!/usr/bin/env -S ${SHELL}", std::nullopt, std::nullopt},
      {"env -S with env's options", "#!/usr/bin/env -S -i sh", std::nullopt, std::nullopt},
      {"env with options, no -S", "#!/usr/bin/env -i sh", std::nullopt, std::nullopt},
      {"env with only an assignment", "#!/usr/bin/env A=1", std::nullopt, std::nullopt},
      {"env alone", "#!/usr/bin/env", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.line, c.path), c.expected);
  }
}

TEST(Shebang, ReadFromAFile) {
  const TempDir temp("zevolib-test");
  const std::string dir = temp.str();
  writeFile(dir + "/script", "#!/bin/sh -e\nexit 0\n", 0755);
  writeFile(dir + "/empty", "", 0644);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(readShebang(dir + "/script"), (Shebang{"/bin/sh", "-e"}));
  EXPECT_EQ(readShebang(dir + "/empty"), std::nullopt);
  EXPECT_EQ(readShebang(dir + "/missing"), std::nullopt);
}

}  // namespace
}  // namespace zevolib
