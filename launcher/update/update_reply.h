#pragma once
// The update server's reply to a check: one root element (its name is not looked
// at) with the base URLs "URL-trickle" and "URL-blast", and the direct children
// "app" (the client) and "launcher.OSX" (the launcher), of which the last of each
// name counts. Attribute values are taken as text; an absent attribute is none.
//
// Promises: parseUpdateReply gives the reply, or an error when the body is not a
// well-formed XML document with one root element. Character references are
// decoded whole: "&#0;" gives a NUL byte in the value (which the update check then
// refuses) rather than cutting the value short.

#include <optional>
#include <string>
#include <string_view>

namespace zevo {

// The attributes of one product's element.
struct UpdateElement {
  std::optional<std::string> version;
  std::optional<std::string> package;
  std::optional<std::string> md5;
  std::optional<std::string> installIn;
  std::optional<std::string> signature;  // base64 Ed25519 over the offer's statement
};

struct UpdateReply {
  std::optional<std::string> trickleURL;
  std::optional<std::string> blastURL;
  std::optional<UpdateElement> app;       // the last "app" child
  std::optional<UpdateElement> launcher;  // the last "launcher.OSX" child
};

struct UpdateReplyResult {
  std::optional<UpdateReply> reply;  // set on success
  std::string error;                 // a readable description otherwise
};

UpdateReplyResult parseUpdateReply(std::string_view body);

}  // namespace zevo
