#pragma once
// formatText: fills the "%@" (text) and "%d" (signed integer) placeholders of a
// message format, in order, from the arguments. "%%" gives one "%". Every message
// and log text of the launcher is built by this one function, so the formats stay
// in the code exactly as written.
//
// A placeholder without an argument is left as it stands; surplus arguments are
// ignored; an absent optional text shows as "(null)". Any other "%" sequence is
// copied unchanged.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace zevo {

class FormatArg {
 public:
  FormatArg(const char* s) : text_(s ? s : "(null)") {}
  FormatArg(std::string_view s) : text_(s) {}
  FormatArg(const std::string& s) : text_(s) {}
  FormatArg(const std::optional<std::string>& s) : text_(s ? *s : "(null)") {}
  template <typename T, typename = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
  FormatArg(T v) : text_(std::to_string(v)) {}
  FormatArg(bool) = delete;  // say "True"/"False" or 1/0 explicitly

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

std::string formatText(std::string_view format, std::initializer_list<FormatArg> args = {});

}  // namespace zevo
