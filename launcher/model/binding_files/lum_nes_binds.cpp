/*
 * Keeps NES player keys, camera keys and two light-gun switches in memory, backed by an ini file
 * that stores keys by name. The first call loads the file over the defaults; that load may itself
 * write, creating a missing file or adding camera keys the file lacks. Later reads come from
 * memory. Changes update memory first and then hand the writer just the affected keys of a
 * section.
 */
#include "launcher/model/binding_files/lum_nes_binds.h"

#include <SDL3/SDL_scancode.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "base/ini_text.h"
#include "bindings/key_names.h"
#include "launcher/model/launcher_ini.h"

namespace {

// Indexed by button number, like the default tables. Lower case is required, because the reader
// folds a key to lower case before comparing.
const char* const kNesKbKeyName[kLumNesButtons] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// The order a new file lists a player's keys in.
const int kDefaultFileOrder[kLumNesButtons] = {kLumNesA,  kLumNesB,    kLumNesSelect, kLumNesStart,
                                               kLumNesUp, kLumNesDown, kLumNesLeft,   kLumNesRight};

const int32_t kNesDefaultsP1[kLumNesButtons] = {SDL_SCANCODE_UP, SDL_SCANCODE_DOWN,   SDL_SCANCODE_LEFT,
                                                SDL_SCANCODE_RIGHT, SDL_SCANCODE_Z, SDL_SCANCODE_X,
                                                SDL_SCANCODE_RETURN, SDL_SCANCODE_BACKSLASH};
const int32_t kNesDefaultsP2[kLumNesButtons] = {SDL_SCANCODE_W, SDL_SCANCODE_S, SDL_SCANCODE_A,
                                                SDL_SCANCODE_D, SDL_SCANCODE_K, SDL_SCANCODE_L,
                                                SDL_SCANCODE_BACKSLASH, SDL_SCANCODE_RSHIFT};

// Shares its order with the default table below; an entry added to one needs its partner in the
// other.
const char* const kNesCameraKeyName[kLumNesCameraKeys] = {
    "look_up", "look_down", "look_left", "look_right",     "roll_left",     "roll_right",
    "zoom_in", "zoom_out",  "sprite_smaller", "sprite_larger", "reset", "toggle",
};
const int32_t kNesCameraDefaults[kLumNesCameraKeys] = {
    SDL_SCANCODE_KP_8,    SDL_SCANCODE_KP_2,     SDL_SCANCODE_KP_4, SDL_SCANCODE_KP_6,
    SDL_SCANCODE_KP_7,    SDL_SCANCODE_KP_9,     SDL_SCANCODE_KP_PLUS, SDL_SCANCODE_KP_MINUS,
    SDL_SCANCODE_KP_1,    SDL_SCANCODE_KP_3,     SDL_SCANCODE_KP_5, SDL_SCANCODE_KP_0,
};

const char kHeader[] =
    "# NES Controller Keybinds\n"
    "# Edit key names to customize. Use SDL key names.\n"
    "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
    "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
    "\n";
// The first goes above "mouse" and the second above "crosshair" when a new file is written.
const char* const kZapperComments[2] = {
    "# Mouse as the Zapper light gun (default on for Zapper games):\n"
    "# left click = trigger, mouse position = aim.  Set false to disable.\n",
    "# Show a crosshair at the aim point (and hide the OS cursor).\n",
};
const char kGamepadPart[] =
    "# Gamepad bindings (SDL game-controller button names).\n"
    "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
    "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
    "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
    "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
    "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
    "\n";
// Text for a new file only. The reader here does not recognise the gamepad sections and skips
// their lines.
const char kGamepadSection[] =
    "a = a,b\n"
    "b = x,y\n"
    "select = back\n"
    "start = start\n"
    "up = dpup\n"
    "down = dpdown\n"
    "left = dpleft\n"
    "right = dpright\n"
    "deadzone = 16000\n"
    "analog = true\n"
    "\n";

int32_t s_nes_binds[kLumNesPlayers][kLumNesButtons];
int32_t s_nes_camera_binds[kLumNesCameraKeys];
// Marks the camera keys the file named during the last load, so the init can tell which ones to
// add.
bool s_nes_camera_seen[kLumNesCameraKeys];
bool s_nes_zapper_mouse = true;
bool s_nes_zapper_crosshair = true;
bool s_nes_binds_init;

const char* file_path(const char* path) { return path && path[0] ? path : "keybinds.ini"; }

void ensure_loaded(const char* path) {
  if (!s_nes_binds_init) lum_nes_binds_init(path);
}

// Gives the text stored in the file. A code without a name becomes "None", so its number is not
// kept there.
const char* key_name(int32_t code) {
  const char* name = key_scancode_name(code);
  return name ? name : "None";
}

// Only the first two players have default keys; further players are cleared to 0, SDL's unknown
// scancode.
void player_defaults(int player) {
  if (player == 0)
    memcpy(s_nes_binds[0], kNesDefaultsP1, sizeof kNesDefaultsP1);
  else if (player == 1)
    memcpy(s_nes_binds[1], kNesDefaultsP2, sizeof kNesDefaultsP2);
  else
    memset(s_nes_binds[player], 0, sizeof s_nes_binds[player]);
}

// Players count from 1 in the file, so player 0 is "player1". Reader and writers both build the
// name here.
std::string player_section(int player) { return "player" + std::to_string(player + 1); }

bool write_key(const char* path, const char* section, const char* key, int32_t code) {
  return launcher_ini_kv_write(file_path(path), section, key, key_name(code));
}

// Takes its values from the tables, so they must already hold the defaults. The init calls it
// right after setting them.
bool write_default_file(const char* path) {
  std::string text = kHeader;
  char line[96];
  // Sections are written for the first two players only, the ones with default keys.
  for (int p = 0; p < 2; p++) {
    text += "[" + player_section(p) + "]\n";
    for (int b : kDefaultFileOrder) {
      snprintf(line, sizeof line, "%s = %s\n", kNesKbKeyName[b], key_name(s_nes_binds[p][b]));
      text += line;
    }
    text += "\n";
  }
  text += "[zapper]\n";
  text += kZapperComments[0];
  text += std::string("mouse = ") + (s_nes_zapper_mouse ? "true" : "false") + "\n";
  text += kZapperComments[1];
  text += std::string("crosshair = ") + (s_nes_zapper_crosshair ? "true" : "false") + "\n\n";
  text += "[camera]\n# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
  for (int k = 0; k < kLumNesCameraKeys; k++) {
    snprintf(line, sizeof line, "%s = %s\n", kNesCameraKeyName[k], key_name(s_nes_camera_binds[k]));
    text += line;
  }
  text += "\n";
  text += kGamepadPart;
  for (int g = 1; g <= 2; g++) text += "[gamepad" + std::to_string(g) + "]\n" + kGamepadSection;
  return WriteWholeFileReplacing(file_path(path), text.data(), text.size());
}

// Works on the half-open range from `begin` up to `end`; a range of nothing but blanks gives an
// empty string. The unsigned casts keep bytes above 127 valid for isspace.
std::string trimmed(const char* begin, const char* end) {
  while (begin < end && isspace((unsigned char)*begin)) begin++;
  while (end > begin && isspace((unsigned char)end[-1])) end--;
  return std::string(begin, end);
}

// Only "1", "yes" and "true" count as on, in any letter case. Everything else, such as "on" or an
// empty value, switches the option off.
bool zapper_on(std::string value) {
  value = value.substr(0, 15);
  for (char& c : value) c = (char)tolower((unsigned char)c);
  return value == "1" || value == "yes" || value == "true";
}

// The values from 0 up to the player count are the players themselves, so one int can hold either
// a player index or a special section. Zapper and camera must stay above that range.
enum Section { kNone = -1, kZapper = kLumNesPlayers, kCamera };

void read_file(FILE* f) {
  int section = kNone;
  char buf[256];  // longer lines come in pieces of 255, each a line of its own
  while (fgets(buf, sizeof buf, f)) {
    std::string line = trimmed(buf, buf + strlen(buf));
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      // "[camera]" has its bracket at position 7, so six characters from position 1 are taken.
      // Without a closing bracket the rest of the line is the name.
      std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      // Cleared first, so lines under an unknown heading are dropped instead of going to the
      // previous section.
      section = kNone;
      for (int p = 0; p < kLumNesPlayers; p++)
        if (name == player_section(p)) section = p;
      if (name == "zapper") section = kZapper;
      if (name == "camera") section = kCamera;
      continue;
    }
    size_t eq = line.find('=');
    if (section == kNone || eq == std::string::npos) continue;
    std::string key = trimmed(line.data(), line.data() + eq);
    // Only the key is folded. The value keeps its case for the key-name lookup, and section names
    // are compared exactly.
    for (char& c : key) c = (char)tolower((unsigned char)c);
    std::string value = trimmed(line.data() + eq + 1, line.data() + line.size());
    if (section == kZapper) {
      if (key == "mouse") s_nes_zapper_mouse = zapper_on(value);
      if (key == "crosshair") s_nes_zapper_crosshair = zapper_on(value);
    } else if (section == kCamera) {
      for (int k = 0; k < kLumNesCameraKeys; k++) {
        if (key != kNesCameraKeyName[k]) continue;
        s_nes_camera_binds[k] = key_scancode_from_name(value.c_str());
        // Marked even when the name cannot be resolved, so the init leaves the user's line alone.
        s_nes_camera_seen[k] = true;
      }
    } else {
      // Here `section` can only be a player index, as the other values were handled above, and it
      // is used directly on the table.
      for (int b = 0; b < kLumNesButtons; b++)
        if (key == kNesKbKeyName[b]) s_nes_binds[section][b] = key_scancode_from_name(value.c_str());
    }
  }
}

}  // namespace

void lum_nes_binds_init(const char* path) {
  for (int p = 0; p < kLumNesPlayers; p++) player_defaults(p);
  memcpy(s_nes_camera_binds, kNesCameraDefaults, sizeof kNesCameraDefaults);
  memset(s_nes_camera_seen, 0, sizeof s_nes_camera_seen);
  s_nes_zapper_mouse = s_nes_zapper_crosshair = true;
  // Set before any early return below, so the defaults count as loaded even if the file cannot be
  // created or opened.
  s_nes_binds_init = true;
  struct stat st;
  // Only a path that stat cannot find gets a new file. One that is there but does not open is left
  // as it is, and the defaults serve in memory.
  if (stat(file_path(path), &st) != 0) {
    write_default_file(path);
    return;
  }
  FILE* f = OpenRegularFile(file_path(path), "r");
  if (!f) return;
  read_file(f);
  fclose(f);
  // Runs after the file is closed. A file that names every camera key but "toggle" gets just that
  // line added, with its default.
  for (int k = 0; k < kLumNesCameraKeys; k++)
    if (!s_nes_camera_seen[k]) write_key(path, "camera", kNesCameraKeyName[k], s_nes_camera_binds[k]);
}

int32_t lum_nes_binds_get(const char* path, int player, int button) {
  if (player < 0 || player >= kLumNesPlayers || button < 0 || button >= kLumNesButtons) return 0;
  ensure_loaded(path);
  return s_nes_binds[player][button];
}

void lum_nes_binds_set(const char* path, int player, int button, int32_t scancode) {
  if (player < 0 || player >= kLumNesPlayers || button < 0 || button >= kLumNesButtons) return;
  // Loading comes first, or a later first load would reset the tables and read the file over the
  // new key.
  ensure_loaded(path);
  s_nes_binds[player][button] = scancode;
  write_key(path, player_section(player).c_str(), kNesKbKeyName[button], scancode);
}

void lum_nes_binds_reset(const char* path, int player) {
  if (player < 0 || player >= kLumNesPlayers) return;
  ensure_loaded(path);
  player_defaults(player);
  // Writes every button back one at a time, including the cleared ones of players without
  // defaults.
  for (int b = 0; b < kLumNesButtons; b++)
    write_key(path, player_section(player).c_str(), kNesKbKeyName[b], s_nes_binds[player][b]);
}

// Either pointer may be null when the caller wants only one of the switches.
void lum_nes_zapper_get(const char* path, int* mouse, int* crosshair) {
  ensure_loaded(path);
  if (mouse) *mouse = s_nes_zapper_mouse;
  if (crosshair) *crosshair = s_nes_zapper_crosshair;
}

void lum_nes_zapper_set(const char* path, int mouse, int crosshair) {
  ensure_loaded(path);
  // Any non-zero number means on and is stored as "true". Both switches are written each time, so
  // a caller changing one passes the current state of the other.
  s_nes_zapper_mouse = mouse != 0;
  s_nes_zapper_crosshair = crosshair != 0;
  launcher_ini_kv_write(file_path(path), "zapper", "mouse", s_nes_zapper_mouse ? "true" : "false");
  launcher_ini_kv_write(file_path(path), "zapper", "crosshair", s_nes_zapper_crosshair ? "true" : "false");
}

int32_t lum_nes_camera_bind_get(const char* path, int key) {
  if (key < 0 || key >= kLumNesCameraKeys) return 0;
  ensure_loaded(path);
  return s_nes_camera_binds[key];
}

// Stores the code unchecked in memory and writes its name to the file.
void lum_nes_camera_bind_set(const char* path, int key, int32_t scancode) {
  if (key < 0 || key >= kLumNesCameraKeys) return;
  ensure_loaded(path);
  s_nes_camera_binds[key] = scancode;
  write_key(path, "camera", kNesCameraKeyName[key], scancode);
}

// Covers the camera keys alone; player keys and the light-gun switches keep their values.
void lum_nes_camera_bind_reset(const char* path) {
  ensure_loaded(path);
  memcpy(s_nes_camera_binds, kNesCameraDefaults, sizeof kNesCameraDefaults);
  for (int k = 0; k < kLumNesCameraKeys; k++) write_key(path, "camera", kNesCameraKeyName[k], s_nes_camera_binds[k]);
}
