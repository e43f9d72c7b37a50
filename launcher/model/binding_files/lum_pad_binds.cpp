/*
 * Keeps one in-memory store per console layout, with default sources from [mapping] and a record
 * per gamepad GUID, backed by an INI file. Operations on pads get their store through store_for,
 * which loads the file on first use, on a path change or after lum_pad_binds_init; a changed
 * record goes straight out through write_store. A write reads the old file again and merges the
 * held values into it, so lines the store does not understand survive. Loader and writer must cut,
 * trim and lower-case text alike, or they would disagree about which lines belong to the store.
 * The stores are static and have no lock, so calls must not overlap.
 */
#include "launcher/model/binding_files/lum_pad_binds.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "base/ini_text.h"
#include "bindings/pad_names.h"
#include "launcher/model/launcher_ini.h"
#include "launcher/model/launcher_model_internal.h"

namespace {

// The position in this table is the input number callers pass, and kPsxSources is read with the
// same index. A new key needs its source at the same position there and a higher count in
// kPsxPadSpec.
const char* const kPsxKeys[] = {"up",    "down",    "left",    "right",    "triangle", "circle",
                                "cross", "square",  "l1",      "l2",       "r1",       "r2",
                                "l3",    "r3",      "start",   "select",   "ls_up",    "ls_down",
                                "ls_left", "ls_right", "rs_up", "rs_down", "rs_left",  "rs_right"};
// Default source per PSX key, by index: "cross" (12) starts on "a", "ls_up" (16) on "lefty-". A
// stick axis carries its direction as a sign, with minus for up and left.
const char* const kPsxSources[] = {"dpup",      "dpdown",       "dpleft",      "dpright",      "y",       "b",
                                   "a",         "x",            "leftshoulder", "lefttrigger", "rightshoulder",
                                   "righttrigger", "leftstick", "rightstick",  "start",        "back",    "lefty-",
                                   "lefty+",    "leftx-",       "leftx+",      "righty-",      "righty+", "rightx-",
                                   "rightx+"};
// A file in which no line starts with either of these is rewritten by load_store, which adds the
// missing stick keys. The null ends the list for has_prefix.
const char* const kPsxPrefixes[] = {"ls_", "rs_", nullptr};

// This order is the file's and the store's, not the page's: kUiToStore converts, and its numbers
// must change with this table.
const char* const kSnesKeys[] = {"up", "down", "left", "right", "select", "start", "a", "b", "x", "y", "l", "r"};
// SNES and SDL name the face buttons by opposite positions, so "a" starts on SDL "b", "b" on "a",
// "x" on "y" and "y" on "x".
const char* const kSnesSources[] = {"dpup", "dpdown", "dpleft", "dpright", "back", "start",
                                    "b",    "a",      "y",      "x",       "leftshoulder", "rightshoulder"};

// The d-pad directions begin at index 4 here, while "up" is index 0 in the other two layouts;
// heal_cardinals relies on first_cardinal for that start.
const char* const kN64Keys[] = {"a",         "b",        "z",       "start",      "dpad_up",    "dpad_down",
                                "dpad_left", "dpad_right", "l",     "r",          "c_up",       "c_down",
                                "c_left",    "c_right",  "stick_up", "stick_down", "stick_left", "stick_right"};
// The C buttons start on the right stick and the control stick on the left one. "z" uses
// "lefttrigger+" with a sign, as an axis bound through lum_pad_binds_set would be written.
const char* const kN64Sources[] = {"a",       "b",       "lefttrigger+", "start",   "dpup",    "dpdown",
                                   "dpleft",  "dpright", "leftshoulder", "rightshoulder", "righty-", "righty+",
                                   "rightx-", "rightx+", "lefty-",       "lefty+",  "leftx-",  "leftx+"};

// Used when the old file has no lines outside the store's own sections. [controller] is not one of
// those sections, so once written its lines are carried over untouched by later writes.
const char kPsxHeader[] =
    "; Dunmere input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";
const char kSnesHeader[] =
    "; velmora input mapping. A SNES button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n";
// The escaped bytes are a UTF-8 dash. A hex escape runs on over following hex digits, so the space
// after it must stay.
const char kN64Header[] =
    "; quenmarsh input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xe2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n";

// Page input (up, down, left, right, a, b, x, y, l, r, start, select) to SNES
// layout input.
const int kUiToStore[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

// Older button names and the source tokens that replace them. Several names may share a token
// ("l1" and "lb" both give "leftshoulder"); names must be lower case here, because the lookup
// lower-cases its argument first.
const struct {
  const char* name;
  const char* token;
} kLegacyToken[] = {
    {"dpadup", "dpup"}, {"dpaddown", "dpdown"}, {"dpadleft", "dpleft"}, {"dpadright", "dpright"},
    {"a", "a"},         {"b", "b"},             {"x", "x"},             {"y", "y"},
    {"back", "back"},   {"start", "start"},     {"guide", "guide"},     {"l1", "leftshoulder"},
    {"lb", "leftshoulder"}, {"r1", "rightshoulder"}, {"rb", "rightshoulder"}, {"l2", "lefttrigger"},
    {"r2", "righttrigger"}, {"l3", "leftstick"},     {"r3", "rightstick"},
};

// A slot belongs to the layout whose address it holds; a null layout marks it free. Slots are not
// given back, so kLumPadMaxStores must cover the number of layouts used in one run.
LumPadBindStore s_stores[kLumPadMaxStores];

// Taking the destination as an array reference carries its size along, so a cut always matches the
// field being filled; a bare pointer does not compile here.
template <size_t N>
void copy_cut(char (&dst)[N], const char* src) {
  lm_copy(dst, src);
}

// The cast matters: tolower is undefined for negative values other than EOF, which bytes of UTF-8
// text would give where char is signed.
void lower(char* s) {
  for (; *s; s++) *s = (char)tolower((unsigned char)*s);
}

// Loops over inputs use this instead of the raw count, so a layout with more keys than the records
// have room for cannot index past their source arrays.
int input_count(const LumPadSpec* layout) {
  return layout->input_count < kLumPadMaxInputs ? (int)layout->input_count : kLumPadMaxInputs;
}

// A null table entry reads as an empty string, so callers can compare and copy the result without
// a check.
const char* layout_default(const LumPadSpec* layout, int input) {
  const char* s = layout->default_sources[input];
  return s ? s : "";
}

// Column for the "=" signs. The starting width of 11 is the length of "name_custom", which a pad
// section writes beside the input keys; a longer input key widens the column.
int key_width(const LumPadSpec* layout) {
  if (layout->key_column_width > 0) return layout->key_column_width;
  int width = 11;
  for (int i = 0; i < input_count(layout); i++) width = std::max(width, (int)strlen(layout->input_keys[i]));
  return width;
}

// Compares the exact text. The load lower-cases GUIDs, so a caller has to pass lower case to find
// a record that came from the file.
LumPadMap* find_pad(LumPadBindStore* st, const char* guid) {
  for (LumPadMap& p : st->pads)
    if (p.in_use && strcmp(p.guid, guid) == 0) return &p;
  return nullptr;
}

// Takes the first free slot, or returns null when the pads are full. The new record copies the
// store's defaults as they stand now; a later change to st->defaults does not reach it.
LumPadMap* new_pad(LumPadBindStore* st, const char* guid) {
  for (LumPadMap& p : st->pads) {
    if (p.in_use) continue;
    p = LumPadMap{};
    p.in_use = 1;
    p.deadzone = (int32_t)st->layout->default_deadzone;
    copy_cut(p.guid, guid);
    // A pad that comes back after a deletion must leave the deleted list. Compared by the cut copy
    // in the record, since that is the form lum_pad_binds_delete stored.
    st->deleted.erase(std::remove(st->deleted.begin(), st->deleted.end(), std::string(p.guid)), st->deleted.end());
    // An input left empty by [mapping] ("none") falls back to the layout's own source here, so a
    // new pad starts unbound only where both are empty.
    for (int i = 0; i < input_count(st->layout); i++)
      copy_cut(p.sources[i], st->defaults[i][0] ? st->defaults[i] : layout_default(st->layout, i));
    return &p;
  }
  return nullptr;
}

// Whether the file can give the GUID back: as a [gamepads] key ("GUID =
// name") and in a section line ("[mapping.GUID]") it must read as itself.
bool guid_writable(const char* guid) {
  size_t n = strlen(guid);
  // A leading "#" or ";" would read as a comment and "[" as a section. "=" would end the key
  // early, "]" would end the section name, and outer white space would be trimmed away.
  return n > 0 && !strchr("#;[", guid[0]) && !strpbrk(guid, "=]") && !isspace((unsigned char)guid[0]) &&
         !isspace((unsigned char)guid[n - 1]);
}

// The GUID is cut to the record's room first, so that a longer one finds
// the record it made. One the file could not give back makes no record: its
// lines stay in the file as they are.
LumPadMap* find_or_new_pad(LumPadBindStore* st, const char* guid) {
  char cut[sizeof(LumPadMap{}.guid)];
  copy_cut(cut, guid);
  if (!guid_writable(cut)) return nullptr;
  LumPadMap* p = find_pad(st, cut);
  return p ? p : new_pad(st, cut);
}

// The input of a key (lower-cased, cut to 31 characters), or -1.
int input_of_key(const LumPadSpec* layout, const char* key) {
  char k[32];
  copy_cut(k, key);
  lower(k);
  for (int i = 0; i < input_count(layout); i++)
    if (strcmp(k, layout->input_keys[i]) == 0) return i;
  return -1;
}

// The source a value gives: its first listed source (cut to 47 characters,
// trimmed, lower-cased); "none" and "disabled" give none.
std::string first_source(const char* value) {
  char v[kLumPadSourceSize];
  copy_cut(v, value);
  if (char* comma = strchr(v, ',')) *comma = 0;
  char* start = v;
  while (isspace((unsigned char)*start)) start++;
  char* end = start + strlen(start);
  while (end > start && isspace((unsigned char)end[-1])) end--;
  *end = 0;
  lower(start);
  if (strcmp(start, "none") == 0 || strcmp(start, "disabled") == 0) *start = 0;
  return start;
}

// "key = value" of a mapping section into `sources`; only the first source
// of a list is held (the whole list stays in the file).
void parse_mapping_line(const LumPadSpec* layout, const char* key, const char* value,
                        char (*sources)[kLumPadSourceSize]) {
  int input = input_of_key(layout, key);
  if (input >= 0) copy_cut(sources[input], first_source(value).c_str());
}

// Undoes a duplicated d-pad direction ("up" also on "dpdown" while "down"
// still is): such an input goes back to its own default. True when any did.
bool heal_cardinals(const LumPadSpec* layout, char (*sources)[kLumPadSourceSize]) {
  bool changed = false;
  int first = layout->first_cardinal;
  // Limits the range to inputs the layout really has, should the d-pad block reach past the end.
  int last = std::min(first + layout->cardinal_count, input_count(layout));
  for (int i = first; i < last; i++) {
    if (!sources[i][0] || strcmp(sources[i], layout_default(layout, i)) == 0) continue;
    for (int j = first; j < last; j++) {
      if (j == i || strcmp(sources[i], layout_default(layout, j)) != 0 ||
          strcmp(sources[j], layout_default(layout, j)) != 0)
        continue;
      copy_cut(sources[i], layout_default(layout, i));
      changed = true;
      break;
    }
  }
  return changed;
}

// A line of the file as the store reads it: up to a NUL byte and at most
// 255 characters, white space off both ends. The load and the rewrite judge
// every line through this, so that both see the same sections and keys.
std::string line_as_read(const std::string& line) {
  // The limit of 255 counts from the raw start of the line, before trimming, so leading white
  // space uses up part of it.
  size_t n = strnlen(line.c_str(), std::min(line.size(), (size_t)255));
  size_t b = 0;
  while (b < n && isspace((unsigned char)line[b])) b++;
  while (n > b && isspace((unsigned char)line[n - 1])) n--;
  return line.substr(b, n - b);
}

// The section a line read names: true when it starts with "["; the name is
// what follows up to "]" or the end, at most 95 characters, as written.
bool section_header(const std::string& read, std::string* name) {
  if (read.empty() || read[0] != '[') return false;
  *name = read.substr(1, std::min(read.find(']', 1), read.size()) - 1).substr(0, 95);
  return true;
}

std::string lowered(std::string s) {
  for (char& c : s) c = (char)tolower((unsigned char)c);
  return s;
}

// Lines under these sections are collected and rebuilt by write_store; lines under other sections
// are copied through. A bare "mapping." counts as owned too, though the load makes no pad from it.
bool own_section(const std::string& name) {
  std::string lower = lowered(name);
  return lower == "gamepads" || lower == "mapping" || lower.rfind("mapping.", 0) == 0;
}

std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n\v\f");
  return s.substr(b, e - b + 1);
}

// A "key = value" line read (not a comment): its key and value as the load
// takes them. False for a line without "=" and for a comment.
bool key_line(const std::string& read, std::string* key, std::string* value) {
  size_t eq = read.find('=');
  if (read.empty() || read[0] == '#' || read[0] == ';' || eq == std::string::npos) return false;
  *key = trimmed(read.substr(0, eq));
  if (value) *value = trimmed(read.substr(eq + 1));
  return true;
}

// The width only pads, it does not cut: with a width of 9, "name_custom" still comes out whole and
// its "=" just moves right.
std::string formatted_line(const LumPadSpec* layout, const char* key, const char* value) {
  char line[160];
  snprintf(line, sizeof line, "%-*s = %s\n", key_width(layout), key, value);
  return line;
}

// One of the store's sections as the old file has it (every section of the
// same name, in file order, taken as one), blank lines left out.
struct OldSection {
  std::string header;  // the section line as written
  std::string name;    // the name after "mapping." for a pad section
  std::vector<std::string> body;
};

// Whether an old pad section or [gamepads] key names the record: the same
// text, or the text lower-cased as the load made it.
bool names_record(const std::string& name, const LumPadMap& p) {
  return name == p.guid || lowered(name) == p.guid;
}

// The lower-cased comparison catches a section the user wrote in capitals, since the record that
// was deleted had been lower-cased by the load.
bool was_deleted(const LumPadBindStore* st, const std::string& guid) {
  for (const std::string& d : st->deleted)
    if (guid == d || lowered(guid) == d) return true;
  return false;
}

// The body of [mapping] or of a pad's section with the store's values: a
// key line whose first source is still the one held stays as it was (its
// whole list of sources kept); a changed input gets the held source; other
// keys, comments and lines the store does not read stay where they were.
// A pad's "deadzone" and "name_custom" lines are always the held values;
// keys the old body lacks are added (the pad's two first, the inputs last).
std::string mapping_body(const LumPadSpec* layout, const std::vector<std::string>& old,
                         const char (*sources)[kLumPadSourceSize], const LumPadMap* pad) {
  int n = input_count(layout);
  std::vector<int> last(n, -1);  // the line each input was read from (a later line wins)
  bool has_deadzone = false, has_custom = false;
  for (size_t i = 0; i < old.size(); i++) {
    std::string key;
    if (!key_line(line_as_read(old[i]), &key, nullptr)) continue;
    // Same 31-character cut as the loader's lower_key buffer, so that an overlong key is
    // recognised, or not, in both places alike.
    std::string lower_key = lowered(key.substr(0, 31));
    has_deadzone = has_deadzone || lower_key == "deadzone";
    has_custom = has_custom || lower_key == "name_custom";
    int input = input_of_key(layout, key.c_str());
    if (input >= 0) last[input] = (int)i;
  }
  char number[16];
  std::string deadzone, name_custom;
  if (pad) {
    // Clamped again on the way out, so the file holds 0 to 100 whatever the record was given.
    snprintf(number, sizeof number, "%d", lm_clamp(pad->deadzone, 0, 100));
    deadzone = formatted_line(layout, "deadzone", number);
    name_custom = formatted_line(layout, "name_custom", pad->name_custom ? "1" : "0");
  }
  std::string head, body;
  std::vector<bool> written(n, false);
  bool deadzone_written = false, custom_written = false;
  for (size_t i = 0; i < old.size(); i++) {
    const std::string& line = old[i];
    std::string key;
    if (!key_line(line_as_read(line), &key, nullptr)) {
      body += line + "\n";
      continue;
    }
    std::string lower_key = lowered(key.substr(0, 31));
    if (pad && (lower_key == "deadzone" || lower_key == "name_custom")) {
      // The two stay together, deadzone first, where the file has them.
      if (!deadzone_written && (lower_key == "deadzone" || !has_deadzone)) body += deadzone;
      if (!custom_written && (lower_key == "name_custom" || !has_custom)) body += name_custom;
      deadzone_written = deadzone_written || lower_key == "deadzone" || !has_deadzone;
      custom_written = custom_written || lower_key == "name_custom" || !has_custom;
      continue;
    }
    int input = input_of_key(layout, key.c_str());
    if (input < 0) {
      body += line + "\n";
      continue;
    }
    if (written[input]) continue;  // a repeated key: the line read is the one kept
    written[input] = true;
    std::string read_key, value;
    // Example: "a = x" followed later by "a = y, b", with "y" held. The first position gets "a =
    // y, b", built from the later line's value, and the second line is dropped. If "x" were held
    // instead, that position would get "a = x" alone.
    key_line(line_as_read(old[(size_t)last[input]]), &read_key, &value);
    if (first_source(value.c_str()) != sources[input])
      body += formatted_line(layout, layout->input_keys[input], sources[input][0] ? sources[input] : "none");
    else if (last[input] == (int)i)
      body += line + "\n";
    else
      body += formatted_line(layout, layout->input_keys[input], value.c_str());
  }
  // With neither key in the old body there is no place to keep, so both go to the top of the
  // section.
  if (pad && !has_deadzone && !has_custom) head = deadzone + name_custom;
  // Adds the inputs the old body did not mention. An unbound input is written as "none", because a
  // missing key would come back as a default at the next load.
  for (int i = 0; i < n; i++)
    if (!written[i]) body += formatted_line(layout, layout->input_keys[i], sources[i][0] ? sources[i] : "none");
  return head + body + "\n";
}

// Rewrites the file: the lines outside the store's sections as they were (or
// the header), then [gamepads], [mapping] and one [mapping.<GUID>] per pad,
// each keeping what the store does not hold; then the sections of pads the
// store has no room for, as they were.
void write_store(LumPadBindStore* st) {
  const LumPadSpec* layout = st->layout;
  std::string text;
  size_t size = 0;
  char* old = (char*)ReadWholeFile(st->path, &size);
  struct stat sb;
  // lstat looks at the link itself, so a symbolic link whose target is missing also counts as
  // there and is not replaced by a plain file.
  if (!old && lstat(st->path, &sb) == 0) return;  // there but unreadable: never replace it
  OldSection gamepads, mapping;
  std::vector<OldSection> pad_sections;
  if (old) {
    // Points at the section being collected, or is null for outside text. It may point into
    // pad_sections, which can move when it grows; that is harmless because growth happens only at
    // a section line, where the pointer is set anew.
    OldSection* own = nullptr;
    size_t pos = 0;
    while (pos < size) {
      const char* nl = (const char*)memchr(old + pos, '\n', size - pos);
      size_t end = nl ? (size_t)(nl - old) : size;
      std::string line(old + pos, end - pos);
      pos = end + 1;
      // Carriage returns are dropped, so a file with Windows line ends comes out with plain
      // newlines.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Empty lines are dropped too; mapping_body and the sections below add their own blank line
      // at the end. Without this, blank lines would pile up with each write.
      if (line.empty()) continue;
      const std::string read = line_as_read(line);
      std::string name;
      if (section_header(read, &name)) {
        own = nullptr;
        if (own_section(name)) {
          std::string lower = lowered(name);
          if (lower == "gamepads") {
            own = &gamepads;
          } else if (lower == "mapping") {
            own = &mapping;
          } else {
            // The pad as the load keys it: the GUID cut to the record's room.
            std::string guid = name.substr(8, sizeof(LumPadMap{}.guid) - 1);
            for (OldSection& o : pad_sections)
              if (o.name == guid) own = &o;
            if (!own) {
              pad_sections.push_back(OldSection{line, guid, {}});
              own = &pad_sections.back();
            }
          }
          continue;
        }
      }
      if (own) {
        if (!read.empty()) own->body.push_back(line);
      } else {
        text += line + "\n";
      }
    }
    free(old);
  }
  // Any outside line, even a single comment, keeps the header from being added, so it does not
  // appear again on later writes.
  if (text.empty()) text = layout->header ? layout->header : "";

  // [gamepads]: each held pad's name where the file had it, then the new ones.
  std::string names;
  bool named[kLumPadMaxPads] = {};
  for (const std::string& line : gamepads.body) {
    std::string key;
    if (!key_line(line_as_read(line), &key, nullptr)) {
      names += line + "\n";
      continue;
    }
    // Cut to the room of the record's GUID, as the load does, or an overlong key would not match
    // the pad it created.
    key = key.substr(0, sizeof(LumPadMap{}.guid) - 1);
    int held = -1;
    for (int i = 0; i < kLumPadMaxPads && held < 0; i++)
      if (st->pads[i].in_use && names_record(key, st->pads[i])) held = i;
    if (held >= 0) {
      const LumPadMap& pad = st->pads[held];
      // The first line for a held pad gives the place and further ones are dropped. The name comes
      // from the record, so a rename shows up at the old position.
      if (!named[held] && pad.name[0]) names += std::string(pad.guid) + " = " + pad.name + "\n";
      named[held] = true;
    } else if (!was_deleted(st, key)) {
      names += line + "\n";
    }
  }
  // Pads named since the last write are appended. A pad without a name gets no line here but still
  // has its mapping section below.
  for (int i = 0; i < kLumPadMaxPads; i++) {
    const LumPadMap& pad = st->pads[i];
    if (pad.in_use && pad.name[0] && !named[i]) names += std::string(pad.guid) + " = " + pad.name + "\n";
  }
  if (!names.empty()) text += "[gamepads]\n" + names + "\n";

  // Written even if the file had no [mapping] before, so the defaults are in the file for the user
  // to edit.
  text += "[mapping]\n" + mapping_body(layout, mapping.body, st->defaults, nullptr);

  // Marks old sections already merged into a pad. What is left unmarked is copied back at the end,
  // unless its pad was deleted.
  std::vector<bool> taken(pad_sections.size(), false);
  for (const LumPadMap& pad : st->pads) {
    if (!pad.in_use) continue;
    std::vector<std::string> body;
    // Sections spelled exactly like the GUID go first, then those that match only in lower case.
    // Joining them leaves one section per pad, in which mapping_body removes repeated keys.
    for (size_t k = 0; k < pad_sections.size(); k++) {
      if (taken[k] || pad_sections[k].name != pad.guid) continue;
      taken[k] = true;
      body.insert(body.end(), pad_sections[k].body.begin(), pad_sections[k].body.end());
    }
    for (size_t k = 0; k < pad_sections.size(); k++) {
      if (taken[k] || lowered(pad_sections[k].name) != pad.guid) continue;
      taken[k] = true;
      body.insert(body.end(), pad_sections[k].body.begin(), pad_sections[k].body.end());
    }
    text += std::string("[mapping.") + pad.guid + "]\n" + mapping_body(layout, body, pad.sources, &pad);
  }
  // Without the deleted check a removed pad would return here, since its old section no longer has
  // a record and looks just like one the store had no room for.
  for (size_t k = 0; k < pad_sections.size(); k++) {
    const OldSection& o = pad_sections[k];
    if (taken[k] || was_deleted(st, o.name)) continue;
    text += o.header + "\n";
    for (const std::string& line : o.body) text += line + "\n";
    text += "\n";
  }
  WriteWholeFileReplacing(st->path, text.data(), text.size());
}

// The file's lines as the store reads them (see line_as_read); false when
// it cannot be read.
bool read_lines(const char* path, std::vector<std::string>* lines) {
  size_t size = 0;
  char* text = (char*)ReadWholeFile(path, &size);
  if (!text) return false;
  // A last line without a newline is still taken. Carriage returns need no step of their own, as
  // line_as_read trims them with the other white space.
  for (size_t pos = 0; pos < size;) {
    const char* nl = (const char*)memchr(text + pos, '\n', size - pos);
    size_t end = nl ? (size_t)(nl - text) : size;
    lines->push_back(line_as_read(std::string(text + pos, end - pos)));
    pos = end + 1;
  }
  free(text);
  return true;
}

// Whether any line starts with one of the prefixes.
bool has_prefix(const std::vector<std::string>& lines, const char* const* prefixes) {
  for (const std::string& line : lines)
    for (const char* const* prefix = prefixes; *prefix; prefix++)
      if (line.rfind(*prefix, 0) == 0) return true;
  return false;
}

// Fills the store in three steps: layout defaults, then the file's lines over them, then the
// repair of doubled directions. A rewrite follows only if the file was missing or something had to
// be added or repaired.
void load_store(LumPadBindStore* st, const char* path) {
  const LumPadSpec* layout = st->layout;
  copy_cut(st->path, path);
  for (int i = 0; i < kLumPadMaxInputs; i++)
    copy_cut(st->defaults[i], i < input_count(layout) ? layout_default(layout, i) : "");
  for (LumPadMap& p : st->pads) p = LumPadMap{};
  // The list refers to deletions in the file held before, so it must not carry over to another
  // path or a fresh read.
  st->deleted.clear();

  struct stat sb;
  bool existed = stat(st->path, &sb) == 0;
  std::vector<std::string> lines;
  bool read = read_lines(st->path, &lines);
  // Keys under sections such as [controller] meet kNone and are skipped; write_store passes those
  // lines through.
  enum { kNone, kDefaults, kGamepads, kPad } section = kNone;
  LumPadMap* pad = nullptr;
  for (const std::string& line : lines) {
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    std::string header;
    if (section_header(line, &header)) {
      std::string name = lowered(header);
      section = kNone;
      pad = nullptr;
      if (name == "mapping") {
        section = kDefaults;
      } else if (name == "gamepads") {
        section = kGamepads;
      } else if (name.rfind("mapping.", 0) == 0 && name.size() > 8) {
        section = kPad;
        // Null when the pads are full or the GUID cannot be written back. The section's keys are
        // then ignored here, and write_store keeps its lines as they were.
        pad = find_or_new_pad(st, name.c_str() + 8);
      }
      continue;
    }
    std::string key, value;
    if (!key_line(line, &key, &value)) continue;
    if (section == kDefaults) {
      parse_mapping_line(layout, key.c_str(), value.c_str(), st->defaults);
    } else if (section == kGamepads) {
      char guid[40];
      copy_cut(guid, key.c_str());
      lower(guid);
      // A [gamepads] line alone is enough to create a record, even without a mapping section. Its
      // name replaces one already held, unlike the "name" key in a pad section, which just fills
      // an empty one.
      if (LumPadMap* p = find_or_new_pad(st, guid)) copy_cut(p->name, value.c_str());
    } else if (section == kPad && pad) {
      char lower_key[32];
      copy_cut(lower_key, key.c_str());
      lower(lower_key);
      if (strcmp(lower_key, "deadzone") == 0)
        pad->deadzone = lm_clamp(atoi(value.c_str()), 0, 100);
      else if (strcmp(lower_key, "name_custom") == 0)
        pad->name_custom = atoi(value.c_str()) != 0;
      else if (strcmp(lower_key, "name") == 0) {
        if (!pad->name[0]) copy_cut(pad->name, value.c_str());
      } else {
        parse_mapping_line(layout, key.c_str(), value.c_str(), pad->sources);
      }
    }
  }

  bool healed = heal_cardinals(layout, st->defaults);
  // The call stands left of the "||" on purpose: the other way round, one healed mapping would
  // skip the repair of the remaining pads.
  for (LumPadMap& p : st->pads)
    if (p.in_use) healed = heal_cardinals(layout, p.sources) || healed;
  // An existing file that could not be read is not touched for its missing prefixes, because its
  // lines are simply unknown.
  if (!existed || healed || (read && layout->required_prefixes && !has_prefix(lines, layout->required_prefixes)))
    write_store(st);
  // Set even if reading failed, so the layout's defaults stand until lum_pad_binds_init or another
  // path causes a new load.
  st->loaded = true;
}

// The loaded store of a layout, or null when the table is full.
LumPadBindStore* store_for(const LumPadSpec* layout, const char* path) {
  if (!layout) return nullptr;
  if (!path) path = "input.ini";
  LumPadBindStore* st = nullptr;
  for (LumPadBindStore& s : s_stores)
    if (s.layout == layout) st = &s;
  for (int i = 0; i < kLumPadMaxStores && !st; i++) {
    if (s_stores[i].layout) continue;
    st = &s_stores[i];
    *st = LumPadBindStore{};
    st->layout = layout;
  }
  if (!st) {
    fprintf(stderr, "[pad_binds] no free store for spec %p \xe2\x80\x94 raise LUM_PAD_MAX_STORES\n",
            (const void*)layout);
    return nullptr;
  }
  // Compares just the part of the path that fits the record. Comparing the whole would make an
  // overlong path look changed, and reload the file, at each call.
  if (!st->loaded || strncmp(st->path, path, sizeof st->path - 1) != 0) load_store(st, path);
  return st;
}

// The GUID as the store keeps it: no control bytes, so it cannot break a line.
std::string clean_guid(const char* guid) { return launcher_ini_clean(guid).substr(0, 39); }

}  // namespace

// The stick keys came with required prefixes only in this layout, so the check for an incomplete
// file does not run for the other two.
const LumPadSpec kPsxPadSpec = {kPsxKeys, kPsxSources, 24, 4, 10, 9, kPsxHeader, kPsxPrefixes, 0};
const LumPadSpec kSnesPadSpec = {kSnesKeys, kSnesSources, 12, 4, 10, 0, kSnesHeader, nullptr, 0};
const LumPadSpec kN64PadSpec = {kN64Keys, kN64Sources, 18, 4, 15, 0, kN64Header, nullptr, 4};

// A plain lookup that does not load anything: null until the layout has been used once. The result
// points into the static table, so its contents change with later calls.
const LumPadBindStore* lum_pad_binds_store(const LumPadSpec* layout) {
  for (const LumPadBindStore& s : s_stores)
    if (layout && s.layout == layout) return &s;
  return nullptr;
}

// Forces a fresh read of a file that may have changed on disk. Nothing held is lost by this, as
// the operations that change a record write it out at once.
void lum_pad_binds_init(const LumPadSpec* layout, const char* path) {
  if (!layout) return;
  for (LumPadBindStore& s : s_stores)
    if (s.layout == layout) s.loaded = false;
  store_for(layout, path);
}

void lum_pad_binds_label(const LumPadSpec* layout, const char* path, const char* guid, int input, char* out,
                         size_t size) {
  if (!out || size == 0) return;
  LumPadBindStore* st = store_for(layout, path);
  const char* source = "";
  if (st && input >= 0 && input < input_count(layout)) {
    const LumPadMap* pad = guid ? find_pad(st, guid) : nullptr;
    // Falls from the pad's source to the [mapping] one and then to the layout's. "(unbound)"
    // therefore needs all three to be empty, or no store, or an input out of range.
    source = pad && pad->sources[input][0] ? pad->sources[input]
             : st->defaults[input][0]      ? st->defaults[input]
                                           : layout_default(layout, input);
  }
  snprintf(out, size, "%s", source[0] ? source : "(unbound)");
}

// Kind 1 is a button and kind 2 an axis; another kind clears the input, which the file shows as
// "none". Creates the pad's record if there is none yet.
void lum_pad_binds_set(const LumPadSpec* layout, const char* path, const char* guid, int input, int kind, int index,
                       int direction) {
  LumPadBindStore* st = store_for(layout, path);
  std::string g = clean_guid(guid);
  if (!st || g.empty() || input < 0 || input >= input_count(layout)) return;
  LumPadMap* pad = find_or_new_pad(st, g.c_str());
  if (!pad) return;
  std::string source;
  if (kind == 1) {
    const char* s = pad_sdl_button_string(index);
    source = s ? s : "";
  } else if (kind == 2) {
    const char* s = pad_sdl_axis_string(index);
    // The sign comes from the direction, zero counting as plus: an axis token "lefty" with
    // direction -1 becomes "lefty-".
    source = std::string(s ? s : "axis") + (direction >= 0 ? "+" : "-");
  }
  copy_cut(pad->sources[input], source.c_str());
  write_store(st);
}

void lum_pad_binds_reset(const LumPadSpec* layout, const char* path, const char* guid) {
  LumPadBindStore* st = store_for(layout, path);
  std::string g = clean_guid(guid);
  if (!st || g.empty()) return;
  LumPadMap* pad = find_or_new_pad(st, g.c_str());
  if (!pad) return;
  // Goes back to the layout's own sources, not to the file's [mapping] values. Name and deadzone
  // stay.
  for (int i = 0; i < input_count(layout); i++) copy_cut(pad->sources[i], layout_default(layout, i));
  write_store(st);
}

// Meant for a pad that is merely seen: it records what is known without overruling the user. A
// negative deadzone keeps the held one; 130 becomes 100.
void lum_pad_binds_remember(const LumPadSpec* layout, const char* path, const char* guid, const char* name,
                            int deadzone) {
  LumPadBindStore* st = store_for(layout, path);
  std::string g = clean_guid(guid);
  if (!st || g.empty()) return;
  LumPadMap* pad = find_or_new_pad(st, g.c_str());
  if (!pad) return;
  std::string n = launcher_ini_clean(name);
  // "Gamepad" says nothing about the device, so it does not replace a name. A custom name is kept
  // too, unless it is empty.
  if (!n.empty() && n != "Gamepad" && (!pad->name_custom || !pad->name[0])) copy_cut(pad->name, n.c_str());
  if (deadzone >= 0) pad->deadzone = std::min(deadzone, 100);
  write_store(st);
}

// Unlike lum_pad_binds_remember, this overrules a custom name and turns a negative deadzone into
// the layout's default. An empty name keeps the old one, while the custom flag is still stored.
void lum_pad_binds_save_profile(const LumPadSpec* layout, const char* path, const char* guid, const char* name,
                                int custom, int deadzone) {
  LumPadBindStore* st = store_for(layout, path);
  std::string g = clean_guid(guid);
  if (!st || g.empty()) return;
  LumPadMap* pad = find_or_new_pad(st, g.c_str());
  if (!pad) return;
  std::string n = launcher_ini_clean(name);
  if (!n.empty()) copy_cut(pad->name, n.c_str());
  pad->name_custom = custom ? 1 : 0;
  pad->deadzone = lm_clamp(deadzone < 0 ? (int)layout->default_deadzone : deadzone, 0, 100);
  write_store(st);
}

void lum_pad_binds_rename(const LumPadSpec* layout, const char* path, const char* guid, const char* name) {
  std::string g = clean_guid(guid);
  std::string n = launcher_ini_clean(name);
  // Checked before store_for, so a call without a usable GUID or name does not load or create the
  // file.
  if (g.empty() || n.empty()) return;
  LumPadBindStore* st = store_for(layout, path);
  LumPadMap* pad = st ? find_or_new_pad(st, g.c_str()) : nullptr;
  if (!pad) return;
  copy_cut(pad->name, n.c_str());
  // The mark is what keeps lum_pad_binds_remember from putting the device's own name back later.
  pad->name_custom = 1;
  write_store(st);
}

void lum_pad_binds_delete(const LumPadSpec* layout, const char* path, const char* guid) {
  LumPadBindStore* st = store_for(layout, path);
  LumPadMap* pad = st && guid ? find_pad(st, guid) : nullptr;
  if (!pad) return;
  // The GUID must be noted before the record is cleared. write_store needs it to drop the pad's
  // old lines instead of keeping them as unknown.
  st->deleted.push_back(pad->guid);
  *pad = LumPadMap{};
  write_store(st);
}

int lum_pad_binds_known_count(const LumPadSpec* layout, const char* path) {
  LumPadBindStore* st = store_for(layout, path);
  int count = 0;
  if (st)
    for (const LumPadMap& p : st->pads) count += p.in_use ? 1 : 0;
  return count;
}

// Counts used slots only, so with slots 0 and 2 in use, n = 1 gives slot 2. The order is that of
// the slots, and a deletion shifts the numbers after it; returns 0 past the end.
int lum_pad_binds_known_at(const LumPadSpec* layout, const char* path, int n, char* guid, size_t guid_size, char* name,
                           size_t name_size) {
  LumPadBindStore* st = store_for(layout, path);
  if (!st || n < 0) return 0;
  for (const LumPadMap& p : st->pads) {
    // n is lowered only for used slots, because the "||" stops before it at a free one.
    if (!p.in_use || n-- > 0) continue;
    if (guid && guid_size) snprintf(guid, guid_size, "%s", p.guid);
    if (name && name_size) {
      // Without a telling name, the last 8 characters of the GUID tell pads apart: for 32
      // characters the text starts at 24. The escaped bytes are a UTF-8 ellipsis. A shorter GUID
      // than 8 gives plain "Controller".
      size_t len = strlen(p.guid);
      if (p.name[0] && strcmp(p.name, "Gamepad") != 0)
        snprintf(name, name_size, "%s", p.name);
      else if (len > 7)
        snprintf(name, name_size, "Controller \xe2\x80\xa6%s", p.guid + len - 8);
      else
        snprintf(name, name_size, "Controller");
    }
    return 1;
  }
  return 0;
}

void lum_pad_binds_name(const LumPadSpec* layout, const char* path, const char* guid, char* out, size_t size) {
  if (!out || size == 0) return;
  LumPadBindStore* st = store_for(layout, path);
  const LumPadMap* pad = st && guid ? find_pad(st, guid) : nullptr;
  snprintf(out, size, "%s", pad ? pad->name : "");
}

int lum_pad_binds_name_is_custom(const LumPadSpec* layout, const char* path, const char* guid) {
  LumPadBindStore* st = store_for(layout, path);
  const LumPadMap* pad = st && guid ? find_pad(st, guid) : nullptr;
  return pad && pad->name_custom ? 1 : 0;
}

int lum_pad_binds_deadzone(const LumPadSpec* layout, const char* path, const char* guid) {
  LumPadBindStore* st = store_for(layout, path);
  const LumPadMap* pad = st && guid ? find_pad(st, guid) : nullptr;
  // An unknown pad gets the layout's default without a record being made for it, and a null layout
  // gives 0.
  if (pad) return lm_clamp(pad->deadzone, 0, 100);
  return layout ? (int)layout->default_deadzone : 0;
}

void lum_pad_binds_sibling_path(const char* path, const char* file_name, char* out, size_t size) {
  if (!out || size == 0) return;
  if (!file_name || !file_name[0]) {
    out[0] = 0;
    return;
  }
  // The distance from the start of the path to its file name is the folder's length with its
  // separator: "cfg/input.cfg" gives 4, so "input.ini" becomes "cfg/input.ini".
  const char* name = lm_file_name(path);
  int folder = path ? (int)(name - path) : 0;
  snprintf(out, size, "%.*s%s", folder, path ? path : "", file_name);
}

// The per-console wrappers declared in the header, one set per layout.
#define LUM_PAD_BINDS_WRAPPERS(prefix, label_name, layout)                                                         \
  void prefix##init(const char* path) { lum_pad_binds_init(&layout, path); }                                        \
  void prefix##label_name(const char* path, const char* guid, int input, char* out, size_t size) {                \
    lum_pad_binds_label(&layout, path, guid, input, out, size);                                                    \
  }                                                                                                              \
  void prefix##set(const char* path, const char* guid, int input, int kind, int index, int direction) {           \
    lum_pad_binds_set(&layout, path, guid, input, kind, index, direction);                                         \
  }                                                                                                              \
  void prefix##reset(const char* path, const char* guid) { lum_pad_binds_reset(&layout, path, guid); }              \
  void prefix##remember(const char* path, const char* guid, const char* name, int deadzone) {                     \
    lum_pad_binds_remember(&layout, path, guid, name, deadzone);                                                   \
  }                                                                                                              \
  void prefix##save_profile(const char* path, const char* guid, const char* name, int custom, int deadzone) {     \
    lum_pad_binds_save_profile(&layout, path, guid, name, custom, deadzone);                                       \
  }                                                                                                              \
  void prefix##rename(const char* path, const char* guid, const char* name) {                                     \
    lum_pad_binds_rename(&layout, path, guid, name);                                                               \
  }                                                                                                              \
  void prefix##delete(const char* path, const char* guid) { lum_pad_binds_delete(&layout, path, guid); }            \
  int prefix##known_count(const char* path) { return lum_pad_binds_known_count(&layout, path); }                    \
  int prefix##known_at(const char* path, int n, char* guid, size_t guid_size, char* name, size_t name_size) {     \
    return lum_pad_binds_known_at(&layout, path, n, guid, guid_size, name, name_size);                             \
  }                                                                                                              \
  void prefix##name(const char* path, const char* guid, char* out, size_t size) {                                 \
    lum_pad_binds_name(&layout, path, guid, out, size);                                                            \
  }                                                                                                              \
  int prefix##name_is_custom(const char* path, const char* guid) {                                                \
    return lum_pad_binds_name_is_custom(&layout, path, guid);                                                      \
  }                                                                                                              \
  int prefix##deadzone(const char* path, const char* guid) { return lum_pad_binds_deadzone(&layout, path, guid); }

// Each set passes the address of its own layout, which gives it its own store. The second argument
// names the label function, so the N64 one ends in "source" and the others in "label".
LUM_PAD_BINDS_WRAPPERS(lum_psx_pad_binds_, label, kPsxPadSpec)
LUM_PAD_BINDS_WRAPPERS(lum_snes_pad_binds_, label, kSnesPadSpec)
LUM_PAD_BINDS_WRAPPERS(lum_n64_pad_binds_, source, kN64PadSpec)

void lum_n64_pad_binds_path(const char* input_cfg_path, char* out, size_t size) {
  lum_pad_binds_sibling_path(input_cfg_path, "input.ini", out, size);
}

// Example: page input 4 (a) gives 6 and page input 10 (start) gives 5. The -1 for a number out of
// range is refused by lum_pad_binds_set and reads as unbound in the label.
int lum_snes_pad_binds_index_from_ui(int ui_input) {
  return ui_input >= 0 && ui_input < 12 ? kUiToStore[ui_input] : -1;
}

const char* lum_snes_pad_binds_legacy_token(const char* name) {
  // A name too long for the buffer is refused, not cut, so that a shortened one cannot match by
  // chance.
  if (!name || !name[0] || strlen(name) >= 24) return nullptr;
  char lowered[24];
  copy_cut(lowered, name);
  lower(lowered);
  for (const auto& t : kLegacyToken)
    if (strcmp(lowered, t.name) == 0) return t.token;
  return nullptr;
}
