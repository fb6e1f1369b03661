/*
 * Turns the body of an update reply into strings the caller owns. parseUpdateReply has pugixml
 * build a tree with its own escape decoding switched off, insists on a single root, then copies
 * the wanted attributes out through attribute, which passes each raw value to decodeEscapes.
 * Nothing in the result points into the tree, which ends with the call. A failure comes back as
 * text in error, with reply left unset.
 */
#include "launcher/update/update_reply.h"

#include <pugixml.hpp>

#include <cstdint>
#include <cstring>

namespace zevo {
namespace {

// Appends cp as one to four UTF-8 bytes: 0xE9 becomes 0xC3 0xA9. The last branch relies on cp
// being at most 0x10FFFF, which characterReference ensures.
void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// The value of a numeric character reference body ("#65", "#x41"), or nothing.
std::optional<std::uint32_t> characterReference(std::string_view ref) {
  if (ref.size() < 2 || ref[0] != '#') return std::nullopt;
  bool hex = ref[1] == 'x';
  std::string_view digits = ref.substr(hex ? 2 : 1);
  // Eight digits at most keep value within 32 bits: the largest, ffffffff in hex, just fits, so
  // the sum below cannot wrap before the range test.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    int d = c >= '0' && c <= '9' ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                                         : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + std::uint32_t(d);
  }
  if (value > 0x10FFFF) return std::nullopt;
  return value;
}

// Decodes the five predefined entities and character references of an attribute
// value; anything else that starts with "&" is kept as it stands.
std::string decodeEscapes(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size();) {
    if (raw[i] == '&') {
      std::size_t semi = raw.find(';', i + 1);
      // The longest accepted reference, "&#x" with eight digits, has its semicolon 11 characters
      // after the ampersand, so this limit loses none of them.
      if (semi != std::string_view::npos && semi - i <= 12) {
        std::string_view name = raw.substr(i + 1, semi - i - 1);
        const char* plain = name == "lt" ? "<" : name == "gt" ? ">" : name == "amp" ? "&"
                          : name == "quot" ? "\"" : name == "apos" ? "'" : nullptr;
        if (plain) {
          out += plain;
          // Goes on behind the semicolon without rescanning what was added, so "&amp;lt;" yields
          // the text "&lt;" and not "<".
          i = semi + 1;
          continue;
        }
        if (std::optional<std::uint32_t> cp = characterReference(name)) {
          appendUtf8(out, *cp);
          i = semi + 1;
          continue;
        }
      }
    }
    out += raw[i++];
  }
  return out;
}

std::optional<std::string> attribute(const pugi::xml_node& node, const char* name) {
  pugi::xml_attribute a = node.attribute(name);
  if (!a) return std::nullopt;
  return decodeEscapes(a.value());
}

UpdateElement element(const pugi::xml_node& node) {
  return UpdateElement{attribute(node, "version"), attribute(node, "package"), attribute(node, "md5"),
                       attribute(node, "installIn"), attribute(node, "signature")};
}

}  // namespace

UpdateReplyResult parseUpdateReply(std::string_view body) {
  UpdateReplyResult result;
  pugi::xml_document doc;
  // Escapes are left to decodeEscapes, which keeps a NUL instead of ending the value.
  pugi::xml_parse_result parsed =
      doc.load_buffer(body.data(), body.size(), pugi::parse_default & ~pugi::parse_escapes, pugi::encoding_auto);
  if (!parsed) {
    result.error = std::string("not well-formed XML: ") + parsed.description();
    return result;
  }
  pugi::xml_node root;
  int roots = 0;
  // pugixml accepts several top-level elements, as in "<a/><b/>", so they are counted here.
  for (pugi::xml_node n : doc.children())
    if (n.type() == pugi::node_element) {
      root = n;
      ++roots;
    }
  if (roots != 1) {
    result.error = roots == 0 ? "not well-formed XML: no root element" : "not well-formed XML: more than one root element";
    return result;
  }
  UpdateReply reply;
  reply.trickleURL = attribute(root, "URL-trickle");
  reply.blastURL = attribute(root, "URL-blast");
  for (pugi::xml_node child : root.children()) {
    if (child.type() != pugi::node_element) continue;
    // A later match replaces the earlier element whole: an attribute missing from the last one is
    // not filled in from the one before.
    if (std::strcmp(child.name(), "app") == 0) reply.app = element(child);
    if (std::strcmp(child.name(), "launcher.OSX") == 0) reply.launcher = element(child);
  }
  result.reply = std::move(reply);
  return result;
}

}  // namespace zevo
