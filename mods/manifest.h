// One installed mod package version as its manifest.toml describes it, and the
// reader of that file: a small line-oriented subset of TOML (package keys, then
// [[table]] rows), checked as a whole after the last line.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"

namespace Velmora {

struct Target {
  std::string game_id;
  std::string rom_sha256;
};

struct Feature {
  std::string id;
  std::string name;
  std::string description;
  std::string group = "General";
  bool default_enabled = false;
  bool presentation_only = false;
  std::vector<std::string> plugins;  // trusted plugin ids this feature switches on
};

struct Choice {
  std::string value;
  std::string label;
};

enum OptionType : i32 { kOptionBoolean = 0, kOptionChoice = 1, kOptionInteger = 2 };

struct Option {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string group;
  i32 type = kOptionBoolean;
  std::string default_value = "false";  // the manifest key `default`
  i64 min = 0;
  i64 max = 1;
  i64 step = 1;
  std::vector<Choice> choices;
};

struct Resource {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string format;
  std::string identity;
  std::string normalized_sha1;
  std::string normalized_sha256;
  std::string shared_key;
  std::string file_patterns;
  std::string file_description;
  i64 size = 0;
  bool required = true;
  std::string sha256;
};

struct BootPoke {
  u32 address;
  u8 value;
};

struct VariantRow {
  std::string feature;
  std::string id;
  std::string display_name;
  std::string module;
  std::string save_namespace;
  std::string selector_group;
  i64 selector_order = 0;
  bool has_selector_wram = false;
  u32 selector_wram_address = 0;
  u8 selector_wram_value = 0;
  std::string source_rom;
  std::string patch;
  std::vector<BootPoke> boot_pokes;
  u32 boot_entry = 0;
};

struct PatchRow {
  std::string feature;
  std::string id;
  std::string file;
  std::string target_sha256;
};

struct Package {
  bool engine_owned = false;
  i32 format_version = 0;
  std::string id;
  std::string version;
  std::string name;
  std::string author;
  std::string description;
  std::string license;
  std::filesystem::path root;
  std::vector<Target> targets;
  std::vector<Feature> features;
  std::vector<Option> options;
  std::vector<Resource> resources;
  std::vector<VariantRow> variants;
  std::vector<PatchRow> patches;
};

// 1..96 of a-z 0-9 . _ -, not starting or ending with '.'.
bool valid_id(std::string_view id);
// Exactly 64 (40) lower-case hex digits.
bool valid_sha256(std::string_view text);
bool valid_sha1(std::string_view text);
// A version becomes a folder name: 1..31 of 0-9 A-Z a-z . + _ -, not "." or "..".
bool valid_version(std::string_view version);
bool resource_is_directory(const Resource& resource);

// Reads and checks the manifest at `path` into `package` (passed in its default
// state). On failure returns false with one message in `error`, and the
// number of the line at fault in `error_line` (0 when the fault is not on one
// line, such as a field missing from the whole file).
bool read_manifest(const std::filesystem::path& path, Package& package, std::string* error = nullptr,
                   int* error_line = nullptr);
// The same over the file's text.
bool parse_manifest_text(std::string_view text, Package& package, std::string* error = nullptr,
                         int* error_line = nullptr);

// Whether `value` is acceptable for the option; the message names the option's label.
bool validate_option_value(const Option& option, const std::string& value, std::string* error = nullptr);

// Value and line readers shared with the selection state file.
std::string_view trim(std::string_view text);
std::string_view strip_comment(std::string_view line);
bool parse_string(std::string_view text, std::string& out);
bool parse_bool(std::string_view text, bool& out);
bool parse_int(std::string_view text, i64& out);
bool parse_hex_u32(std::string_view text, u32& out);
bool parse_wram_predicate(std::string_view text, u32& address, u8& value);
bool parse_boot_pokes(std::string_view text, std::vector<BootPoke>& out);

}  // namespace Velmora
