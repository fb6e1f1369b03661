/*
 * Builds the text in one pass over the format, taking the next argument at each "%@" or "%d"; both
 * insert the argument's ready-made text.
 */
#include "launcher/text/text_format.h"

namespace zevo {

std::string formatText(std::string_view format, std::initializer_list<FormatArg> args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      out.push_back(c);
      continue;
    }
    char spec = format[i + 1];
    if (spec == '%') {
      out.push_back('%');
      ++i;
    } else if ((spec == '@' || spec == 'd') && next != args.end()) {
      out += next->text();
      ++next;
      ++i;
    } else {
      // Copies only the "%"; the character after it is handled by the next pass, so "%s" comes out
      // whole.
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace zevo
