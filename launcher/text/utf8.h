#pragma once
// isValidUtf8: whether bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF). Text from outside is checked with it before
// it is treated as text.

#include <string_view>

namespace zevo {

bool isValidUtf8(std::string_view bytes);

}  // namespace zevo
