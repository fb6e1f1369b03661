#pragma once
// sZEVOConfig: the launcher's settings, read from and written to "ZEVO.conf" in the
// client bundle's Contents/Resources through the profile-file functions.
//
// Reading cleans each value: bytes that are not UTF-8 count as empty, white space
// and line breaks are trimmed from both ends, double quotes are removed from the
// zevroom, and the two options are read with the boolean rule (readBoolean).
// Main thread only; the file is opened and closed at each read and write.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zevo {

class ClientProcesses;
class FileSystem;
class Log;

class sZEVOConfig {
 public:
  // `processes` gives the client bundle's path; `files` tells whether the file is
  // there; `log` hears of a missing file.
  sZEVOConfig(Log& log, FileSystem& files, ClientProcesses& processes);

  bool debug = false;
  bool showAllUsers = false;
  std::string server;
  std::string organization;
  std::string zevroom;
  std::string options;
  std::string confPath;

  // Sets confPath; true when the file exists there.
  bool ensure();
  // Re-reads the six settings; true only when every key gave a non-empty value.
  bool refresh();
  // Whether refresh has run once (the settings are those of the file, or empty
  // because there is none); before that they are all empty.
  bool hasBeenRead() const { return read_; }
  // Writes the six settings; true only when every write succeeded. A save that
  // fails (or finds no file) logs "Cannot save the ZEVO settings to %@: %@" with
  // the path and the first error.
  bool save();
  // False while the configured zevroom is exactly "ZEVO Orientation".
  bool certified() const;

  // The boolean rule: after leading white space, an optional sign and leading zeros,
  // the first character is Y, y, T, t or a digit 1 to 9.
  static bool readBoolean(std::string_view value);
  // White space and line breaks removed from both ends.
  static std::string stringByTrimmingWhitespace(std::string_view value);

 private:
  std::string readValue(const char* section, const char* key, bool* nonEmpty) const;

  Log& log_;
  FileSystem& files_;
  ClientProcesses& processes_;
  bool read_ = false;
};

}  // namespace zevo
