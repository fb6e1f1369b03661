#pragma once
// The names a shared object defines in its dynamic symbol table, as `nm -D
// --defined-only` lists them (global and weak ones), read from the ELF64 file
// itself. An entry beginning with "!" says why the file could not be read.

#include <set>
#include <string>

namespace zevo::testing {

std::set<std::string> definedDynamicSymbols(const std::string& path);

}  // namespace zevo::testing
