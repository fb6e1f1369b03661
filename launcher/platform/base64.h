#pragma once
// Base64 (RFC 4648, standard alphabet, "=" padding) for update keys and signatures.
//
// Promises: encodeBase64 gives padded text without line breaks. decodeBase64 is
// strict about what it accepts: ASCII white space anywhere is skipped (keys are
// pasted over several lines), everything else must be the alphabet, in a length
// that is a multiple of four, with at most two "=" and only at the very end.
// Anything else gives no value, never a partly decoded result.

#include <optional>
#include <string>
#include <string_view>

namespace zevo {

std::string encodeBase64(std::string_view bytes);
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace zevo
