// What the built VWebcamPlugin.so puts into the VM's global namespace: exactly the
// functions plugin_api.h declares (entry points, primitives, plain C functions),
// read from the module's dynamic symbol table.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <string>

#include "testing/dynamic_symbols.h"

namespace {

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
  std::set<std::string> exported = zevo::testing::definedDynamicSymbols(VWEBCAM_PLUGIN_PATH);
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
