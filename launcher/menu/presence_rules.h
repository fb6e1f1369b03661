#pragma once
// The rules by which the client's presence fields become menu entries, and the
// envelopes of the teleport commands. Pure functions.

#include <string>
#include <string_view>

namespace zevo {

// Zevroom groups, in the order they are listed.
enum class ZevroomGroup { Active = 1, Starred = 2, Recent = 3, Other = 4 };

struct ZevroomListing {
  ZevroomGroup group;
  std::string title;
};

// The group and entry title of one zevroom field:
//   contains "#Active"  -> Active: the text before the first "#", "#", and the
//                          second "-"-separated piece of the text between the first
//                          and second "#" ("name#Active-3" is "name#3"); when that
//                          text has no "-", the title is the text before the first
//                          "#" alone ("name#Active" is "name")
//   else contains " *"  -> Starred: the whole field
//   else "#Recent"      -> Recent: the text before the first "#"
//   else                -> Other: the whole field
ZevroomListing classifyZevroom(std::string_view field);

// The zevroom an entry title teleports to: a title ending in its only " *" loses it.
std::string zevroomFromTitle(std::string_view title);

struct UserListing {
  std::string name;
  std::string suffix;  // " (status)" or empty
  bool enabled = false;
  bool idle = false;
  bool inGotoList = false;
  std::string title() const;  // name then suffix
};

// One users field: "name#status[#...]" or a bare name without "#".
UserListing classifyUser(std::string_view field);

// The organisation teleport envelope; each "&" of the name becomes "_".
std::string organisationEnvelope(std::string_view organisation);
// The zevroom teleport envelope; the name goes in unchanged.
std::string zevroomEnvelope(std::string_view zevroom);

}  // namespace zevo
