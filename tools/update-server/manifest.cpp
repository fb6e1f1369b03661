/*
 * Turns manifest text into a list of elements in one pass, line by line and left to right.
 * readManifestFile loads the whole file and hands it to parseManifest, which checks names with
 * isXmlName and finds repeated keys with ManifestElement::attribute. The first line that breaks a
 * rule ends the parse and drops the elements read before it, so a caller gets the whole manifest
 * or nothing.
 */
#include "tools/update-server/manifest.h"

#include "tools/common/whole_file.h"

namespace zevo::tools {
namespace {

// A carriage return counts as blank, so lines ending in CRLF read like the others.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool isXmlName(std::string_view s) {
  if (s.empty()) return false;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(s[0])) return false;
  for (char c : s)
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '-') return false;
  return true;
}

}  // namespace

// The pointer leads into `attributes`: it holds only until that vector changes or the element
// goes.
const std::string* ManifestElement::attribute(std::string_view key) const {
  for (const auto& [k, v] : attributes)
    if (k == key) return &v;
  return nullptr;
}

std::optional<Manifest> parseManifest(std::string_view text, std::string* error) {
  Manifest manifest;
  int lineNumber = 0;
  std::size_t pos = 0;
  // For "app" pos goes from 0 to 4 and the loop ends. A newline at the end of the text brings one
  // more, empty line, which is skipped; empty text gives a manifest without elements.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    auto fail = [&](const std::string& why) {
      if (error) *error = "line " + std::to_string(lineNumber) + ": " + why;
      return std::nullopt;
    };

    std::size_t i = 0;
    auto skipBlanks = [&] {
      while (i < line.size() && isBlank(line[i])) ++i;
    };
    skipBlanks();
    if (i == line.size() || line[i] == '#') continue;

    ManifestElement element;
    element.line = lineNumber;
    std::size_t nameStart = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    element.name = std::string(line.substr(nameStart, i - nameStart));
    if (!isXmlName(element.name)) return fail("\"" + element.name + "\" is not an element name");

    for (skipBlanks(); i < line.size(); skipBlanks()) {
      std::size_t keyStart = i;
      while (i < line.size() && line[i] != '=' && !isBlank(line[i])) ++i;
      std::string key(line.substr(keyStart, i - keyStart));
      // No blank may stand before the '=': "version = 1" fails here. A blank after it ends the
      // value at once, so "version= 1" gives an empty version and then fails on the key "1".
      if (i == line.size() || line[i] != '=') return fail("\"" + key + "\" has no \"=value\"");
      if (!isXmlName(key)) return fail("\"" + key + "\" is not an attribute name");
      if (element.attribute(key)) return fail("\"" + key + "\" is given twice");
      ++i;
      std::string value;
      if (i < line.size() && line[i] == '"') {
        std::size_t close = line.find('"', i + 1);
        if (close == std::string_view::npos) return fail("the value of \"" + key + "\" has no closing '\"'");
        value = std::string(line.substr(i + 1, close - i - 1));
        i = close + 1;
        // Without this check the rest of "1"2 would be read as the next key.
        if (i < line.size() && !isBlank(line[i])) return fail("text right after the quoted value of \"" + key + "\"");
      } else {
        std::size_t valueStart = i;
        while (i < line.size() && !isBlank(line[i])) {
          if (line[i] == '"') return fail("a '\"' inside the value of \"" + key + "\"");
          ++i;
        }
        value = std::string(line.substr(valueStart, i - valueStart));
      }
      element.attributes.emplace_back(std::move(key), std::move(value));
    }
    manifest.elements.push_back(std::move(element));
  }
  return manifest;
}

std::optional<Manifest> readManifestFile(const std::string& path, std::string* error) {
  std::optional<std::string> text = readWholeFile(path, error);
  if (!text) return std::nullopt;
  std::string why;
  auto manifest = parseManifest(*text, &why);
  if (!manifest && error) *error = path + ", " + why;
  return manifest;
}

}  // namespace zevo::tools
