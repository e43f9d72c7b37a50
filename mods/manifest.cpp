/*
 * Turns the text of a package manifest into a Package, or refuses it with a message.
 * parse_manifest_text cuts the text into lines and hands each to a Reader, where a section header
 * appends an empty row and the key lines after it fill that row. When the last line is read,
 * check_package tests the rows against each other and fills in defaults, so most references may
 * point to rows further down; a plugin's feature must already stand above it. An unknown section
 * or key refuses the whole manifest. On failure the Package may be left half filled, so callers
 * must go by the returned result.
 */
#include "mods/manifest.h"
#include "base/ini_text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <sstream>
#include <utility>

namespace Velmora {

namespace {

// The set that isspace knows in the C locale, but independent of the locale and defined for
// negative char values, which UTF-8 bytes can be.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
// Capital digits are refused, so a digest has just one spelling and can be compared as text.
bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool lower_hex_of_length(std::string_view text, size_t length) {
  if (text.size() != length) return false;
  for (char c : text)
    if (!is_lower_hex(c)) return false;
  return true;
}

// Raw control bytes (other than tab) inside a quoted value: a NUL or an escape
// sequence of a terminal has no place in a manifest text.
bool has_control_bytes(std::string_view text) {
  for (char ch : text) {
    unsigned char c = (unsigned char)ch;
    if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
  }
  return false;
}

// The check runs on the raw text, before escapes are resolved: a written \n is accepted and
// becomes a line break, while a raw control byte is refused. Trimming first keeps white space
// around the quotes out of the check.
bool manifest_string(std::string_view text, std::string& out) {
  return !has_control_bytes(trim(text)) && parse_string(text, out);
}

// The section the following key lines belong to. kTop holds until the first header and cannot be
// returned to.
enum class Table { kTop, kTarget, kFeature, kOption, kChoice, kPlugin, kResource, kVariant, kPatch };

// Holds the place in the manifest between lines. Most sections write straight into the last row of
// their vector in pkg; a plugin has no row of its own and waits in plugin_id and plugin_feature
// until its section ends.
struct Reader {
  Package& pkg;
  Table table = Table::kTop;
  bool plugin_open = false;
  std::string plugin_id;
  std::string plugin_feature;

  // Adds the finished plugin section to its feature. It has to run at the next header and once
  // more after the last line, or the last plugin would be lost. A section in which neither key was
  // given is ignored.
  bool close_plugin(std::string* error) {
    if (!plugin_open) return true;
    plugin_open = false;
    if (plugin_id.empty() && plugin_feature.empty()) return true;
    // Only features read so far are searched, so a [[plugin]] that stands above its [[feature]] is
    // refused.
    for (Feature& f : pkg.features) {
      if (f.id != plugin_feature) continue;
      if (!valid_id(plugin_id)) break;
      f.plugins.push_back(plugin_id);
      plugin_id.clear();
      plugin_feature.clear();
      return true;
    }
    if (error) *error = "plugin has an invalid feature or id";
    return false;
  }

  bool header(const std::string& name, std::string* error) {
    // Comes first because a new [[plugin]] section clears the pending fields below.
    if (!close_plugin(error)) return false;
    if (name == "target") {
      pkg.targets.emplace_back();
      table = Table::kTarget;
    } else if (name == "feature") {
      pkg.features.emplace_back();
      table = Table::kFeature;
    } else if (name == "option") {
      pkg.options.emplace_back();
      table = Table::kOption;
    } else if (name == "option.choice") {
      // A choice belongs to the latest option, even if other sections stand between them. Without
      // an option, back() would be called on an empty vector.
      if (pkg.options.empty()) {
        if (error) *error = "option.choice appears before option";
        return false;
      }
      pkg.options.back().choices.emplace_back();
      table = Table::kChoice;
    } else if (name == "plugin") {
      plugin_open = true;
      plugin_id.clear();
      plugin_feature.clear();
      table = Table::kPlugin;
    } else if (name == "resource" || name == "external_rom") {
      // Both names give the same kind of row; the name used is not kept.
      pkg.resources.emplace_back();
      table = Table::kResource;
    } else if (name == "variant") {
      pkg.variants.emplace_back();
      table = Table::kVariant;
    } else if (name == "patch") {
      pkg.patches.emplace_back();
      table = Table::kPatch;
    } else {
      if (error) *error = "unsupported manifest section [[" + name + "]]";
      return false;
    }
    return true;
  }

  // Serves only the lines above the first section. A key given twice keeps its last value, as in
  // the sections.
  bool top_key(std::string_view key, std::string_view value) {
    if (key == "id") return manifest_string(value, pkg.id);
    if (key == "name") return manifest_string(value, pkg.name);
    if (key == "version") return manifest_string(value, pkg.version);
    if (key == "author") return manifest_string(value, pkg.author);
    if (key == "description") return manifest_string(value, pkg.description);
    if (key == "license") return manifest_string(value, pkg.license);
    if (key == "format_version") {
      i64 v = 0;
      // Only format 1 is read; a manifest of another format is refused at this line, before its
      // other fields can be misread.
      if (!parse_int(value, v) || v != 1) return false;
      pkg.format_version = 1;
      return true;
    }
    std::string text;
    // The text is tested and not stored: "declarative" is the one resolver accepted.
    if (key == "resolver") return manifest_string(value, text) && text == "declarative";
    // Must be a well-formed text, but its content is not kept.
    if (key == "save_compatibility") return manifest_string(value, text);
    return false;
  }

  // back() is valid here because the table becomes kTarget only after header() has appended a row.
  // The other section readers rely on the same order.
  bool target_key(std::string_view key, std::string_view value) {
    Target& t = pkg.targets.back();
    if (key == "game_id") return manifest_string(value, t.game_id);
    if (key == "rom_sha256") return manifest_string(value, t.rom_sha256);
    return false;
  }

  bool feature_key(std::string_view key, std::string_view value) {
    Feature& f = pkg.features.back();
    if (key == "id") return manifest_string(value, f.id);
    if (key == "name") return manifest_string(value, f.name);
    if (key == "description") return manifest_string(value, f.description);
    if (key == "group") return manifest_string(value, f.group);
    if (key == "default_enabled") return parse_bool(value, f.default_enabled);
    if (key == "presentation_only") return parse_bool(value, f.presentation_only);
    return false;
  }

  bool option_key(std::string_view key, std::string_view value) {
    Option& o = pkg.options.back();
    if (key == "feature") return manifest_string(value, o.feature);
    if (key == "id") return manifest_string(value, o.id);
    if (key == "label") return manifest_string(value, o.label);
    if (key == "description") return manifest_string(value, o.description);
    if (key == "group") return manifest_string(value, o.group);
    if (key == "type") {
      std::string text;
      if (!manifest_string(value, text)) return false;
      // Three types can be declared; a free-text option has no spelling in a manifest.
      if (text == "boolean") o.type = kOptionBoolean;
      else if (text == "choice") o.type = kOptionChoice;
      else if (text == "integer") o.type = kOptionInteger;
      else return false;
      return true;
    }
    // Accepts a quoted text, a bare true or false, or a bare integer, and keeps each as text,
    // since option values are texts throughout. An integer is written out anew, so 007 is kept as
    // "7". The option's type may follow on a later line, so whether the default suits it is left
    // to check_package.
    if (key == "default") {
      std::string_view t = trim(value);
      if (!t.empty() && t.front() == '"') return manifest_string(t, o.default_value);
      bool b = false;
      if (parse_bool(t, b)) {
        o.default_value = b ? "true" : "false";
        return true;
      }
      i64 n = 0;
      if (!parse_int(t, n)) return false;
      o.default_value = std::to_string(n);
      return true;
    }
    if (key == "min") return parse_int(value, o.min);
    if (key == "max") return parse_int(value, o.max);
    if (key == "step") return parse_int(value, o.step);
    return false;
  }

  // Reached only after an [[option.choice]] header, so both vectors have a last element. An option
  // header in between would have changed the table.
  bool choice_key(std::string_view key, std::string_view value) {
    Choice& c = pkg.options.back().choices.back();
    if (key == "value") return manifest_string(value, c.value);
    if (key == "label") return manifest_string(value, c.label);
    return false;
  }

  bool plugin_key(std::string_view key, std::string_view value) {
    if (key == "id") return manifest_string(value, plugin_id);
    if (key == "feature") return manifest_string(value, plugin_feature);
    return false;
  }

  // The text fields are matched through a list of names and targets. A new text key needs just one
  // more pair; keys of other types are handled after the loop.
  bool resource_key(std::string_view key, std::string_view value) {
    Resource& r = pkg.resources.back();
    std::pair<const char*, std::string*> texts[] = {
        {"feature", &r.feature},
        {"id", &r.id},
        {"label", &r.label},
        {"description", &r.description},
        {"format", &r.format},
        {"identity", &r.identity},
        {"normalized_sha1", &r.normalized_sha1},
        {"normalized_sha256", &r.normalized_sha256},
        {"sha256", &r.sha256},
        {"shared_key", &r.shared_key},
        {"file_patterns", &r.file_patterns},
        {"file_description", &r.file_description},
    };
    for (auto& [name, field] : texts)
      if (key == name) return manifest_string(value, *field);
    if (key == "size") {
      i64 n = 0;
      // Zero is refused along with negative numbers, so a stored size is always a real byte count.
      if (!parse_int(value, n) || n <= 0) return false;
      r.size = n;
      return true;
    }
    if (key == "required") return parse_bool(value, r.required);
    return false;
  }

  bool variant_key(std::string_view key, std::string_view value) {
    VariantRow& v = pkg.variants.back();
    std::pair<const char*, std::string*> texts[] = {
        {"feature", &v.feature},
        {"id", &v.id},
        {"display_name", &v.display_name},
        {"module", &v.module},
        {"save_namespace", &v.save_namespace},
        {"selector_group", &v.selector_group},
        {"source_rom", &v.source_rom},
        {"patch", &v.patch},
    };
    for (auto& [name, field] : texts)
      if (key == name) return manifest_string(value, *field);
    if (key == "selector_order") return parse_int(value, v.selector_order);
    std::string text;
    if (key == "selector_wram") {
      // The address and the value are one text, such as "0x1F=3". The flag is set only when both
      // were read, so a set flag means that both fields hold data.
      if (!manifest_string(value, text) || !parse_wram_predicate(text, v.selector_wram_address, v.selector_wram_value))
        return false;
      v.has_selector_wram = true;
      return true;
    }
    if (key == "boot_pokes") return manifest_string(value, text) && parse_boot_pokes(text, v.boot_pokes);
    if (key == "boot_entry") {
      u32 entry = 0;
      // The limit keeps the entry within 24 bits, the width of the SNES address bus.
      if (!parse_hex_u32(value, entry) || entry > 0xFFFFFF) return false;
      v.boot_entry = entry;
      return true;
    }
    return false;
  }

  bool patch_key(std::string_view key, std::string_view value) {
    PatchRow& p = pkg.patches.back();
    if (key == "feature") return manifest_string(value, p.feature);
    if (key == "id") return manifest_string(value, p.id);
    if (key == "file") return manifest_string(value, p.file);
    if (key == "target_sha256") return manifest_string(value, p.target_sha256);
    return false;
  }

  // Sends a key line to the reader of the current section, so the same key, such as id, fills a
  // different field in each. A false answer makes parse_manifest_text refuse the manifest and name
  // the field.
  bool key(std::string_view key, std::string_view value) {
    switch (table) {
      case Table::kTop: return top_key(key, value);
      case Table::kTarget: return target_key(key, value);
      case Table::kFeature: return feature_key(key, value);
      case Table::kOption: return option_key(key, value);
      case Table::kChoice: return choice_key(key, value);
      case Table::kPlugin: return plugin_key(key, value);
      case Table::kResource: return resource_key(key, value);
      case Table::kVariant: return variant_key(key, value);
      case Table::kPatch: return patch_key(key, value);
    }
    return false;
  }
};

// Returns false so that callers can report and leave in one statement. The error pointer may be
// null when a caller wants only the result.
bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

bool has_feature(const Package& pkg, const std::string& id) {
  for (const Feature& f : pkg.features)
    if (f.id == id) return true;
  return false;
}

// Runs once all rows are read, so options, resources, patches and variants may stand above the
// feature they name. The first broken rule ends the check. The package is not const because
// missing patterns, descriptions and variant names are filled in on the way.
bool check_package(Package& pkg, std::string* error) {
  if (pkg.format_version != 1 || !valid_id(pkg.id) || pkg.version.empty() || !valid_version(pkg.version) ||
      pkg.name.empty() || pkg.targets.empty() || pkg.features.empty())
    return fail(error, "manifest is missing required package fields");

  for (const Target& t : pkg.targets)
    if (t.game_id.empty() || !valid_sha256(t.rom_sha256)) return fail(error, "manifest has an invalid target");

  std::set<std::string> feature_ids;
  for (const Feature& f : pkg.features)
    if (!valid_id(f.id) || f.name.empty() || !feature_ids.insert(f.id).second)
      return fail(error, "manifest has an invalid or duplicate feature");

  // Keyed by feature and id together: two features may each have an option "scale", but one
  // feature may not have it twice. Resources and patches follow the same rule.
  std::set<std::pair<std::string, std::string>> option_keys;
  for (const Option& o : pkg.options) {
    if (!has_feature(pkg, o.feature) || !valid_id(o.id) || o.label.empty() ||
        !option_keys.insert({o.feature, o.id}).second)
      return fail(error, "manifest has an invalid option");
    std::string message;
    // The default goes through the same check as a value set in the launcher. A choice option must
    // therefore default to one of its own choices, and an integer to a number on its grid.
    if (!validate_option_value(o, o.default_value, &message))
      return fail(error, message.empty() ? "manifest has an invalid option" : message);
    if (o.type == kOptionChoice) {
      bool good = !o.choices.empty();
      // The default has matched one choice by now; this looks at the others too, so no choice is
      // left without a value or label.
      for (const Choice& c : o.choices)
        if (c.value.empty() || c.label.empty()) good = false;
      if (!good) return fail(error, "choice option has no valid choices");
    }
  }

  std::set<std::pair<std::string, std::string>> resource_keys;
  // The digests are optional: an empty one is accepted, and one that is given must be well formed.
  for (Resource& r : pkg.resources) {
    if ((!r.shared_key.empty() && !valid_id(r.shared_key)) ||
        (!r.normalized_sha256.empty() && !valid_sha256(r.normalized_sha256)))
      return fail(error, "manifest has an invalid shared resource key or sha256");
    if (!has_feature(pkg, r.feature) || !valid_id(r.id) || r.label.empty() ||
        !resource_keys.insert({r.feature, r.id}).second)
      return fail(error, "manifest has an invalid resource");
    if (!r.normalized_sha1.empty() && !valid_sha1(r.normalized_sha1))
      return fail(error, "manifest has an invalid resource sha1");
    if (!r.sha256.empty() && !valid_sha256(r.sha256)) return fail(error, "manifest has an invalid resource sha256");
    // Runs before the general defaults, which then find these fields filled. The other way round,
    // "*" would take the place of the ROM patterns. Values from the manifest are kept in either
    // case.
    if (r.format == "n64") {
      if (r.file_patterns.empty()) r.file_patterns = "*.z64,*.v64,*.n64";
      if (r.file_description.empty()) r.file_description = "Nintendo 64 ROM";
    }
    // File patterns mean nothing to a folder picker, so folder resources keep theirs as written.
    if (!resource_is_directory(r)) {
      if (r.file_patterns.empty()) r.file_patterns = "*";
      if (r.file_description.empty()) r.file_description = "Owner resource";
    }
  }

  std::set<std::pair<std::string, std::string>> patch_keys;
  for (const PatchRow& p : pkg.patches) {
    // The file has to be a relative path without any step upwards: "../a", "/a", "\a" and "C:/a"
    // are refused. The search finds ".." anywhere, so a name such as "a..b" is refused as well.
    bool bad_file = p.file.empty() || p.file.find("..") != std::string::npos || p.file.front() == '/' ||
                    p.file.front() == '\\' || p.file.find(':') != std::string::npos;
    if (bad_file || !has_feature(pkg, p.feature) || !valid_id(p.id) || !patch_keys.insert({p.feature, p.id}).second)
      return fail(error, "manifest has an invalid patch");
    if (!p.target_sha256.empty() && !valid_sha256(p.target_sha256))
      return fail(error, "manifest has an invalid patch target_sha256");
  }

  // Variant ids are unique across the whole package, not per feature as with options: the same id
  // under two features is refused.
  std::set<std::string> variant_ids;
  for (VariantRow& v : pkg.variants) {
    if (!has_feature(pkg, v.feature) || !valid_id(v.id) || v.module.empty() || !variant_ids.insert(v.id).second)
      return fail(error, "manifest has an invalid or duplicate variant");
    // A variant without a display name or namespace takes its id for them. The id has passed
    // valid_id already, so the namespace check below can fail only on one written in the manifest.
    if (v.display_name.empty()) v.display_name = v.id;
    if (v.save_namespace.empty()) v.save_namespace = v.id;
    // The namespace becomes a folder under the saves folder.
    if (!valid_id(v.save_namespace)) return fail(error, "manifest has an invalid or duplicate variant");
    if (!v.source_rom.empty()) {
      bool found = false;
      for (const Resource& r : pkg.resources)
        if (r.feature == v.feature && r.id == v.source_rom) found = true;
      if (!found)
        return fail(error, "variant '" + v.id + "' names a source_rom that is not an external_rom of its feature");
    }
    // An empty patch means that the variant uses none. A named one is searched by the same rule as
    // source_rom.
    if (!v.patch.empty()) {
      bool found = false;
      for (const PatchRow& p : pkg.patches)
        if (p.feature == v.feature && p.id == v.patch) found = true;
      if (!found) return fail(error, "variant '" + v.id + "' names a patch that is not declared by its feature");
    }
  }
  return true;
}

}  // namespace

// Accepts 1 to 96 characters from lower-case letters, digits, dot, underscore and hyphen, with no
// dot at either end. "velmora.hd-2" passes, while "HD", ".hd" and ".." do not. Save namespaces use
// it too, as they become folder names.
bool valid_id(std::string_view id) {
  if (id.empty() || id.size() > 96 || id.front() == '.' || id.back() == '.') return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')) return false;
  return true;
}

// A SHA-256 is 32 bytes, hence 64 digits; a SHA-1 is 20 bytes, hence 40.
bool valid_sha256(std::string_view text) { return lower_hex_of_length(text, 64); }
bool valid_sha1(std::string_view text) { return lower_hex_of_length(text, 40); }

// Wider than an id, as capitals and plus are allowed: "1.2.0+B3" passes. At most 31 characters fit
// the launcher's char version[32] with its terminator. "." and ".." are refused because a version
// is also used as a folder name.
bool valid_version(std::string_view version) {
  if (version.empty() || version.size() > 31 || version == "." || version == "..") return false;
  for (char c : version)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '+' ||
          c == '_' || c == '-'))
      return false;
  return true;
}

bool resource_is_directory(const Resource& resource) {
  return resource.format == "folder" || resource.format == "directory";
}

// Returns a view into the caller's text, without copying, so that text has to outlive the result.
// Text of white space alone gives an empty view, as the first loop then runs up to e.
std::string_view trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && is_space(text[b])) b++;
  while (e > b && is_space(text[e - 1])) e--;
  return text.substr(b, e - b);
}

// Cuts at the first # outside quotes: from name = "a # b" # note, the part up to the closing quote
// and the space after it remain.
std::string_view strip_comment(std::string_view line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); i++) {
    char c = line[i];
    // Skips the character after a backslash, so that an escaped quote does not end the quoted
    // text. If the backslash is the last character, i passes the end and the loop stops.
    if (quoted && c == '\\') {
      i++;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == '#' && !quoted) {
      return line.substr(0, i);
    }
  }
  return line;
}

// Reads a double-quoted text with the escapes \\, \", \n, \r and \t; any other escape is refused.
// The result is built aside, so out keeps its old value on failure.
bool parse_string(std::string_view text, std::string& out) {
  std::string_view t = trim(text);
  // The length test comes first: a lone quote would count as both the opening and the closing one,
  // and the substr below would wrap round.
  if (t.size() < 2 || t.front() != '"' || t.back() != '"') return false;
  std::string_view inner = t.substr(1, t.size() - 2);
  std::string result;
  result.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); i++) {
    char c = inner[i];
    if (c != '\\') {
      result.push_back(c);
      continue;
    }
    if (++i >= inner.size()) return false;  // the escape would take the closing quote
    switch (inner[i]) {
      case '\\': result.push_back('\\'); break;
      case '"': result.push_back('"'); break;
      case 'n': result.push_back('\n'); break;
      case 'r': result.push_back('\r'); break;
      case 't': result.push_back('\t'); break;
      default: return false;
    }
  }
  out = std::move(result);
  return true;
}

// Only the exact lower-case words count; "True", 1 and quoted words are refused, and out is left
// alone.
bool parse_bool(std::string_view text, bool& out) {
  std::string_view t = trim(text);
  if (t == "true") {
    out = true;
    return true;
  }
  if (t == "false") {
    out = false;
    return true;
  }
  return false;
}

bool parse_int(std::string_view text, i64& out) {
  // strtoll needs a terminated text, which a view into the middle of a line is not, hence the
  // copy.
  std::string t(trim(text));
  if (t.empty()) return false;
  // strtoll sets errno on overflow but never resets it, so an old value would look like a failure.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(t.c_str(), &end, 10);
  // The end pointer has to reach the end of the text, so "12x" is refused instead of being read as
  // 12.
  if (errno != 0 || end != t.c_str() + t.size() || is_space(t.front())) return false;
  out = v;
  return true;
}

// Takes a bare or double-quoted number. The base follows the prefix: "0x1F" and "31" both give 31,
// while "017" is octal and gives 15. A single-quoted text goes to parse_string, which refuses it.
bool parse_hex_u32(std::string_view text, u32& out) {
  std::string_view t = trim(text);
  std::string unquoted;
  if (t.size() >= 2 && (t.front() == '"' || t.front() == '\'')) {
    if (!parse_string(t, unquoted)) return false;
    t = trim(unquoted);
  }
  std::string s(t);
  // A sign would wrap round to a huge address.
  if (s.empty() || s.front() == '-' || s.front() == '+' || is_space(s.front())) return false;
  errno = 0;
  char* end = nullptr;
  // Read into 64 bits, so a number too large for 32 is still seen whole and can be refused:
  // 0xFFFFFFFF passes, 0x100000000 does not.
  unsigned long long v = std::strtoull(s.c_str(), &end, 0);
  if (errno != 0 || end != s.c_str() + s.size() || v > 0xFFFFFFFFull) return false;
  out = (u32)v;
  return true;
}

// Reads "address=value", such as "0x1F3=2". The outputs are written only after both halves have
// passed.
bool parse_wram_predicate(std::string_view text, u32& address, u8& value) {
  size_t eq = text.find('=');
  if (eq == std::string_view::npos) return false;
  u32 a = 0, v = 0;
  if (!parse_hex_u32(text.substr(0, eq), a) || !parse_hex_u32(text.substr(eq + 1), v)) return false;
  // The SNES has 128 KiB of work RAM, 0x20000 bytes, so the address is an offset into it and not a
  // bus address. The value must fit one byte.
  if (a >= 0x20000 || v >= 256) return false;
  address = a;
  value = (u8)v;
  return true;
}

// Reads a comma-separated list: "0x7E0010=1,0x7E0011=2" gives two pokes in that order. Empty items
// are skipped, so a trailing comma does no harm and an empty text gives an empty list. On failure,
// out keeps the items read so far.
bool parse_boot_pokes(std::string_view text, std::vector<BootPoke>& out) {
  out.clear();
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    std::string_view item = trim(text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    // After the last item pos moves past the end, which stops the loop. A text ending in a comma
    // leaves pos at its size, where substr is still allowed and yields one empty item.
    pos = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
    if (item.empty()) continue;
    size_t eq = item.find('=');
    if (eq == std::string_view::npos) return false;
    u32 a = 0, v = 0;
    if (!parse_hex_u32(item.substr(0, eq), a) || !parse_hex_u32(item.substr(eq + 1), v)) return false;
    // Tested before the push, so eight pokes are accepted and a ninth refuses the list. Addresses
    // here span the full 24 bits, unlike the work RAM offsets above.
    if (a >= 0x1000000 || v >= 256 || out.size() >= 8) return false;
    out.push_back({a, (u8)v});
  }
  return true;
}

// The one rule for option values, used for manifest defaults and for launcher edits alike. Its
// messages start with the option's label because they may be shown to the user.
bool validate_option_value(const Option& option, const std::string& value, std::string* error) {
  // Values travel in the mod-set text, where white space separates them.
  bool plain = !has_control_bytes(value);
  for (char c : value)
    if (is_space(c)) plain = false;
  if (option.type == kOptionBoolean) {
    if (value == "true" || value == "false") return true;
    return fail(error, option.label + " must be true or false");
  }
  if (option.type == kOptionChoice) {
    for (const Choice& c : option.choices)
      if (plain && c.value == value) return true;
    return fail(error, option.label + " has an unknown choice");
  }
  i64 v = 0;
  // The order matters: step is tested before the modulo divides by it, and v is known to be at
  // least min before the subtraction. Allowed values count from min: with min 10, max 50 and step
  // 5, 25 passes since 15 % 5 is 0, and 27 fails since 17 % 5 is 2. The unsigned subtraction gives
  // the right distance even where a signed one would overflow, as between the lowest and highest
  // i64.
  if (!plain || !parse_int(value, v) || v < option.min || v > option.max || option.step <= 0 ||
      ((u64)v - (u64)option.min) % (u64)option.step != 0)
    return fail(error, option.label + " is outside its allowed range");
  return true;
}

// Rows are appended to the package, so it should come in empty. error_line counts from 1 for a
// failure found while reading a line; it stays 0 for one found after the last line, which concerns
// the manifest as a whole.
bool parse_manifest_text(std::string_view text, Package& package, std::string* error, int* error_line) {
  Reader reader{package, Table::kTop, false, {}, {}};
  size_t pos = 0;
  int line_number = 0;
  if (error_line) *error_line = 0;
  auto fail_here = [&](std::string message) {
    if (error_line) *error_line = line_number;
    return fail(error, std::move(message));
  };
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view raw = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    line_number++;
    // The comment goes first, so the blanks before it are trimmed as well. Trimming also takes the
    // \r of files with CRLF line ends.
    std::string_view line = trim(strip_comment(raw));
    if (line.empty()) continue;
    // Four characters leave room for both pairs of brackets, so the length taken below cannot wrap
    // round. A line such as [feature] is no header; it goes on as a key line and fails for want of
    // an equals sign.
    if (line.size() >= 4 && line.substr(0, 2) == "[[" && line.substr(line.size() - 2) == "]]") {
      if (!reader.header(std::string(trim(line.substr(2, line.size() - 4))), error)) {
        // For an unfinished plugin this is the line of the header that closed it, not a line of
        // the plugin section.
        if (error_line) *error_line = line_number;
        return false;
      }
      continue;
    }
    // Splits at the first equals sign only, so a value may contain more of them, as selector_wram
    // = "0x10=1" does.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return fail_here("invalid manifest line " + std::to_string(line_number));
    std::string_view key = trim(line.substr(0, eq));
    std::string_view value = trim(line.substr(eq + 1));
    if (!reader.key(key, value))
      return fail_here("invalid or unsupported manifest field '" + std::string(key) + "' on line " +
                       std::to_string(line_number));
  }
  // No header follows the last section, so a plugin standing there is closed here.
  if (!reader.close_plugin(error)) return false;
  return check_package(package, error);
}

bool read_manifest(const std::filesystem::path& path, Package& package, std::string* error, int* error_line) {
  if (error_line) *error_line = 0;
  FileReadOutcome how;
  size_t size = 0;
  u8* bytes = ReadWholeFileWithOutcome(path.string().c_str(), &size, &how);
  if (!bytes || how.error) {
    // An error may come with a buffer or without one; free accepts null, so both cases end here.
    free(bytes);
    const char* refusal = FileReadRefusal(how);
    return fail(error,
                "cannot open manifest: " + path.string() + (refusal ? std::string(" (it ") + refusal + ")" : ""));
  }
  // Built with the size and not as a C string, so a NUL byte in the file does not cut the text
  // short and can be refused by the control byte check. The copy also lets the buffer go before
  // parsing, which has many ways out.
  std::string text((const char*)bytes, size);
  free(bytes);
  return parse_manifest_text(text, package, error, error_line);
}

}  // namespace Velmora
