#pragma once
// The system console of the client-control functions: where diagnostics and the
// launcher copy's launch lines go. By default each line goes to syslog(3); the
// launcher installs its own writer (its system log) with setSystemConsole.
// Thread-safe. The writer must not call back into the console.

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zevolib {

using ConsoleWriter = std::function<void(const std::string& line)>;

// Replaces the writer; an empty function restores syslog.
void setSystemConsole(ConsoleWriter writer);

// Writes one line to the console.
void writeConsole(const std::string& line);

// Fills the "%@" placeholders of format in order from args; a placeholder
// without an argument stays as it is.
std::string fillFormat(std::string_view format, std::initializer_list<std::string_view> args);

}  // namespace zevolib
