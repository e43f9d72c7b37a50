#include "runtime/machine/msu1/msu1.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/ini_text.h"
#include "base/audio_lock.h"
#include "base/env_switch.h"
#include "platform/fs.h"
#include "runtime/machine/snes_core_hooks.h"

Msu1State g_msu1;

static const char kMsuId[6] = {'S', '-', 'M', 'S', 'U', '1'};
static Msu1TrackResolver s_track_resolver;
static void* s_track_context;

// Where the mixer stands in a track beyond its file's position: the fraction
// of a source frame and the frames read ahead but not yet passed.
struct MixPlace {
  double phase;
  i16 carry[8][2];
  u32 carryCount;
};

// Mixer state, touched only by msu1_mix and reset by track loads.
static double s_mix_phase;
static i16 s_mix_carry[8][2];
static u32 s_mix_carry_count;

static MixPlace live_mix() {
  MixPlace place;
  place.phase = s_mix_phase;
  memcpy(place.carry, s_mix_carry, sizeof place.carry);
  place.carryCount = s_mix_carry_count;
  return place;
}

static void set_live_mix(const MixPlace& place) {
  s_mix_phase = place.phase;
  memcpy(s_mix_carry, place.carry, sizeof s_mix_carry);
  s_mix_carry_count = place.carryCount;
}
static i16* s_mix_buf;  // stereo frames
static size_t s_mix_buf_cap;
// Track number the open track file belongs to (above $FFFF: none), so that a
// state load of the same track only seeks.
static u32 s_open_track = 0x10000;

// What the audio thread plays while the run-ahead's speculative frames run:
// the playback the last frame run for real left, set aside at their first
// write that changes what plays. Their track loads and control writes reach
// only the registers the game reads, and the return to the frame just run
// takes the set-aside playback back as it has played on, so nothing of the
// look-ahead is heard: a track it loads is heard once, from its start, when
// the frame that loads it is run for real.
struct HeardPlayback {
  bool aside;
  FILE* file;  // may be the open track file as well (no load since)
  u32 track;
  u32 loopSample;
  u32 headerSize;
  bool playing;
  bool repeat;
  u8 volume;
  MixPlace place;
};
static HeardPlayback s_heard;

namespace {
struct AudioLock {
  AudioLock() { RtlApuLock(); }
  ~AudioLock() { RtlApuUnlock(); }
};

bool speculative_frame() {
  return g_snes_core_hooks.speculative_frame && g_snes_core_hooks.speculative_frame();
}

// Closes the open track file unless the set-aside playback plays it.
void close_track() {
  if (g_msu1.trackFile && !(s_heard.aside && g_msu1.trackFile == s_heard.file)) fclose(g_msu1.trackFile);
  g_msu1.trackFile = nullptr;
  s_open_track = 0x10000;
}

void set_heard_aside() {
  if (s_heard.aside) return;
  s_heard = {true,          g_msu1.trackFile, s_open_track,  g_msu1.loopSample, g_msu1.headerSize,
             g_msu1.playing, g_msu1.repeat,    g_msu1.volume, live_mix()};
}

// The return to the frame just run: the set-aside playback is the open track
// again, and a track the look-ahead opened is closed.
void take_heard_back() {
  if (!s_heard.aside) return;
  close_track();
  s_heard.aside = false;
  g_msu1.trackFile = s_heard.file;
  s_open_track = s_heard.track;
  g_msu1.loopSample = s_heard.loopSample;
  g_msu1.headerSize = s_heard.headerSize;
  g_msu1.playing = s_heard.playing;
  g_msu1.repeat = s_heard.repeat;
  g_msu1.volume = s_heard.volume;
  set_live_mix(s_heard.place);
}

// A frame run for real while the playback is still set aside: the look-ahead
// was not taken back (its return failed), so what it set up is the game's
// now and is heard from here on.
void keep_look_ahead() {
  if (!s_heard.aside) return;
  s_heard.aside = false;
  if (s_heard.file == g_msu1.trackFile) set_live_mix(s_heard.place);  // the same file, played on
  else if (s_heard.file) fclose(s_heard.file);
}

void close_files() {
  if (s_heard.aside && s_heard.file && s_heard.file != g_msu1.trackFile) fclose(s_heard.file);
  s_heard.aside = false;
  close_track();
  if (g_msu1.dataFile) fclose(g_msu1.dataFile);
  g_msu1.dataFile = nullptr;
}

// Copies `value` into basePath; false (nothing changed) when it does not fit.
bool set_base(const char* value, size_t length) {
  if (length >= sizeof g_msu1.basePath) {
    fprintf(stdout, "[MSU-1] base path too long (%zu bytes); MSU-1 left without a pack\n", length);
    return false;
  }
  memcpy(g_msu1.basePath, value, length);
  g_msu1.basePath[length] = 0;
  return true;
}

struct PrefixCount {
  char prefix[1024];
  int count;
};
struct PrefixScan {
  PrefixCount found[16];
  int n;
};

// "<prefix>-<digits>.pcm" (any case, at least 7 characters): counts the prefix.
void note_track_file(const char* name, void* ctx) {
  auto* scan = (PrefixScan*)ctx;
  size_t len = strlen(name);
  if (len < 7 || strcasecmp(name + len - 4, ".pcm") != 0) return;
  size_t dot = len - 4;
  if (!isdigit((unsigned char)name[dot - 1])) return;
  size_t p = dot - 1;
  while (p > 0 && isdigit((unsigned char)name[p - 1])) p--;
  if (p == 0 || name[p - 1] != '-') return;
  size_t dash = p - 1;
  if (dash < 1 || dash > 1023) return;
  for (int i = 0; i < scan->n; i++)
    if (strlen(scan->found[i].prefix) == dash && !memcmp(scan->found[i].prefix, name, dash)) {
      scan->found[i].count++;
      return;
    }
  if (scan->n >= 16) return;
  memcpy(scan->found[scan->n].prefix, name, dash);
  scan->found[scan->n].prefix[dash] = 0;
  scan->found[scan->n].count = 1;
  scan->n++;
}

void msu_resolve_base_if_dir() {
  if (!platform_is_directory(g_msu1.basePath)) return;
  char dir[1024];
  snprintf(dir, sizeof dir, "%s", g_msu1.basePath);
  size_t len = strlen(dir);
  while (len > 1 && (dir[len - 1] == '/' || dir[len - 1] == '\\')) dir[--len] = 0;
  auto* scan = (PrefixScan*)calloc(1, sizeof(PrefixScan));
  if (!scan) return;
  if (platform_list_directory(dir, note_track_file, scan) && scan->n > 0) {
    int best = 0;
    for (int i = 1; i < scan->n; i++)
      if (scan->found[i].count > scan->found[best].count) best = i;
    char base[2048];
    int n = snprintf(base, sizeof base, "%s/%s", dir, scan->found[best].prefix);
    if (n > 0 && set_base(base, (size_t)n)) {
      fprintf(stdout, "[MSU-1] pack base auto-detected: %s (%d tracks)\n", g_msu1.basePath, scan->found[best].count);
      fflush(stdout);
    }
  }
  free(scan);
}

bool open_data() {
  if (!g_msu1.dataFile && !g_msu1.dataOpenTried) {
    g_msu1.dataOpenTried = true;
    char path[1100];
    int n = snprintf(path, sizeof path, "%s.msu", g_msu1.basePath);
    if (n > 0 && (size_t)n < sizeof path) g_msu1.dataFile = OpenRegularFile(path, "rb", nullptr, 0);
  }
  return g_msu1.dataFile != nullptr;
}

void load_track(u16 track) {
  g_msu1.track = track;
  close_track();
  g_msu1.playing = false;
  g_msu1.trackMissing = false;
  set_live_mix(MixPlace{});
  char name[1056] = {0};
  bool named;
  if (s_track_resolver) {
    named = s_track_resolver(s_track_context, g_msu1.basePath, track, name, sizeof name) && name[0] &&
            memchr(name, 0, sizeof name) != nullptr;
  } else {
    int n = snprintf(name, sizeof name, "%s-%u.pcm", g_msu1.basePath, (unsigned)track);
    named = n > 0 && (size_t)n < sizeof name;
  }
  // A track is played as it is read: a FIFO or a device there is passed by.
  FILE* f = named ? OpenRegularFile(name, "rb", nullptr, 0) : nullptr;
  if (!f) {
    g_msu1.trackMissing = true;
    return;
  }
  // A track that cannot hold its 8-byte header is damaged: what little it
  // has would be played again and again as a buzz.
  u8 head[8];
  if (fread(head, 1, 8, f) != 8) {
    fclose(f);
    g_msu1.trackMissing = true;
    return;
  }
  if (!memcmp(head, "MSU1", 4)) {
    g_msu1.loopSample = (u32)head[4] | (u32)head[5] << 8 | (u32)head[6] << 16 | (u32)head[7] << 24;
    g_msu1.headerSize = 8;
  } else {
    g_msu1.loopSample = 0;
    g_msu1.headerSize = 0;
    fseek(f, 0, SEEK_SET);
  }
  g_msu1.trackFile = f;
  s_open_track = track;
}

// Reads up to n stereo frames into out; returns the whole frames read.
size_t read_frames(FILE* file, i16* out, size_t n) {
  if (n == 0) return 0;
  size_t got = fread(out, 4, n, file);
  // Track files are little-endian: swap on a big-endian host.
  const u16 probe = 1;
  if (*(const u8*)&probe == 0)
    for (size_t i = 0; i < 2 * got; i++) out[i] = (i16)__builtin_bswap16((u16)out[i]);
  return got;
}

double output_rate() {
  return g_snes_core_hooks.audio_output_rate ? g_snes_core_hooks.audio_output_rate() : 44100.0;
}
}  // namespace

int msu1_init() {
  close_files();
  memset(&g_msu1, 0, sizeof g_msu1);
  g_msu1.volume = 255;
  const char* v = env_switch_text("VELMORA_MSU1");
  if (!v) return 0;
  g_msu1.enabled = true;
  if (!strcasecmp(v, "1") || !strcasecmp(v, "on") || !strcasecmp(v, "auto") || !strcasecmp(v, "true")) {
    g_msu1.awaitingRomPath = true;
    fprintf(stdout, "[MSU-1] enabled: base='%s'\n", "(awaiting ROM path)");
  } else {
    g_msu1.baseKnown = set_base(v, strlen(v));
    if (g_msu1.baseKnown) msu_resolve_base_if_dir();
    fprintf(stdout, "[MSU-1] enabled: base='%s'\n", g_msu1.basePath);
  }
  fflush(stdout);
  return 0;
}

void msu1_set_rom_path(const char* path) {
  if (!g_msu1.enabled || !g_msu1.awaitingRomPath || g_msu1.baseKnown || !path || !*path) return;
  size_t len = strlen(path);
  const char* dot = strrchr(path, '.');
  const char* slash = strrchr(path, '/');
  const char* back = strrchr(path, '\\');
  const char* sep = slash > back ? slash : back;
  if (dot && (!sep || dot > sep)) len = (size_t)(dot - path);
  g_msu1.baseKnown = set_base(path, len);
}

bool msu1_enabled() { return g_msu1.enabled && g_msu1.baseKnown; }

u8 msu1_read(u16 address) {
  if (!msu1_enabled()) return 0;
  AudioLock lock;
  if (!speculative_frame()) keep_look_ahead();
  u8 reg = address & 7;
  if (reg == 0) return (u8)(1 + 8 * g_msu1.trackMissing + 16 * g_msu1.playing + 32 * g_msu1.repeat);
  if (reg == 1) {
    if (!open_data()) return 0;
    int c = fgetc(g_msu1.dataFile);
    return c == EOF ? 0 : (u8)c;
  }
  return (u8)kMsuId[reg - 2];
}

void msu1_write(u16 address, u8 value) {
  if (!msu1_enabled()) return;
  AudioLock lock;
  if (!speculative_frame()) keep_look_ahead();
  else if ((address & 7) >= 5) set_heard_aside();  // a track load, volume or control write
  switch (address & 7) {
    case 0:
    case 1:
    case 2:
      g_msu1.seek[address & 7] = value;
      break;
    case 3: {
      g_msu1.seek[3] = value;
      if (open_data()) {
        u32 off = (u32)g_msu1.seek[0] | (u32)g_msu1.seek[1] << 8 | (u32)g_msu1.seek[2] << 16 | (u32)value << 24;
        fseeko(g_msu1.dataFile, (off_t)off, SEEK_SET);
      }
      break;
    }
    case 4:
      g_msu1.track = (u16)((g_msu1.track & 0xFF00) | value);
      break;
    case 5:
      load_track((u16)((g_msu1.track & 0xFF) | value << 8));
      break;
    case 6:
      g_msu1.volume = value;
      break;
    case 7:
      g_msu1.repeat = (value & 2) != 0;
      g_msu1.playing = (value & 1) && g_msu1.trackFile && !g_msu1.trackMissing;
      break;
  }
}

void msu1_set_track_resolver(Msu1TrackResolver resolver, void* context) {
  AudioLock lock;
  s_track_resolver = resolver;
  s_track_context = context;
}

namespace {
// Adds `count` frames of the track in `file` to `frames`, from `place` on;
// clears `playing` where the track ends.
void mix_track(i16* frames, int count, FILE* file, u32 loopSample, u32 headerSize, bool repeat, u8 volume,
               bool* playing, MixPlace* place) {
  if (!*playing || !file) return;
  double rate = output_rate();
  double step = rate < 1 ? 1.0 : 44100.0 / rate;
  double lastd = (count - 1) * step + place->phase;
  size_t last = lastd > 0 ? (size_t)lastd : 0;
  size_t need = last + 2;
  if (need > s_mix_buf_cap) {
    auto* grown = (i16*)realloc(s_mix_buf, need * 2 * sizeof(i16));
    if (!grown) return;
    s_mix_buf = grown;
    s_mix_buf_cap = need;
  }
  i16* src = s_mix_buf;
  size_t have = place->carryCount < need ? place->carryCount : need;
  memcpy(src, place->carry, have * 2 * sizeof(i16));
  have += read_frames(file, src + 2 * have, need - have);
  if (have < need) {
    if (repeat) {
      // Loop back as often as the block needs: a loop region can be shorter
      // than what is left of the block. An empty region ends playback.
      off_t loop = (off_t)loopSample * 4 + headerSize;
      while (have < need) {
        if (fseeko(file, loop, SEEK_SET) != 0) {
          *playing = false;
          break;
        }
        size_t got = read_frames(file, src + 2 * have, need - have);
        have += got;
        if (got == 0) {
          *playing = false;
          break;
        }
      }
    } else {
      *playing = false;
    }
  }
  if (have < need) memset(src + 2 * have, 0, (need - have) * 2 * sizeof(i16));

  if (volume > 0) {
    for (int i = 0; i < count; i++) {
      double pos = i * step + place->phase;
      size_t k = (size_t)pos;
      size_t a = k < last + 1 ? k : last + 1;
      size_t b = k <= last ? k + 1 : last + 1;
      double f = pos - (double)k;
      for (int c = 0; c < 2; c++) {
        int sa = src[2 * a + c], sb = src[2 * b + c];
        int s = (int)(sa + (sb - sa) * f);
        s = s * volume / 255;
        int mixed = frames[2 * i + c] + s;
        frames[2 * i + c] = (i16)(mixed < -32768 ? -32768 : mixed > 32767 ? 32767 : mixed);
      }
    }
  }
  double end = count * step + place->phase;
  size_t used = (size_t)end < need ? (size_t)end : need;
  size_t carry = need - used > 8 ? 8 : need - used;
  memcpy(place->carry, src + 2 * used, carry * 2 * sizeof(i16));
  place->carryCount = (u32)carry;
  place->phase = end - (double)used;
}
}  // namespace

void msu1_mix(i16* frames, int count) {
  if (count <= 0 || !frames || !msu1_enabled()) return;
  if (s_heard.aside)
    mix_track(frames, count, s_heard.file, s_heard.loopSample, s_heard.headerSize, s_heard.repeat, s_heard.volume,
              &s_heard.playing, &s_heard.place);
  else {
    MixPlace place = live_mix();
    mix_track(frames, count, g_msu1.trackFile, g_msu1.loopSample, g_msu1.headerSize, g_msu1.repeat, g_msu1.volume,
              &g_msu1.playing, &place);
    set_live_mix(place);
  }
}

// The block, written only while the MSU-1 is active and found by its tag when
// loading (what follows the cartridge part, the machine's core block, never
// begins with it): "MSU1", then flags (bit 0 a track is open, 1 playing,
// 2 repeat, 3 track missing, 4 the data file's opening was tried), volume,
// track (u16), the four seek bytes, the track and data file positions (i64,
// -1 none), the mixer's phase (f64), its carried frame count (u32), 8 carried
// frames and the number of the open track (u16; $2004 alone changes only
// `track`).
void msu1_saveload(SaveLoadInfo* stream) {
  if (!stream) return;
  static const u8 kTag[4] = {'M', 'S', 'U', '1'};
  u8 block[kMsu1StateBlockSize] = {};
  const bool active = msu1_enabled();
  if (!stream->peek) {
    if (!active) return;
    memcpy(block, kTag, 4);
    block[4] = (u8)((g_msu1.trackFile ? 1 : 0) | g_msu1.playing << 1 | g_msu1.repeat << 2 |
                    g_msu1.trackMissing << 3 | g_msu1.dataOpenTried << 4);
    block[5] = g_msu1.volume;
    memcpy(block + 6, &g_msu1.track, 2);
    memcpy(block + 8, g_msu1.seek, 4);
    i64 trackPos = g_msu1.trackFile ? (i64)ftello(g_msu1.trackFile) : -1;
    i64 dataPos = g_msu1.dataFile ? (i64)ftello(g_msu1.dataFile) : -1;
    memcpy(block + 12, &trackPos, 8);
    memcpy(block + 20, &dataPos, 8);
    memcpy(block + 28, &s_mix_phase, 8);
    memcpy(block + 36, &s_mix_carry_count, 4);
    memcpy(block + 40, s_mix_carry, sizeof s_mix_carry);
    const u16 openTrack = (u16)s_open_track;
    memcpy(block + 72, &openTrack, 2);
    saveload_bytes(stream, block, sizeof block);
    return;
  }
  take_heard_back();
  u8 tag[4];
  if (!stream->peek(stream, 0, tag, 4) || memcmp(tag, kTag, 4) != 0) return;  // saved without the MSU-1
  saveload_bytes(stream, block, sizeof block);
  if (!active) return;
  const u8 flags = block[4];
  u16 track, openTrack;
  i64 trackPos, dataPos;
  double phase;
  u32 carry;
  memcpy(&track, block + 6, 2);
  memcpy(&trackPos, block + 12, 8);
  memcpy(&dataPos, block + 20, 8);
  memcpy(&phase, block + 28, 8);
  memcpy(&carry, block + 36, 4);
  memcpy(&openTrack, block + 72, 2);
  // The run-ahead's return to the frame just run: the audio thread has played
  // the track on since that frame was saved, and what it played stays played.
  // The same track keeps its file position and the mixer's; the registers
  // and the data file go back as saved.
  const bool returning = g_snes_core_hooks.runahead_returning && g_snes_core_hooks.runahead_returning();
  const bool played_on = returning && (flags & 1) && g_msu1.trackFile && s_open_track == openTrack;
  if (flags & 1) {
    if (!g_msu1.trackFile || s_open_track != openTrack) load_track(openTrack);
    if (!played_on && g_msu1.trackFile && trackPos >= 0) fseeko(g_msu1.trackFile, (off_t)trackPos, SEEK_SET);
  } else {
    close_track();
  }
  g_msu1.track = track;
  g_msu1.playing = (flags & 2) && g_msu1.trackFile;
  g_msu1.repeat = (flags & 4) != 0;
  g_msu1.trackMissing = (flags & 8) != 0;
  g_msu1.volume = block[5];
  memcpy(g_msu1.seek, block + 8, 4);
  if (flags & 16) {
    if (open_data() && dataPos >= 0) fseeko(g_msu1.dataFile, (off_t)dataPos, SEEK_SET);
  } else {
    if (g_msu1.dataFile) fclose(g_msu1.dataFile);
    g_msu1.dataFile = nullptr;
    g_msu1.dataOpenTried = false;
  }
  if (played_on) return;
  s_mix_phase = phase >= 0 && phase < 8 ? phase : 0;
  s_mix_carry_count = carry <= 8 ? carry : 0;
  memcpy(s_mix_carry, block + 40, sizeof s_mix_carry);
}
