/*
 * Sorts the "#"-separated room and user fields into what the menu shows, and builds the XML
 * envelopes that name an organisation or a room. The functions keep no state, so their results
 * depend on the arguments alone.
 */
#include "launcher/menu/presence_rules.h"

#include "launcher/text/text_format.h"

namespace zevo {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Without a "#", find gives npos and the whole field is returned.
std::string_view beforeFirstHash(std::string_view field) { return field.substr(0, field.find('#')); }

}  // namespace

ZevroomListing classifyZevroom(std::string_view field) {
  // The order of the tests decides: a field with both "#Active" and " *" counts as active.
  if (contains(field, "#Active")) {
    std::string_view name = beforeFirstHash(field);
    std::size_t first = field.find('#');
    std::size_t second = field.find('#', first + 1);
    std::string_view between = field.substr(first + 1, second == std::string_view::npos ? std::string_view::npos
                                                                                           : second - first - 1);
    // "Lobby#Active-Main-2" leaves "Active-Main-2" here, then the piece "Main", and so the title
    // "Lobby#Main". Plain "Lobby#Active" has no dash and gives "Lobby".
    std::size_t dash = between.find('-');
    if (dash == std::string_view::npos) return {ZevroomGroup::Active, std::string(name)};
    std::string_view piece = between.substr(dash + 1);
    piece = piece.substr(0, piece.find('-'));
    return {ZevroomGroup::Active, formatText("%@#%@", {name, piece})};
  }
  if (contains(field, " *")) return {ZevroomGroup::Starred, std::string(field)};
  if (contains(field, "#Recent")) return {ZevroomGroup::Recent, std::string(beforeFirstHash(field))};
  return {ZevroomGroup::Other, std::string(field)};
}

std::string zevroomFromTitle(std::string_view title) {
  std::size_t star = title.find(" *");
  // The mark is cut only at the very end: "Lobby *" becomes "Lobby", while "A * B" stays whole.
  if (star != std::string_view::npos && star + 2 == title.size()) title.remove_suffix(2);
  return std::string(title);
}

std::string UserListing::title() const { return formatText("%@%@", {name, suffix}); }

UserListing classifyUser(std::string_view field) {
  UserListing user;
  std::size_t hash = field.find('#');
  if (hash == std::string_view::npos) {
    user.name = std::string(field);
    user.inGotoList = true;
    return user;
  }
  user.name = std::string(field.substr(0, hash));
  std::string_view status = field.substr(hash + 1);
  status = status.substr(0, status.find('#'));
  user.suffix = formatText(" (%@)", {status});
  user.enabled = true;
  // Away must match the whole suffix, while idle is searched for within it. "ann#Online, Idle" is
  // thus idle but stays in the goto list, and "bob#Away" is idle and left out.
  bool away = user.suffix == " (Away)" || user.suffix == " (In the Lobby)";
  user.idle = away || contains(user.suffix, ", Idle");
  user.inGotoList = !away;
  return user;
}

std::string organisationEnvelope(std::string_view organisation) {
  std::string name(organisation);
  // Works on the local copy: "R&D" is sent as "R_D".
  for (char& c : name)
    if (c == '&') c = '_';
  return formatText(
      "<vsx version=\"1.0\"><payload><![CDATA[<vrl><organization>%@</organization></vrl>]]></payload></vsx>",
      {name});
}

std::string zevroomEnvelope(std::string_view zevroom) {
  return formatText(
      "<vsx version=\"1.0\"><payload>&lt;vrl&gt;&lt;forum&gt;%@&lt;/forum&gt;&lt;/vrl&gt;</payload></vsx>",
      {zevroom});
}

}  // namespace zevo
