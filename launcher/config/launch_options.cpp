/*
 * Turns the launcher's command line into a LaunchOptions in one pass from left to right. Nothing
 * is logged here: debug lines and problems are collected in the result for the caller.
 */
#include "launcher/config/launch_options.h"

#include "launcher/text/text_format.h"

namespace zevo {

// The line of each option taken begins with a backslash and a hyphen.
LaunchOptions LaunchOptions::parse(const std::vector<std::string>& args) {
  LaunchOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    o.debugLines.push_back(formatText("arg: %@", {a}));
    if (i == 0) continue;  // the program path
    const bool hasValue = i + 1 < args.size();
    if (a == "-noauto") {
      o.noAuto = true;
      o.debugLines.push_back("\\- Starting with -noauto");
    } else if (a == "-zbl" || a == "-restore") {
      if (!hasValue) {
        o.problems.push_back(formatText("Ignoring %@ without a value", {a}));
        continue;
      }
      // Moving the index on consumes the value, so it gets no "arg:" line of its own and is not
      // matched as an option: in "-zbl -noauto" the path is "-noauto" and noAuto stays false.
      const std::string& value = args[++i];
      if (a == "-zbl") {
        o.zblPath = value;
        o.debugLines.push_back(formatText("\\- Starting with -zbl %@", {value}));
      } else {
        o.restoreState = value;
        o.debugLines.push_back(formatText("\\- Starting with -restore %@", {value}));
      }
    } else if (a == "-nonag") {
      o.noNag = true;
      o.debugLines.push_back("\\- Starting with -nonag");
    }
  }
  return o;
}

}  // namespace zevo
