/*
 * Parses a text script into a list of entries and plays it back tick by tick as button masks,
 * memory writes, state loads, resets, waits on memory, dumps and a quit. The text is read whole,
 * either ahead of time by ScriptFileRead or by LoadScript, which then cuts it into lines.
 * TickScript first repeats the forced writes, then counts down the current entry's delay and runs
 * it for its frames; dumps, turbo switches and met conditions take no tick of their own. Playback
 * state sits in one static Script, and actions on the host go through a replaceable table of
 * functions.
 */
#include "host/script/script.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/ini_text.h"
#include "base/env_switch.h"
#include "base/runtime_globals.h"
#include "host/loop/commands.h"
#include "host/startup/desktop_host.h"
#include "host/reports/host_report.h"
#include "host/loop/main_loop.h"
#include "host/present/present.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/frame_dump.h"
#include "runtime/core/state/save_files.h"

namespace {

constexpr u32 kWramSize = 0x20000;
constexpr int kUntilDefaultTimeout = 36000;

enum EntryKind { kPress, kPoke, kForcePoke, kReset, kLoadState, kUntil, kDump, kQuit, kTurbo };

// One parsed command. Fields its kind does not use stay zero. The entry owns bytes and name, which
// free_script releases.
struct Entry {
  EntryKind kind;
  // Ticks the entry acts once its delay has run out; zero or less makes it act on none.
  int frames;
  int delay;
  u32 mask;  // press
  int slot;  // load state
  u8 on;     // turbo
  u32 address;
  u8* bytes;
  int count;
  // until
  int width;
  u8 not_equal;
  u32 value;
  int timeout;
  // Ticks spent waiting so far, compared with timeout and printed when the condition holds.
  int waited;
  char* name;  // dump
};

struct ForcePoke {
  u32 address;
  u8* bytes;
  int count;
};

// While counting_delay is set, countdown holds the ticks left of the current entry's delay;
// afterwards it holds the frames the entry has left to act.
struct Script {
  Entry* entries;
  int count, capacity;
  int index;
  u8 counting_delay;
  int countdown;
  u8 quit, failed;
  // Bit 0 is set when a press uses the first pad, bit 1 when one uses the second.
  u32 controllers;
  ForcePoke* pokes;
  int poke_count, poke_capacity;
};

Script s_script;

void host_set_turbo(int on) { g_turbo = on ? 1 : 0; }

void host_load_slot(int slot) {
  RtlSaveLoad(0, slot);
  GameReset();
}

// The console's reset key's road, so that a scripted reset is the player's.
void host_reset_console() { ConsoleReset(); }

int host_dump(const char* name) {
  const char* dir = env_switch_value("VELMORA_DUMP_DIR");
  const bool wide = g_game && g_game->wide_frame;
  // Bytes per row of the pixel buffer: four per pixel of the current width for a wide frame,
  // otherwise a fixed 1024.
  const size_t pitch = wide ? 4 * (size_t)g_snes_width : 1024;
  return snes_state_dump(dir ? dir : "", name, g_my_pixels, pitch, g_ws_extra, g_snes_height, snes_frame_counter);
}

ScriptServices s_services = {host_set_turbo, host_load_slot, host_reset_console, host_dump};

// Also resets the position, the quit and failed flags and the controller bits, so a script loaded
// afterwards starts from nothing. Buffers an entry never had are null, which free accepts.
void free_script() {
  for (int i = 0; i < s_script.count; i++) {
    free(s_script.entries[i].bytes);
    free(s_script.entries[i].name);
  }
  free(s_script.entries);
  for (int i = 0; i < s_script.poke_count; i++) free(s_script.pokes[i].bytes);
  free(s_script.pokes);
  s_script = Script{};
}

// Appends the entry; false when memory ran out (the entry's buffers are
// freed then).
bool add_entry(const Entry& e) {
  if (s_script.count == s_script.capacity) {
    // Capacity runs 64, 128, 256 and so on. The result goes to a separate pointer first, so a
    // failed realloc leaves the old list intact.
    int cap = s_script.capacity ? 2 * s_script.capacity : 64;
    Entry* grown = (Entry*)realloc(s_script.entries, (size_t)cap * sizeof(Entry));
    if (!grown) {
      free(e.bytes);
      free(e.name);
      return false;
    }
    s_script.entries = grown;
    s_script.capacity = cap;
  }
  s_script.entries[s_script.count++] = e;
  return true;
}

void add_force_poke(u32 address, const u8* bytes, int count) {
  if (s_script.poke_count == s_script.poke_capacity) {
    int cap = s_script.poke_capacity ? 2 * s_script.poke_capacity : 8;
    ForcePoke* grown = (ForcePoke*)realloc(s_script.pokes, (size_t)cap * sizeof(ForcePoke));
    if (!grown) return;
    s_script.pokes = grown;
    s_script.poke_capacity = cap;
  }
  // A copy of its own, because free_script frees the entry's buffer and this one separately;
  // sharing one would free it twice.
  u8* copy = (u8*)malloc((size_t)count);
  if (!copy) return;
  memcpy(copy, bytes, (size_t)count);
  s_script.pokes[s_script.poke_count++] = {address, copy, count};
}

void write_wram(u32 address, const u8* bytes, int count) {
  // The sum is taken in 64 bits, so a high address cannot wrap round into range. A write that does
  // not fit wholly is dropped, not shortened.
  if (!bytes || count <= 0 || (u64)address + (u64)count > kWramSize) return;
  memcpy(g_ram + address, bytes, (size_t)count);
}

// Begins the entry with its delay. An index past the end is allowed: it gets no delay, and
// TickScript's loop stops on it.
void start_entry(int index) {
  s_script.index = index;
  s_script.counting_delay = 1;
  s_script.countdown = index < s_script.count ? s_script.entries[index].delay : 0;
}

// One command line (comment and line end already removed) into an entry;
// false when the line stores nothing.
bool parse_line(const char* line, int delay, int* pending_wait) {
  char cmd[64], word[64];
  int number = 0;
  int n = sscanf(line, "%63s %63s %d", cmd, word, &number);
  if (n <= 0) return false;
  Entry e = {};
  e.frames = 1;
  e.delay = delay;
  if (strcmp(cmd, "wait") == 0) {
    int frames = 0;
    // A wait stores no entry. Its frames pile up for the next one stored: "wait 10", "wait 5",
    // then a press gives that press a delay of 15.
    if (sscanf(line, "%*s %d", &frames) == 1) *pending_wait += frames;
    return false;
  }
  if (strcmp(cmd, "press") == 0) {
    if (n < 2) return false;
    e.kind = kPress;
    e.mask = ParseButtonMask(word);
    if (n >= 3) e.frames = number;
    // The low 12 bits are the first pad and the next 12 the second, as ParseButtonMask lays them
    // out.
    if (e.mask & 0xFFF) s_script.controllers |= 1;
    if (e.mask & 0xFFF000) s_script.controllers |= 2;
    return add_entry(e);
  }
  if (strcmp(cmd, "poke") == 0 || strcmp(cmd, "pokefor") == 0 || strcmp(cmd, "forcepoke") == 0) {
    unsigned address = 0;
    char hex[256];
    int frames = 1;
    int got = sscanf(line, "%*s %x %255s %d", &address, hex, &frames);
    if (got < 2) return false;
    // The buffer belongs to the entry from here on; add_entry frees it if the entry cannot be
    // stored.
    e.bytes = ParseHexBytes(address, hex, &e.count);
    if (!e.bytes) return false;
    e.address = address;
    e.kind = strcmp(cmd, "forcepoke") == 0 ? kForcePoke : kPoke;
    // The count is taken for "pokefor" alone, and one below 1 becomes 1; the other two act on a
    // single tick.
    if (strcmp(cmd, "pokefor") == 0 && got >= 3) e.frames = frames > 0 ? frames : 1;
    return add_entry(e);
  }
  if (strcmp(cmd, "until") == 0 || strcmp(cmd, "until16") == 0) {
    unsigned address = 0, value = 0;
    char op[8] = "";
    int timeout = kUntilDefaultTimeout;
    int got = sscanf(line, "%*s %x %7s %x %d", &address, op, &value, &timeout);
    e.width = strcmp(cmd, "until16") == 0 ? 2 : 1;
    bool op_ok = strcmp(op, "==") == 0 || strcmp(op, "!=") == 0;
    // The range check includes the width, which lets until_holds read the second byte of a 16-bit
    // value without a check of its own.
    if (got < 3 || (u64)address + (u64)e.width > kWramSize || !op_ok) {
      fprintf(stderr, "script: bad %s line: %s\n", cmd, line);
      return false;
    }
    e.kind = kUntil;
    e.address = address;
    e.not_equal = op[0] == '!';
    e.value = value & 0xFFFF;
    e.timeout = timeout;
    return add_entry(e);
  }
  if (strcmp(cmd, "turbo") == 0) {
    if (n < 2 || (strcmp(word, "on") != 0 && strcmp(word, "off") != 0)) {
      fprintf(stderr, "script: expected 'turbo on' or 'turbo off': %s\n", line);
      // Other bad lines are skipped, but this one fails the run: with quit set, TickScript plays
      // no entry.
      s_script.failed = 1;
      s_script.quit = 1;
      g_script_failed = 1;
      return false;
    }
    e.kind = kTurbo;
    e.on = strcmp(word, "on") == 0;
    return add_entry(e);
  }
  if (strcmp(cmd, "loadstate") == 0) {
    int slot = 0;
    sscanf(line, "%*s %d", &slot);
    e.kind = kLoadState;
    // Keeps the slot within 0..15, so 17 becomes 1. A missing number leaves slot 0.
    e.slot = slot & 15;
    return add_entry(e);
  }
  if (strcmp(cmd, "reset") == 0) {
    e.kind = kReset;
    return add_entry(e);
  }
  if (strcmp(cmd, "dump") == 0) {
    if (n < 2) return false;
    e.kind = kDump;
    // The word lives in a local buffer, so the entry needs a copy that outlasts this call.
    e.name = strdup(word);
    return e.name && add_entry(e);
  }
  if (strcmp(cmd, "quit") == 0) {
    e.kind = kQuit;
    return add_entry(e);
  }
  fprintf(stderr, "script: unknown command '%s'\n", cmd);
  return false;
}

bool until_holds(const Entry& e) {
  u32 v = g_ram[e.address];
  // The low byte comes first: bytes 34 12 compare as 0x1234.
  if (e.width == 2) v |= (u32)g_ram[e.address + 1] << 8;
  bool equal = v == e.value;
  return e.not_equal ? !equal : equal;
}

}  // namespace

// A null table or a null member selects the host's own function, so a caller may replace just one.
// The pointers are copied, and the table need not outlive the call.
void ScriptSetServices(const ScriptServices* services) {
  s_services.set_turbo = services && services->set_turbo ? services->set_turbo : host_set_turbo;
  s_services.load_slot = services && services->load_slot ? services->load_slot : host_load_slot;
  s_services.reset_console = services && services->reset_console ? services->reset_console : host_reset_console;
  s_services.dump = services && services->dump ? services->dump : host_dump;
}

// Returns a malloc buffer that the caller frees, or null with a count of 0 when the text is empty,
// odd in length, not hexadecimal or would run past the end of WRAM. "0aFF" gives the two bytes 0A
// FF.
u8* ParseHexBytes(u32 address, const char* hex, int* count) {
  if (count) *count = 0;
  if (!hex) return nullptr;
  size_t len = strlen(hex);
  if (len == 0 || len % 2 != 0) return nullptr;
  const size_t n = len / 2;
  if ((u64)address + (u64)n > kWramSize) return nullptr;
  u8* bytes = (u8*)malloc(n);
  if (!bytes) return nullptr;
  for (size_t i = 0; i < len; i++) {
    char c = hex[i];
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) {
      free(bytes);
      return nullptr;
    }
    // The even digit must assign, since the buffer is uninitialised, and the odd one is merged in:
    // "3f" makes 0x30, then 0x3F.
    bytes[i / 2] = (u8)(i % 2 == 0 ? v << 4 : bytes[i / 2] | v);
  }
  if (count) *count = (int)n;
  return bytes;
}

// Joins button names into one mask, each for the first pad unless prefixed "p2:". "a+p2:start"
// gives 0x100 | 0x008 << 12 = 0x8100. An unknown name is reported and adds nothing, while an empty
// or overlong part makes the whole result 0.
u32 ParseButtonMask(const char* text) {
  static const struct {
    const char* name;
    u32 bit;
  } kButtons[] = {{"b", 0x001},     {"y", 0x002},    {"select", 0x004}, {"start", 0x008},
                  {"up", 0x010},    {"down", 0x020}, {"left", 0x040},   {"right", 0x080},
                  {"a", 0x100},     {"x", 0x200},    {"l", 0x400},      {"r", 0x800}};
  if (!text) return 0;
  u32 mask = 0;
  const char* p = text;
  for (;;) {
    size_t len = strcspn(p, "+,|");
    if (len == 0 || len > 31) return 0;
    char part[32];
    memcpy(part, p, len);
    part[len] = 0;
    const char* name = part;
    int shift = 0;
    if (strncmp(part, "p1:", 3) == 0) {
      name = part + 3;
    } else if (strncmp(part, "p2:", 3) == 0) {
      name = part + 3;
      shift = 12;
    }
    u32 bit = 0;
    for (const auto& b : kButtons)
      if (strcmp(name, b.name) == 0) bit = b.bit;
    if (!bit) fprintf(stderr, "script: unknown button '%s'\n", part);
    mask |= bit << shift;
    p += len;
    if (!*p) break;
    p++;
    if (!*p) return 0;  // a separator at the end leaves an empty part
  }
  return mask;
}

namespace {

constexpr ScriptReadBounds kDefaultReadBounds = {kReadWholeFileMax, 10000};
ScriptReadBounds s_read_bounds = kDefaultReadBounds;

// The script ScriptFileRead read, kept for LoadScript: a pipe gives its text
// only once.
bool s_have_read;
// The stored text is used only when LoadScript gets this same path string.
std::string s_read_path;
std::string s_read_text;

// Reads the script at `path` whole into *text: a regular file, or a pipe
// (a shell's "<(...)", a FIFO, a redirected standard input) read until its
// writer closes it. Nothing else is read: a folder or a device (a terminal
// too) cannot be a script. At most the bound's bytes are taken, and a pipe
// whose writer keeps it open past the bound's wait is given up, so that a
// start never waits on it for ever. False with the reason after the path in
// *why: "cannot open '<path>': <reason>" or "cannot read ...".
bool read_script_text(const char* path, std::string* text, std::string* why) {
  text->clear();
  const std::string quoted = std::string("'") + (path ? path : "") + "'";
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, O_NOCTTY keeps a terminal from
  // becoming the controlling one, and O_CLOEXEC keeps the descriptor out of started programs. An
  // empty path is not tried and is reported as ENOENT.
  const int fd = path && path[0] ? open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
  if (fd < 0) {
    *why = "cannot open " + quoted + ": " + strerror(path && path[0] ? errno : ENOENT);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *why = "cannot open " + quoted + ": " + strerror(errno);
    close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
    const FileReadOutcome how = {S_ISDIR(st.st_mode) ? EISDIR : ENODEV, -1, (unsigned)(st.st_mode & S_IFMT)};
    *why = "cannot open " + quoted + ": " +
           (S_ISDIR(st.st_mode) ? std::string(strerror(EISDIR)) : std::string("it ") + FileReadRefusal(how));
    close(fd);
    return false;
  }
  const size_t limit = s_read_bounds.max_bytes;
  // Refuses a large file before reading; the check in the loop covers pipes, which have no size
  // beforehand, and files that grow.
  if (S_ISREG(st.st_mode) && (u64)st.st_size > limit) {
    *why = "cannot open " + quoted + ": it is too large to be read";
    close(fd);
    return false;
  }
  // A pipe is read as its writer gives it: poll first, since a read finds
  // no writer (and so an end) before the writer of a FIFO has opened it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(s_read_bounds.wait_ms);
  char chunk[4096];
  for (;;) {
    using std::chrono::milliseconds;
    // What is left of one deadline for the whole read, so a writer that sends a little at a time
    // cannot extend it. Once it has passed, poll is asked without waiting.
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd p = {fd, POLLIN, 0};
    const int ready = S_ISREG(st.st_mode) ? 1 : poll(&p, 1, left > 0 ? (int)left : 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      char seconds[32];
      snprintf(seconds, sizeof seconds, "%g", s_read_bounds.wait_ms / 1000.0);
      *why = "cannot read " + quoted + ": its writer did not close it within " + seconds + " seconds";
      break;
    }
    const ssize_t n = ready < 0 ? -1 : read(fd, chunk, sizeof chunk);
    // An interrupted read or one that finds no data goes round again, where the deadline is
    // checked for a pipe.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      *why = "cannot read " + quoted + ": " + strerror(errno);
      break;
    }
    // The end of the file, or a pipe whose writers have all closed it: the loop's one successful
    // way out.
    if (n == 0) {
      close(fd);
      return true;
    }
    if (text->size() + (size_t)n > limit) {
      *why = "cannot open " + quoted + ": it is too large to be read";
      break;
    }
    text->append(chunk, (size_t)n);
  }
  close(fd);
  // The failures that break out of the loop end here, so a partly read script is not handed on.
  text->clear();
  return false;
}

}  // namespace

void ScriptSetReadBounds(const ScriptReadBounds* bounds) { s_read_bounds = bounds ? *bounds : kDefaultReadBounds; }

bool ScriptFileRead(const char* path) {
  std::string why;
  s_have_read = read_script_text(path, &s_read_text, &why);
  s_read_path = s_have_read ? path : "";
  if (!s_have_read) fprintf(stderr, "script: %s\n", why.c_str());
  return s_have_read;
}

// Drops the running script first, so a path that cannot be read leaves an empty script, not the
// old one.
void LoadScript(const char* path) {
  free_script();
  std::string text, why;
  if (s_have_read && path && s_read_path == path) {
    // Takes the stored text and marks it used; a later load of the same path reads the file again.
    text.swap(s_read_text);
    s_have_read = false;
    s_read_path.clear();
  } else if (!read_script_text(path, &text, &why)) {
    fprintf(stderr, "script: cannot open '%s'\n", path ? path : "");
    return;
  }
  // Lines of up to 255 characters, as a file's are read: a longer one comes
  // in pieces, each a line of its own.
  int pending_wait = 0;
  size_t at = 0;
  while (at < text.size()) {
    char line[256];
    size_t n = 0;
    while (n < sizeof line - 1 && at < text.size()) {
      line[n++] = text[at];
      if (text[at++] == '\n') break;
    }
    line[n] = 0;
    char* hash = strchr(line, '#');
    if (hash) *hash = 0;
    line[strcspn(line, "\r\n")] = 0;
    // A changed count shows that the line stored an entry, which has then taken the wait as its
    // delay. Blank, rejected and "wait" lines leave the sum standing for the next entry.
    int before = s_script.count;
    parse_line(line, pending_wait, &pending_wait);
    if (s_script.count != before) pending_wait = 0;
  }
  if (s_script.count > 0) fprintf(stderr, "script: loaded %d entries from '%s'\n", s_script.count, path);
  start_entry(0);
}

// Writes in the order the pokes were added, so where two overlap the later one wins.
void ApplyScriptForcePokes() {
  for (int i = 0; i < s_script.poke_count; i++)
    write_wram(s_script.pokes[i].address, s_script.pokes[i].bytes, s_script.pokes[i].count);
}

int ScriptQuitRequested() { return s_script.quit; }
int ScriptFailed() { return s_script.failed; }
u32 ScriptControllersUsed() { return s_script.controllers; }

// Returns the buttons held on this tick, 0 for none. Forced writes come first and go on after the
// script has quit or run out.
u32 TickScript() {
  ApplyScriptForcePokes();
  if (s_script.quit) return 0;
  while (s_script.index < s_script.count) {
    Entry& e = s_script.entries[s_script.index];
    if (s_script.counting_delay) {
      // A delay of 2 returns 0 on two ticks, and the entry starts on the third.
      if (s_script.countdown > 0) {
        s_script.countdown--;
        return 0;
      }
      s_script.counting_delay = 0;
      s_script.countdown = e.frames;
    }
    switch (e.kind) {
      case kUntil:
        if (until_holds(e)) {
          fprintf(stderr, "script f=%u until %05X ok after %d frames\n", snes_frame_counter, e.address, e.waited);
          start_entry(s_script.index + 1);
          continue;
        }
        // The condition is tested before the limit: with a timeout of 2 it is tested on three
        // ticks and fails on the third.
        if (e.waited < e.timeout) {
          e.waited++;
          return 0;
        }
        fprintf(stderr, "script f=%u until %05X timed out after %d frames\n", snes_frame_counter, e.address, e.timeout);
        s_script.failed = 1;
        s_script.quit = 1;
        // Unlike the script's own flag, this global is not cleared by free_script.
        g_script_failed = 1;
        return 0;
      case kDump: {
        int r = s_services.dump(e.name);
        fprintf(stderr, "script f=%u dump %s %s\n", snes_frame_counter, e.name, r == 0 ? "ok" : "partial");
        start_entry(s_script.index + 1);
        // Goes on within the same tick, so several dumps in a row show the same moment.
        continue;
      }
      case kTurbo:
        s_services.set_turbo(e.on);
        fprintf(stderr, "script f=%u turbo %s\n", snes_frame_counter, e.on ? "on" : "off");
        start_entry(s_script.index + 1);
        continue;
      case kQuit:
        fprintf(stderr, "script f=%u quit\n", snes_frame_counter);
        s_script.quit = 1;
        start_entry(s_script.index + 1);
        return 0;
      default:
        break;
    }
    // The tick after the last acting one returns 0, which releases the buttons between two
    // presses: "press a 2" returns the mask twice, then 0, and the next entry starts on the tick
    // after.
    if (s_script.countdown <= 0) {
      start_entry(s_script.index + 1);
      return 0;
    }
    s_script.countdown--;
    switch (e.kind) {
      case kPress:
        return e.mask;
      case kPoke:
        write_wram(e.address, e.bytes, e.count);
        return 0;
      case kForcePoke:
        // Only registers the poke. This tick's forced writes are already done, so the first write
        // comes with the next ApplyScriptForcePokes.
        add_force_poke(e.address, e.bytes, e.count);
        return 0;
      case kLoadState:
        s_services.load_slot(e.slot);
        return 0;
      case kReset:
        s_services.reset_console();
        return 0;
      default:
        return 0;
    }
  }
  // Running out of entries does not request a quit; that takes a "quit" line or a failure.
  return 0;
}
