// What the built VWebcamPlugin.so puts into the VM's global namespace: exactly the
// functions plugin_api.h declares (entry points, primitives, plain C functions),
// read from the module's dynamic symbol table.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace {

std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

template <class T>
bool readAt(const std::string& image, uint64_t offset, T* out) {
  if (offset > image.size() || image.size() - offset < sizeof(T)) return false;
  std::memcpy(out, image.data() + offset, sizeof(T));
  return true;
}

// The names the module defines in its dynamic symbol table (what `nm -D
// --defined-only` lists); an entry "!..." when the file cannot be read as ELF64.
std::set<std::string> definedDynamicSymbols(const char* path) {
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
    for (uint64_t at = sizeof(Elf64_Sym); at + sizeof(Elf64_Sym) <= table.sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol{};
      if (!readAt(image, table.sh_offset + at, &symbol) || symbol.st_name >= strings.sh_size)
        return {"!cut symbol table"};
      if (symbol.st_shndx == SHN_UNDEF) continue;
      names.insert(image.c_str() + strings.sh_offset + symbol.st_name);
    }
  }
  if (!found) return {"!no dynamic symbol table"};
  return names;
}

// Every function plugin_api.h declares for export: the name before the first "("
// of each line that begins with "VWEBCAM_EXPORT ".
std::set<std::string> declaredExports(const char* header) {
  std::ifstream in(header);
  std::set<std::string> names;
  const std::string mark = "VWEBCAM_EXPORT ";
  for (std::string line; std::getline(in, line);) {
    size_t paren = line.find('(');
    if (line.compare(0, mark.size(), mark) != 0 || paren == std::string::npos) continue;
    size_t start = paren;
    while (start > 0 && (std::isalnum(static_cast<unsigned char>(line[start - 1])) || line[start - 1] == '_')) --start;
    if (start < paren) names.insert(line.substr(start, paren - start));
  }
  return names;
}

TEST(PluginExports, OnlyTheDeclaredFunctionsLeaveTheModule) {
  std::set<std::string> declared = declaredExports(VWEBCAM_PLUGIN_API_HEADER);
  for (const char* entry : {"getModuleName", "setInterpreter", "initialiseModule", "shutdownModule",
                            "primitiveGetNumCamDevices", "primitiveUtilReadIntoBitmap", "vTime", "vLogPrintf"})
    ASSERT_EQ(declared.count(entry), 1u) << entry << " not found in plugin_api.h";
  std::set<std::string> exported = definedDynamicSymbols(VWEBCAM_PLUGIN_PATH);
  std::vector<std::string> extra, missing;
  for (const std::string& name : exported)
    if (!declared.count(name)) extra.push_back(name);
  for (const std::string& name : declared)
    if (!exported.count(name)) missing.push_back(name);
  EXPECT_TRUE(extra.empty()) << extra.size() << " undeclared exports, the first: " << extra.front();
  EXPECT_TRUE(missing.empty()) << missing.size() << " declared functions not exported, the first: "
                               << missing.front();
  EXPECT_EQ(exported.size(), declared.size());
}

}  // namespace
