/*
 * Loads the whole file into memory and walks from the ELF header to the section table, then
 * through each dynamic symbol table and the string table it links to. Headers and symbols are
 * copied out through readAt, which refuses reads past the end.
 */
#include "testing/dynamic_symbols.h"

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "testing/files.h"

namespace zevo::testing {
namespace {

template <class T>
bool readAt(const std::string& image, uint64_t offset, T* out) {
  // Comparing the remainder avoids offset + sizeof(T), which could wrap for a huge offset. With
  // 100 bytes, offset 90 and a 24-byte symbol, 10 < 24 refuses the read.
  if (offset > image.size() || image.size() - offset < sizeof(T)) return false;
  std::memcpy(out, image.data() + offset, sizeof(T));
  return true;
}

}  // namespace

std::set<std::string> definedDynamicSymbols(const std::string& path) {
  std::string image = readFile(path);
  Elf64_Ehdr header{};
  if (!readAt(image, 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64)
    return {"!not an ELF64 file"};
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  for (size_t i = 0; i < sections.size(); ++i)
    if (!readAt(image, header.e_shoff + i * sizeof(Elf64_Shdr), &sections[i])) return {"!cut section table"};
  std::set<std::string> names;
  bool found = false;
  for (const Elf64_Shdr& table : sections) {
    if (table.sh_type != SHT_DYNSYM) continue;
    found = true;
    if (table.sh_link >= sections.size()) return {"!bad string table"};
    const Elf64_Shdr& strings = sections[table.sh_link];
    // Starts at the second entry, since ELF reserves the first as a null symbol.
    for (uint64_t at = sizeof(Elf64_Sym); at + sizeof(Elf64_Sym) <= table.sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol{};
      if (!readAt(image, table.sh_offset + at, &symbol) || symbol.st_name >= strings.sh_size)
        return {"!cut symbol table"};
      if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_BIND(symbol.st_info) == STB_LOCAL) continue;
      names.insert(image.c_str() + strings.sh_offset + symbol.st_name);
    }
  }
  if (!found) return {"!no dynamic symbol table"};
  return names;
}

}  // namespace zevo::testing
