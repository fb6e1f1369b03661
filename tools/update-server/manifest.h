#pragma once
// The stand-in update server's manifest: what it offers, one element per line.
//
//   # comment lines and blank lines are skipped
//   app          version=1.2.4 package=ZEVO-1.2.4.zip         installIn=600
//   launcher.OSX version=1.1.0 package=ZEVOLauncher-1.1.0.zip installIn=0
//
// Each line is an element name followed by key=value attributes, sent in the
// order written. A value is a run of characters without blanks or '"', or a
// double-quoted text without '"' (which may hold blanks or be empty:
// installIn="  30", installIn=""). Names and keys are XML names (a letter or "_",
// then letters, digits, ".", "-", "_"); a key may appear once per line.
//
// Promises: parseManifest gives the elements in order, or no value and an error
// naming the line ("line 3: ...").

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zevo::tools {

struct ManifestElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  int line = 0;

  const std::string* attribute(std::string_view key) const;
};

struct Manifest {
  std::vector<ManifestElement> elements;
};

std::optional<Manifest> parseManifest(std::string_view text, std::string* error);
std::optional<Manifest> readManifestFile(const std::string& path, std::string* error);

}  // namespace zevo::tools
