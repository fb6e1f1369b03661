#pragma once
// KeyFileUserDefaults: UserDefaults kept in a small key file, one "key=true" or
// "key=false" per line.
//
// Promises: every read looks at the file (so a value written by another process
// is seen); a write replaces the whole file atomically (a temporary file beside
// it, flushed to disk, renamed over it), so readers see the old or the new file,
// never a mix. The file is private to the user (0600, its directory 0700). A file
// that is not in the format above (or larger than kMaxFileBytes) is read as empty
// and reported once to the optional SystemLog; the next write replaces it.
// Keys are non-empty and hold no "=", carriage return or line feed; setBool()
// refuses other keys.
// Requires: one thread at a time per object (the launcher's main thread).

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "launcher/platform/system_log.h"
#include "launcher/platform/user_defaults.h"

namespace zevo {

class FileSystem;

class KeyFileUserDefaults final : public UserDefaults {
 public:
  static constexpr std::size_t kMaxFileBytes = 64 * 1024;

  // Keeps the values in `path` of `files`; its directory is created on the first
  // write.
  KeyFileUserDefaults(FileSystem& files, std::string path, SystemLog* log = nullptr);

  // The launcher's file: $XDG_CONFIG_HOME/<launcher bundle id>/defaults, where an
  // unset, empty or relative XDG_CONFIG_HOME means ~/.config.
  static std::string defaultPath();

  std::optional<bool> boolForKey(const std::string& key) const override;
  bool setBool(const std::string& key, bool value) override;

  const std::string& path() const { return path_; }

 private:
  std::map<std::string, bool> load() const;
  bool store(const std::map<std::string, bool>& values);
  void report(const std::string& line) const;

  FileSystem& files_;
  std::string path_;
  SystemLog* log_;
  mutable bool reportedMalformed_ = false;
};

}  // namespace zevo
