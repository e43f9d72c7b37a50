// The registry of environment switches against the README's table of them and
// against the source tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/env_switch.h"

namespace fs = std::filesystem;

namespace {

// Both the README and the source files are found from this folder when the tests run, so the tree
// must still be there then and not only at build time.
const fs::path kRoot = VELMORA_SOURCE_DIR;

// A path that can't be opened gives an empty string rather than an error. Callers rely on that: a
// missing README ends in the empty-table assertion, and a missing reader file fails as one that
// does not name its switch.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Strips spaces only, not tabs. A string of nothing but spaces becomes empty: the first erase
// removes it all, then npos + 1 wraps to 0 and the second erase has nothing left to cut.
std::string trim(std::string s) {
  s.erase(0, s.find_first_not_of(' '));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::string without_backticks(std::string s) {
  std::erase(s, '`');
  return s;
}

const char* effect_word(EnvSwitchEffect e) { return e == kEnvSwitchBehaviour ? "behaviour" : "diagnostic"; }

// The rows of the table under "### Environment switches": name, kind, read by, what.
std::vector<std::vector<std::string>> readme_rows() {
  std::istringstream readme(read_file(kRoot / "README.md"));
  std::vector<std::vector<std::string>> rows;
  bool inside = false;
  for (std::string line; std::getline(readme, line);) {
    // Each line starting with "#" decides anew, so the next heading of any level closes the
    // section. The match is exact, and a trailing blank after the title would hide the whole
    // table.
    if (line.rfind("#", 0) == 0) inside = line == "### Environment switches";
    // The column titles and the dashes under them have no backtick after the bar, so only rows
    // that name a switch pass.
    if (!inside || line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    // Dropping the leading bar makes cell 0 the name. The closing bar adds no cell, because
    // getline fails once nothing follows it; "| `A` | b | c | d |" gives four.
    std::stringstream parts(line.substr(1));
    for (std::string cell; std::getline(parts, cell, '|');) cells.push_back(without_backticks(trim(cell)));
    rows.push_back(cells);
  }
  return rows;
}

}  // namespace

TEST(EnvSwitchRegistry, TheReadmeTableListsExactlyTheRegistry) {
  std::map<std::string, std::vector<std::string>> readme;
  for (const std::vector<std::string>& row : readme_rows()) {
    EXPECT_TRUE(readme.emplace(row[0], row).second) << row[0] << " is in the README twice";
  }
  ASSERT_FALSE(readme.empty()) << "README.md has no table under \"### Environment switches\"";
  for (const EnvSwitchInfo& s : kEnvSwitches) {
    auto row = readme.find(s.name);
    if (row == readme.end()) {
      ADD_FAILURE() << s.name << " is in the registry but not in the README";
      continue;
    }
    // Vector equality compares the number of cells too, so a bar inside a README cell fails here.
    // Backticks were stripped from the README side, so the registry's strings must hold none.
    std::vector<std::string> want = {s.name, effect_word(s.effect), s.readers, s.what};
    EXPECT_EQ(row->second, want) << "the README's row differs from the registry's " << s.name;
    // Matched rows are removed so that what remains after the loop is unknown to the registry.
    readme.erase(row);
  }
  for (const auto& [name, row] : readme) ADD_FAILURE() << name << " is in the README but not in the registry";
}

TEST(EnvSwitchRegistry, EachSwitchIsListedOnceAndReadWhereItSays) {
  std::set<std::string> names;
  for (const EnvSwitchInfo& s : kEnvSwitches) {
    SCOPED_TRACE(s.name);
    EXPECT_TRUE(names.insert(s.name).second) << "listed twice";
    EXPECT_TRUE(s.what[0]);
    std::string name = s.name;
    // The host's lookups name a switch without its "VELMORA_".
    std::string host_name = name.rfind("VELMORA_", 0) == 0 ? name.substr(8) : name;
    std::stringstream readers(s.readers);
    int count = 0;
    for (std::string reader; std::getline(readers, reader, ',');) {
      reader = trim(reader);
      std::string text = read_file(kRoot / reader);
      // The quotes are part of the search, so a longer name that merely begins with this one does
      // not count.
      bool named = text.find('"' + name + '"') != std::string::npos ||
                   (reader.rfind("host/", 0) == 0 && text.find('"' + host_name + '"') != std::string::npos);
      EXPECT_TRUE(named) << reader << " does not name it";
      count++;
    }
    EXPECT_GT(count, 0);
  }
}

// Only base/env_switch.cpp reads the environment; the platform layer, below
// it, reads the system's variables itself, by a registered name.
TEST(EnvSwitchRegistry, NoProductSourceReadsTheEnvironmentAroundIt) {
  // Group 2 holds the opening quote and group 3 the name. A call such as getenv(name) also
  // matches, but with an empty group 2, and so counts as not literal.
  const std::regex read(R"(\b(secure_)?getenv\s*\(\s*("?)([A-Za-z0-9_]*))");
  for (const char* folder : {"app", "base", "bindings", "codegen", "content", "game", "host", "launcher", "mods",
                             "platform", "recomp", "runtime", "tools"}) {
    if (!fs::exists(kRoot / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(kRoot / folder)) {
      std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h" && ext != ".c") continue;
      std::string rel = fs::relative(entry.path(), kRoot).generic_string();
      if (rel == "base/env_switch.cpp") continue;
      std::istringstream text(read_file(entry.path()));
      int number = 0;
      for (std::string line; std::getline(text, line);) {
        number++;
        if (line.find("//") != std::string::npos && line.find("//") < line.find("getenv")) continue;
        for (std::sregex_iterator m(line.begin(), line.end(), read), end; m != end; ++m) {
          std::string where = rel + ":" + std::to_string(number);
          bool literal = (*m)[2].length() > 0;
          bool registered = false;
          for (const EnvSwitchInfo& s : kEnvSwitches) registered |= literal && (*m)[3].str() == s.name;
          // Both conditions are needed: the file lies under platform/, and the name is a literal
          // found in the registry. A variable passed as the name fails even there.
          EXPECT_TRUE(rel.rfind("platform/", 0) == 0 && registered)
              << where << " reads the environment; read switches through base/env_switch.h";
        }
      }
    }
  }
}
