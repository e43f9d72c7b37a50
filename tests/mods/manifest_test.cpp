/*
 * Checks manifest reading from three sides. Broken fixtures must fail with the exact message
 * listed for them, the valid ones must produce the Package that a golden text describes, and
 * Python's tomllib must find the same header values and row counts in the same files. The
 * remaining tests call the value readers, the option check and the id rule directly on small
 * tables. dump turns a Package into text for the golden comparison, and run_capture starts the
 * Python interpreter and collects what it prints.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>

#include "mods/manifest.h"
#include "mods_test_util.h"
#include "tests/child_limit.h"

extern char** environ;

using namespace Velmora;
using mods_test::fixture;

namespace {

// Rows are written in the order the Package holds them, so the golden comparison pins the order as
// well as the values. Numbers use the stream's default format, which means addresses appear in
// decimal. A field added here changes the golden text too.
std::string dump(const Package& p) {
  std::ostringstream o;
  o << "package id=" << p.id << " version=" << p.version << " format=" << p.format_version << "\n";
  o << "  name=" << p.name << "\n  author=" << p.author << "\n  description=" << p.description
    << "\n  license=" << p.license << "\n";
  for (const Target& t : p.targets) o << "target " << t.game_id << " " << t.rom_sha256 << "\n";
  for (const Feature& f : p.features) {
    o << "feature " << f.id << " name=" << f.name << " group=" << f.group << " default=" << f.default_enabled
      << " presentation=" << f.presentation_only << "\n  description=" << f.description << "\n  plugins=";
    for (const std::string& id : f.plugins) o << id << ";";
    o << "\n";
  }
  for (const Option& op : p.options) {
    o << "option " << op.feature << "/" << op.id << " label=" << op.label << " group=" << op.group
      << " type=" << op.type << " default=" << op.default_value << " min=" << op.min << " max=" << op.max
      << " step=" << op.step << "\n  description=" << op.description << "\n";
    for (const Choice& c : op.choices) o << "  choice " << c.value << " label=" << c.label << "\n";
  }
  for (const Resource& r : p.resources)
    o << "resource " << r.feature << "/" << r.id << " label=" << r.label << " format=" << r.format
      << " identity=" << r.identity << " required=" << r.required << " size=" << r.size
      << "\n  patterns=" << r.file_patterns << " file_description=" << r.file_description
      << "\n  sha1=" << r.normalized_sha1 << " normalized_sha256=" << r.normalized_sha256 << "\n  sha256=" << r.sha256
      << " shared_key=" << r.shared_key << "\n  description=" << r.description << "\n";
  for (const PatchRow& pr : p.patches)
    o << "patch " << pr.feature << "/" << pr.id << " file=" << pr.file << " target=" << pr.target_sha256 << "\n";
  for (const VariantRow& v : p.variants) {
    // The casts to int make the WRAM and poke values print as numbers even if their fields have a
    // character-sized type, which a stream would write as a raw character.
    o << "variant " << v.feature << "/" << v.id << " display=" << v.display_name << " module=" << v.module
      << " saves=" << v.save_namespace << " group=" << v.selector_group << " order=" << v.selector_order
      << "\n  wram=" << v.has_selector_wram << ":" << v.selector_wram_address << "=" << (int)v.selector_wram_value
      << " source=" << v.source_rom << " patch=" << v.patch << " entry=" << v.boot_entry << "\n  pokes=";
    for (const BootPoke& b : v.boot_pokes) o << b.address << "=" << (int)b.value << ";";
    o << "\n";
  }
  return o.str();
}

// Runs a program with an argument vector and returns its standard output; -1 status when it cannot start.
int run_capture(const std::vector<std::string>& args, std::string& out) {
  // fds[0] is the end the parent reads, fds[1] the end that becomes the child's standard output.
  // Standard error is not redirected, so the child's messages go where the test's own do.
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // The vector holds pointers into the strings of args, which outlive the spawn call. The
  // const_cast only satisfies the signature of posix_spawnp, and the closing null marks the end of
  // the list.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The program name is looked up through PATH. Failure comes back as the return value, so rc is
  // tested and not errno.
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end has to go before the read loop. While it stays open the
  // pipe never reports end of file, and the loop would wait forever.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  // Output is drained before the wait below. In the opposite order, a child that prints more than
  // the pipe can hold would block on its write while the parent waits for it to end.
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof(buf))) > 0) out.append(buf, (size_t)n);
  close(fds[0]);
  int status = 0;
  test_child::WaitWithLimit(pid, &status);
  // A child ended by a signal has no exit code, so it gives -1 just like one that never started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(ModManifest, EachBrokenRuleFailsWithItsMessage) {
  struct Case {
    const char* file;
    const char* message;
  } cases[] = {
#include "manifest_error_cases.inc"
  };
  // Collects the file names that have a table row, so the folder loop below can report a fixture
  // that was added without an expected message.
  std::set<std::string> listed;
  for (const Case& c : cases) {
    listed.insert(std::string(c.file) + ".toml");
    Package p;
    std::string error;
    EXPECT_FALSE(read_manifest(fixture("manifests/invalid/" + std::string(c.file) + ".toml"), p, &error)) << c.file;
    EXPECT_EQ(error, c.message) << c.file;
  }
  // Every fixture of the folder is in the table.
  for (const auto& entry : std::filesystem::directory_iterator(fixture("manifests/invalid")))
    EXPECT_TRUE(listed.count(entry.path().filename().string())) << entry.path();

  // A file that does not exist is tested apart from the table because its message contains the
  // full path, which depends on where the fixtures lie.
  Package p;
  std::string error;
  EXPECT_FALSE(read_manifest(fixture("manifests/invalid/none.toml"), p, &error));
  EXPECT_EQ(error, "cannot open manifest: " + fixture("manifests/invalid/none.toml").string());
}

TEST(ModManifest, FullManifestDumpsToGolden) {
  Package p;
  std::string error;
  ASSERT_TRUE(read_manifest(fixture("manifests/valid/full.toml"), p, &error)) << error;
  std::string actual = dump(p);
  EXPECT_EQ(actual, mods_test::read_text(fixture("manifests/full.golden.txt")));
  // On a mismatch the dump is kept under the working directory, where it can be compared with the
  // golden file.
  if (HasFailure()) mods_test::write_text("golden-actual/mods/full.golden.txt", actual);
}

// Both sides print one line with the same fields in the same order, and the lines must be equal.
// Python's print puts single spaces between values and a line feed at the end, which the stream
// below imitates. A new count has to be added to both at the same position.
TEST(ModManifest, ValidFixturesReadTheSameWithPythonTomllib) {
  // Rows of resource and external_rom are added together because the Package keeps both kinds in
  // its one resources list.
  const char* script =
      "import sys, tomllib\n"
      "d = tomllib.load(open(sys.argv[1], 'rb'))\n"
      "n = lambda k: len(d.get(k, []))\n"
      "plugins = sum(1 for p in d.get('plugin', []) if p)\n"
      "print(d['id'], d['version'], d['name'], n('target'), n('feature'), n('option'),\n"
      "      n('resource') + n('external_rom'), n('variant'), n('patch'), plugins,\n"
      "      sum(len(o.get('choice', [])) for o in d.get('option', [])))\n";
  // The import is tried first, so a machine without Python or without the module skips the test
  // and does not fail it.
  std::string probe;
  if (run_capture({"python3", "-c", "import tomllib"}, probe) != 0) GTEST_SKIP() << "python3 with tomllib not found";
  for (const char* name : {"full", "minimal"}) {
    std::filesystem::path path = fixture(std::string("manifests/valid/") + name + ".toml");
    Package p;
    ASSERT_TRUE(read_manifest(path, p)) << name;
    // A Package stores plugin ids inside their feature and choices inside their option, so they
    // are summed over the owners to match the script's totals.
    size_t plugins = 0, choices = 0;
    for (const Feature& f : p.features) plugins += f.plugins.size();
    for (const Option& o : p.options) choices += o.choices.size();
    std::ostringstream ours;
    ours << p.id << " " << p.version << " " << p.name << " " << p.targets.size() << " " << p.features.size() << " "
         << p.options.size() << " " << p.resources.size() << " " << p.variants.size() << " " << p.patches.size()
         << " " << plugins << " " << choices << "\n";
    std::string theirs;
    ASSERT_EQ(run_capture({"python3", "-c", script, path.string()}, theirs), 0) << name;
    EXPECT_EQ(theirs, ours.str()) << name;
  }
}

// Numbers follow C prefixes: 0x8000 is hexadecimal, while 0100000 with its leading zero is octal,
// 8 to the fifth power, or 32768. 0XFFFFFFFF is the largest value that fits and 0x100000000 is one
// too many. Double quotes and blanks inside them are accepted, single quotes are not.
TEST(ModManifest, ValueReaders) {
  struct HexCase {
    const char* text;
    bool ok;
    u32 value;
  } hex[] = {{"0x8000", true, 0x8000}, {"\"32768\"", true, 32768}, {"0100000", true, 32768},
             {"0XFFFFFFFF", true, 0xFFFFFFFF}, {"0x100000000", false, 0}, {"'0x10'", false, 0},
             {"-1", false, 0}, {"12ab", false, 0}, {"", false, 0}, {"\" 0x10 \"", true, 0x10}};
  for (const HexCase& c : hex) {
    u32 v = 0;
    EXPECT_EQ(parse_hex_u32(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }

  // Each line passes through strip_comment, trim and parse_string in turn. A hash inside quotes
  // must survive the first step, even after an escaped quote. The unknown escape \x and a lone
  // quote, which cannot both open and close a string, are refused.
  struct StringCase {
    const char* line;
    bool ok;
    const char* value;
  } strings[] = {{"\"a # b\"  # note", true, "a # b"},
                 {"\"say \\\"#\\\" twice\" # note", true, "say \"#\" twice"},
                 {"\"\"", true, ""},
                 {"\"in\"side\"", true, "in\"side"},
                 {"\"tab\\tnl\\ncr\\rbs\\\\\"", true, "tab\tnl\ncr\rbs\\"},
                 {"\"a\\x\"", false, ""},
                 {"\"", false, ""},
                 {"plain", false, ""}};
  for (const StringCase& c : strings) {
    std::string v;
    EXPECT_EQ(parse_string(trim(strip_comment(c.line)), v), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.line;
    }
  }

  // The same vector is reused on purpose: the empty text must succeed and also clear the two pokes
  // left by the first call. A trailing comma is accepted, and 0x1000000 is refused because it
  // needs more than 24 bits.
  std::vector<BootPoke> pokes;
  EXPECT_TRUE(parse_boot_pokes("0x7E0000=1, 0x7E0001=0x02,", pokes));
  ASSERT_EQ(pokes.size(), 2u);
  EXPECT_EQ(pokes[1].address, 0x7E0001u);
  EXPECT_EQ(pokes[1].value, 2);
  EXPECT_TRUE(parse_boot_pokes("", pokes));
  EXPECT_TRUE(pokes.empty());
  EXPECT_FALSE(parse_boot_pokes("0x1000000=1", pokes));
}

// The integer option allows up to 10 in steps of 3, so 9 passes, while 10 is within the maximum
// but falls between steps and gets the range message. A step of 0 refuses even 0. The boolean
// option sets no type and so depends on that being the default.
TEST(ModManifest, OptionValueCheck) {
  Option integer;
  integer.label = "Speed";
  integer.type = kOptionInteger;
  integer.max = 10;
  integer.step = 3;
  Option boolean;
  boolean.label = "Shiny";
  Option choice;
  choice.label = "Tint";
  choice.type = kOptionChoice;
  choice.choices = {{"dawn", "Dawn"}};
  struct Case {
    const Option* option;
    i64 step;
    const char* value;
    const char* error;  // empty: accepted
  } cases[] = {
      {&integer, 3, "9", ""},
      {&integer, 3, "10", "Speed is outside its allowed range"},
      {&integer, 3, "-3", "Speed is outside its allowed range"},
      {&integer, 3, "3x", "Speed is outside its allowed range"},
      {&integer, 0, "0", "Speed is outside its allowed range"},
      {&boolean, 1, "true", ""},
      {&boolean, 1, "True", "Shiny must be true or false"},
      {&boolean, 1, " false", "Shiny must be true or false"},
      {&choice, 1, "dawn", ""},
      {&choice, 1, "dusk", "Tint has an unknown choice"},
  };
  // Works on a copy, so the step of one row does not leak into the next row that uses the same
  // option.
  for (const Case& c : cases) {
    Option o = *c.option;
    o.step = c.step;
    std::string error;
    EXPECT_EQ(validate_option_value(o, c.value, &error), *c.error == '\0') << c.value;
    EXPECT_EQ(error, c.error) << c.value;
  }
}

TEST(ModManifest, RowsMayPrecedeTheirFeatureAndDefaultsAreStoredAsText) {
  std::string text = mods_test::read_text(fixture("manifests/valid/minimal.toml"));
  // The new rows go in ahead of the feature f they refer to. The default +042 must be stored as
  // 42, so the sign and leading zero are dropped and the zero does not mean octal here. The second
  // option gives no type, and the resource leaves out the fields whose defaults are checked below.
  text.insert(text.find("[[feature]]"),
              "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmax = 100\n"
              "default = +042\n[[option]]\nfeature = \"f\"\nid = \"b\"\nlabel = \"B\"\ndefault = true\n"
              "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n");
  Package p;
  std::string error;
  ASSERT_TRUE(parse_manifest_text(text, p, &error)) << error;
  ASSERT_EQ(p.options.size(), 2u);
  EXPECT_EQ(p.options[0].default_value, "42");
  EXPECT_EQ(p.options[1].default_value, "true");
  ASSERT_EQ(p.resources.size(), 1u);
  EXPECT_TRUE(p.resources[0].required);
  EXPECT_EQ(p.resources[0].file_patterns, "*");
  EXPECT_EQ(p.resources[0].file_description, "Owner resource");

  // Carriage returns before the line feeds are white space.
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  Package q;
  ASSERT_TRUE(parse_manifest_text(crlf, q, &error)) << error;
  EXPECT_EQ(q.options[0].default_value, "42");
  EXPECT_EQ(q.features[0].name, "F");
}

TEST(ModManifest, IdRule) {
  // The longest accepted id has 96 characters. A dot may stand inside an id but not at either end,
  // and capitals and blanks are refused.
  struct Case {
    std::string id;
    bool ok;
  } cases[] = {{"brazenwingvesk.infinite_lives", true}, {"a-b_c.9", true}, {"", false}, {".a", false},
               {"a.", false}, {"Abc", false}, {"a b", false}, {std::string(96, 'x'), true},
               {std::string(97, 'x'), false}};
  for (const Case& c : cases) EXPECT_EQ(valid_id(c.id), c.ok) << c.id;
}
