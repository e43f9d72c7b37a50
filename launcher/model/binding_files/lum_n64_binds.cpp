/*
 * Holds one table of N64 bindings, indexed by device, input and binding slot, and keeps it in step
 * with a line-based text file. Loading fills the table with defaults and lets each valid line
 * override one slot. A change updates the table and then rewrites the file from it, so the table
 * must be loaded before anything is written. Reader and writer share one line parser, which
 * decides both what is loaded and which old lines are replaced. The label function stands apart
 * and only turns a kind and value into display text.
 */
#include "launcher/model/binding_files/lum_n64_binds.h"

#include <SDL3/SDL_scancode.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/ini_text.h"
#include "bindings/key_names.h"
#include "launcher/model/launcher_ini.h"

namespace {

// What `value` means depends on `kind`: a scancode, a button number or an axis number, and -1 when
// there is no binding.
struct Binding {
  int32_t kind;
  int32_t value;
};

// Indexed by input number; the rows of both default tables follow this order.
const char* const kN64InputKey[kLumN64Inputs] = {
    "A",       "B",         "Z",         "START",      "DPAD_UP",  "DPAD_DOWN", "DPAD_LEFT",  "DPAD_RIGHT", "L",
    "R",       "C_UP",      "C_DOWN",    "C_LEFT",     "C_RIGHT",  "STICK_UP",  "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT",
};
const char* const kDeviceName[kLumN64Devices] = {"kb", "pad"};
// Field names of kinds 1-7.
const char* const kKindName[8] = {nullptr, "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

constexpr Binding kNone = {kLumN64None, -1};
constexpr Binding Key(int32_t sc) { return {kLumN64Key, sc}; }
constexpr Binding Button(int32_t b) { return {kLumN64Button, b}; }
constexpr Binding AxisPos(int32_t a) { return {kLumN64AxisPos, a}; }
constexpr Binding AxisNeg(int32_t a) { return {kLumN64AxisNeg, a}; }

// One row per input, with the main binding first and the alternative second. The third row, "Z",
// answers to left Shift and to Space.
const Binding kN64DefaultsKb[kLumN64Inputs][kLumN64Bindings] = {
    {Key(SDL_SCANCODE_X), kNone},
    {Key(SDL_SCANCODE_Z), kNone},
    {Key(SDL_SCANCODE_LSHIFT), Key(SDL_SCANCODE_SPACE)},
    {Key(SDL_SCANCODE_RETURN), Key(SDL_SCANCODE_KP_ENTER)},
    {Key(SDL_SCANCODE_UP), kNone},
    {Key(SDL_SCANCODE_DOWN), kNone},
    {Key(SDL_SCANCODE_LEFT), kNone},
    {Key(SDL_SCANCODE_RIGHT), kNone},
    {Key(SDL_SCANCODE_Q), kNone},
    {Key(SDL_SCANCODE_E), kNone},
    {Key(SDL_SCANCODE_I), kNone},
    {Key(SDL_SCANCODE_K), kNone},
    {Key(SDL_SCANCODE_J), kNone},
    {Key(SDL_SCANCODE_L), kNone},
    {Key(SDL_SCANCODE_W), kNone},
    {Key(SDL_SCANCODE_S), kNone},
    {Key(SDL_SCANCODE_A), kNone},
    {Key(SDL_SCANCODE_D), kNone},
};
// Numbers are SDL gamepad buttons and axes. Axes 4 and 5 are the triggers, so either one works as
// "Z"; C_UP is the negative half of axis 3, the right stick pushed up.
const Binding kN64DefaultsPad[kLumN64Inputs][kLumN64Bindings] = {
    {Button(0), kNone},  {Button(1), kNone},  {AxisPos(4), AxisPos(5)}, {Button(6), kNone},  {Button(11), kNone},
    {Button(12), kNone}, {Button(13), kNone}, {Button(14), kNone},      {Button(9), kNone},  {Button(10), kNone},
    {AxisNeg(3), kNone}, {AxisPos(3), kNone}, {AxisNeg(2), kNone},      {AxisPos(2), kNone}, {AxisNeg(1), kNone},
    {AxisPos(1), kNone}, {AxisNeg(0), kNone}, {AxisPos(0), kNone},
};

const char kHeader[] =
    "# Quillfen input bindings - managed by the launcher's\n"
    "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
    "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
    "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";

const char* const kButtonLabel[15] = {"A",  "B",  "X",        "Y",          "Back",       "Guide",      "Start",
                                      "L3", "R3", "LB",       "RB",         "D-Pad Up",   "D-Pad Down", "D-Pad Left",
                                      "D-Pad Right"};
const char* const kAxisPosLabel[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
// Triggers have no opposite direction to name, so entries 4 and 5 repeat the positive labels.
const char* const kAxisNegLabel[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};

Binding s_binds[kLumN64Devices][kLumN64Inputs][kLumN64Bindings];
bool s_init;

const char* file_path(const char* path) { return path && path[0] ? path : "input.cfg"; }

// Copies both slots of all the device's inputs. Any device but the keyboard gets the pad table, so
// the caller must have checked the index.
void reset_device(int device) {
  memcpy(s_binds[device], device == kLumN64Keyboard ? kN64DefaultsKb : kN64DefaultsPad, sizeof s_binds[device]);
}

bool in_range(int device, int input, int binding) {
  return device >= 0 && device < kLumN64Devices && input >= 0 && input < kLumN64Inputs && binding >= 0 &&
         binding < kLumN64Bindings;
}

void ensure_loaded(const char* path) {
  if (!s_init) lum_n64_binds_init(path);
}

// A non-empty run of decimal digits that fits an int; -1 otherwise.
int parse_decimal(const std::string& text) {
  // Nine digits at most keeps the value within a 32-bit int, 999999999 being the largest. A sign
  // or a space also fails the test, so "-1" and " 5" are refused and -1 can only mean failure.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  return atoi(text.c_str());
}

// "axis+:5" splits into "axis+" and 5 and gives kind 3, value 5. On false, `out` is not written.
bool parse_field(const std::string& field, Binding* out) {
  if (field == "none") {
    *out = kNone;
    return true;
  }
  size_t colon = field.find(':');
  if (colon == std::string::npos) return false;
  std::string kind = field.substr(0, colon);
  int value = parse_decimal(field.substr(colon + 1));
  if (value < 0) return false;
  // Starts at 1 because entry 0 is null and must not be compared with a string.
  for (int k = 1; k < 8; k++) {
    if (kind == kKindName[k]) {
      *out = {k, value};
      return true;
    }
  }
  return false;
}

// One "<dev>.<input>.<idx>=<field>" line as the reader takes it: false for
// any other line, which the reader skips.
bool parse_binding(const std::string& line, int* device, int* input, int* binding, Binding* b) {
  size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  std::string left = line.substr(0, eq);
  // The input name lies between the first and the last dot: "pad.C_UP.1=axis-:3" gives "pad",
  // "C_UP" and 1. A single dot is not enough.
  size_t first = left.find('.'), last = left.rfind('.');
  if (first == std::string::npos || first == last) return false;
  std::string dev = left.substr(0, first);
  std::string in = left.substr(first + 1, last - first - 1);
  *binding = parse_decimal(left.substr(last + 1));
  *device = *input = -1;
  for (int i = 0; i < kLumN64Devices; i++)
    if (dev == kDeviceName[i]) *device = i;
  for (int i = 0; i < kLumN64Inputs; i++)
    if (in == kN64InputKey[i]) *input = i;
  // Names and digits must match exactly, so spaces around '=' make the line invalid. The index
  // outputs may already have been changed on failure; use them only after true.
  return *device >= 0 && *input >= 0 && *binding >= 0 && *binding < kLumN64Bindings &&
         parse_field(line.substr(eq + 1), b);
}

void parse_line(const std::string& line) {
  int d, in, binding;
  Binding b;
  if (!parse_binding(line, &d, &in, &binding, &b)) return;
  s_binds[d][in][binding] = b;
  // Drops a default alternative when the file names the main binding: "kb.Z.0=key:29" alone also
  // removes Space. A slot 1 line must therefore come after its slot 0 line, the order
  // binding_lines writes.
  if (binding == 0) s_binds[d][in][1] = kNone;
}

// Every input's binding 0, "none" when it is unbound (left out, the default
// would come back on reading), and binding 1 when it is bound.
std::string binding_lines() {
  std::string text;
  char line[96];
  for (int d = 0; d < kLumN64Devices; d++) {
    for (int i = 0; i < kLumN64Inputs; i++) {
      for (int b = 0; b < kLumN64Bindings; b++) {
        Binding bind = s_binds[d][i][b];
        // An empty slot 1 needs no line, since reading the slot 0 line clears it.
        if (bind.kind == kLumN64None && b > 0) continue;
        char field[32];
        // Guards the name table: a kind outside 1 to 7 has no text and is written as "none".
        if (bind.kind > 0 && bind.kind < 8)
          snprintf(field, sizeof field, "%s:%d", kKindName[bind.kind], bind.value);
        else
          snprintf(field, sizeof field, "none");
        snprintf(line, sizeof line, "%s.%s.%d=%s\n", kDeviceName[d], kN64InputKey[i], b, field);
        text += line;
      }
    }
  }
  return text;
}

// The bindings take the place of the file's first binding line and its other
// binding lines go; comments and lines of keys this store does not know stay
// where they are. A new file starts with the header.
bool write_file(const char* path) {
  std::vector<std::string> lines;
  if (!launcher_ini_read_lines(file_path(path), &lines)) return false;  // there, but unreadable: the user's
  // With no lines to preserve, the explanatory header goes in first.
  std::string text = lines.empty() ? kHeader : "";
  bool placed = false;
  for (const std::string& line : lines) {
    int d, in, binding;
    Binding b;
    // A line the reader would skip fails here too and is kept. So a commented-out "#kb.A.0=key:4"
    // survives, because "#kb" is no device.
    if (parse_binding(line, &d, &in, &binding, &b)) {
      if (!placed) text += binding_lines();
      placed = true;
      continue;
    }
    text += line + "\n";
  }
  // Without any old binding line to take the place of, the block goes at the end.
  if (!placed) text += binding_lines();
  return WriteWholeFileReplacing(file_path(path), text.data(), text.size());
}

}  // namespace

void lum_n64_binds_init(const char* path) {
  reset_device(kLumN64Keyboard);
  reset_device(kLumN64Pad);
  if (FILE* f = OpenRegularFile(file_path(path), "r")) {
    char buf[256];  // longer lines come in pieces of 255, each a line of its own
    while (fgets(buf, sizeof buf, f)) {
      // The line break has to go before parsing, or the number check would refuse "4\n" in every
      // line.
      std::string line = buf;
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      if (!line.empty() && line[0] != '#') parse_line(line);
    }
    fclose(f);
  }
  // Set whether or not the file could be opened; without one the defaults stand.
  s_init = true;
}

void lum_n64_binds_get(const char* path, int device, int input, int binding, int* kind, int* value) {
  Binding b = kNone;
  if (in_range(device, input, binding)) {
    ensure_loaded(path);
    b = s_binds[device][input][binding];
  }
  if (kind) *kind = b.kind;
  if (value) *value = b.value;
}

void lum_n64_binds_set(const char* path, int device, int input, int binding, int kind, int value) {
  if (!in_range(device, input, binding)) return;
  ensure_loaded(path);
  // Kind and value are stored unchecked. Unlike a slot 0 line in the file, setting slot 0 here
  // leaves slot 1 alone, and both are written so they read back together.
  s_binds[device][input][binding] = {kind, value};
  write_file(path);
}

void lum_n64_binds_reset_device(const char* path, int device) {
  if (device < 0 || device >= kLumN64Devices) return;
  // The write covers both devices, so the other one's bindings must be in the table before this
  // one is reset.
  ensure_loaded(path);
  reset_device(device);
  write_file(path);
}

// Always ends the text with a null and cuts it to `size`; a null or zero-sized buffer is left
// alone.
void lum_n64_binds_label(int kind, int value, char* out, size_t size) {
  if (!out || size == 0) return;
  const char* name = nullptr;
  switch (kind) {
    case kLumN64Key:
      // Not every scancode has a name; one without shows its number, such as "Key 300".
      name = key_scancode_name(value);
      if (name)
        snprintf(out, size, "%s", name);
      else
        snprintf(out, size, "Key %d", value);
      return;
    // A number beyond the table falls back to a general word, so the lookup stays in bounds.
    case kLumN64Button: name = value >= 0 && value < 15 ? kButtonLabel[value] : "Button"; break;
    case kLumN64AxisPos: name = value >= 0 && value < 6 ? kAxisPosLabel[value] : "Axis+"; break;
    case kLumN64AxisNeg: name = value >= 0 && value < 6 ? kAxisNegLabel[value] : "Axis-"; break;
    case kLumN64JoyButton: snprintf(out, size, "Btn %d", value); return;
    case kLumN64JoyAxisPos: snprintf(out, size, "Axis %d+", value); return;
    case kLumN64JoyAxisNeg: snprintf(out, size, "Axis %d-", value); return;
    default: name = "\xe2\x80\x94"; break;
  }
  snprintf(out, size, "%s", name);
}
