// input.ini, the pad-binding store of the launcher: loaded with the SNES or
// the PlayStation pad layout (the first byte chooses), then one change rewrites the
// file. Read back, every pad the store held keeps its name, deadzone and the
// source of every input; the default mapping keeps every source; every
// comment and every line of another section is still there.
#include <cstring>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "launcher/model/binding_files/lum_pad_binds.h"

namespace {

struct PadView {
  std::string name;
  int custom, deadzone;
  std::vector<std::string> labels;
};

std::map<std::string, PadView> view(const LumPadSpec* pad_kind, const char* path) {
  std::map<std::string, PadView> pads;
  int n = lum_pad_binds_known_count(pad_kind, path);
  FUZZ_CHECK(n >= 0 && n <= kLumPadMaxPads);
  for (int i = 0; i < n; i++) {
    char guid[64], name[128];
    FUZZ_CHECK(lum_pad_binds_known_at(pad_kind, path, i, guid, sizeof guid, name, sizeof name));
    FUZZ_CHECK(strlen(guid) < sizeof guid && strlen(name) < sizeof name);
    // Pads are keyed by SDL's GUID text, hexadecimal digits; a row keyed by
    // anything else names no device the launcher can see, and no rewrite has
    // to keep it.
    if (!guid[0] || strspn(guid, "0123456789abcdefABCDEF") != strlen(guid)) continue;
    // A GUID that fills the store's field may be the cut end of a longer
    // name, which two rows can share; SDL's GUIDs are 32 digits.
    if (strlen(guid) + 1 >= sizeof(LumPadMap{}.guid)) continue;
    // A GUID given twice is one pad to every look-up: the first.
    if (pads.count(guid)) continue;
    PadView& p = pads[guid];
    // A name is a value of an INI line: blanks around it do not survive.
    std::string trimmed = name;
    trimmed.erase(0, trimmed.find_first_not_of(" \t\r\n\v\f"));
    trimmed.erase(trimmed.find_last_not_of(" \t\r\n\v\f") + 1);
    p.name = trimmed;
    p.custom = lum_pad_binds_name_is_custom(pad_kind, path, guid);
    p.deadzone = lum_pad_binds_deadzone(pad_kind, path, guid);
    FUZZ_CHECK(p.deadzone >= 0 && p.deadzone <= 100);
    for (uint32_t input = 0; input < pad_kind->input_count; input++) {
      char label[kLumPadSourceSize + 16];
      lum_pad_binds_label(pad_kind, path, guid, (int)input, label, sizeof label);
      FUZZ_CHECK(strlen(label) < sizeof label);
      p.labels.push_back(label);
    }
  }
  // The default mapping, seen through a pad the file does not know.
  PadView& defaults = pads["(defaults)"];
  for (uint32_t input = 0; input < pad_kind->input_count; input++) {
    char label[kLumPadSourceSize + 16];
    lum_pad_binds_label(pad_kind, path, "fuzz-unknown-pad", (int)input, label, sizeof label);
    defaults.labels.push_back(label);
  }
  return pads;
}

// A file of text lines as people and the launcher write them: no control
// bytes but tab, CR and LF, no NUL, and lines the store reads whole (its
// reader takes up to 255 bytes a line). Other files need only be survived.
bool plain_text(const uint8_t* data, size_t size) {
  size_t line = 0;
  for (size_t i = 0; i < size; i++) {
    uint8_t c = data[i];
    if (c == '\n') {
      line = 0;
      continue;
    }
    if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7F || ++line > 250) return false;
  }
  return true;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string::npos ? text.size() : nl;
    std::string line = text.substr(pos, end - pos);
    while (!line.empty() && line.back() == '\r') line.pop_back();  // CRs ending a line are its line end
    lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

// A line as an INI reader takes it: white space (CRs, form feeds and
// vertical tabs among it) off both ends.
std::string stripped(const std::string& line) {
  size_t b = 0, e = line.size();
  while (b < e && isspace((unsigned char)line[b])) b++;
  while (e > b && isspace((unsigned char)line[e - 1])) e--;
  return line.substr(b, e - b);
}

// A section line, stripped: the name runs to "]" or to the end of the line.
bool is_store_section(const std::string& header) {
  std::string name = header.substr(1);
  name = name.substr(0, name.find(']'));
  for (char& c : name) c = (char)tolower((unsigned char)c);
  return name == "gamepads" || name == "mapping" || name.rfind("mapping.", 0) == 0;
}

// The lines a rewrite must keep: every comment, and every line of a section
// that is not the store's own (with its header). Counted, as the store may
// move a comment of its own sections to where it writes that section.
std::multiset<std::string> kept_lines(const std::string& text) {
  std::multiset<std::string> kept;
  bool own = false;
  for (const std::string& line : lines_of(text)) {
    const std::string read = stripped(line);
    if (read.empty()) continue;
    if (read[0] == '[') own = is_store_section(read);
    if (!own || read[0] == '#' || read[0] == ';') kept.insert(line);
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const LumPadSpec* pad_kind = (data[0] & 1) ? &kPsxPadSpec : &kSnesPadSpec;
  const std::string path = (fuzz::scratch() / "input.ini").string();
  fuzz::write_file(path, data + 1, size - 1);
  const bool text = plain_text(data + 1, size - 1);
  const std::string given((const char*)data + 1, size - 1);
  lum_pad_binds_init(pad_kind, path.c_str());
  std::map<std::string, PadView> before = view(pad_kind, path.c_str());

  // A change to one pad (a new one when the store has room) rewrites the file.
  std::string changed = "fuzz-new-pad";
  for (auto& [guid, pad] : before)
    if (guid != "(defaults)") {
      changed = guid;
      break;
    }
  lum_pad_binds_set(pad_kind, path.c_str(), changed.c_str(), 0, 1, 3, 0);
  lum_pad_binds_init(pad_kind, path.c_str());
  std::map<std::string, PadView> after = view(pad_kind, path.c_str());
  if (!text) return 0;
  const std::multiset<std::string> had = kept_lines(given), now = kept_lines(fuzz::read_file(path));
  for (const std::string& line : had) {
    if (now.count(line) < had.count(line)) fprintf(stderr, "input.ini: the line '%s' is lost by a rewrite\n", line.c_str());
    FUZZ_CHECK(now.count(line) >= had.count(line));
  }
  for (auto& [guid, pad] : before) {
    auto it = after.find(guid);
    if (it == after.end()) fprintf(stderr, "input.ini: pad '%s' is gone after a rewrite\n", guid.c_str());
    FUZZ_CHECK(it != after.end());
    if (it->second.name != pad.name || it->second.custom != pad.custom || it->second.deadzone != pad.deadzone)
      fprintf(stderr, "input.ini: pad '%s' was '%s' custom %d deadzone %d, reads back '%s' custom %d deadzone %d\n",
              guid.c_str(), pad.name.c_str(), pad.custom, pad.deadzone, it->second.name.c_str(), it->second.custom,
              it->second.deadzone);
    FUZZ_CHECK(it->second.name == pad.name && it->second.custom == pad.custom &&
               it->second.deadzone == pad.deadzone);
    FUZZ_CHECK(it->second.labels.size() == pad.labels.size());
    for (size_t i = guid == changed ? 1 : 0; i < pad.labels.size(); i++) FUZZ_CHECK(it->second.labels[i] == pad.labels[i]);
  }
  return 0;
}
