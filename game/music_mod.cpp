// Custom music: options, folders, driver arming, command interception, the
// frame step, decoding jobs and the save-state record.
#include "game/music_mod.h"

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>

#include "base/ini_text.h"
#include "base/audio_lock.h"
#include "base/env_switch.h"
#include "base/le_bytes.h"
#include "base/runtime_globals.h"
#include "game/mods_builtin.h"
#include "game/mods_gameplay.h"
#include "game/music_track.h"
#include "game/vesk_host_calls.h"
#include "mods/mod_runtime_services.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "runtime/core/audio/apu_port.h"
#include "runtime/core/audio/mod_audio.h"
#include "runtime/core/state/state_stream.h"
#include "runtime/machine/apu/apu.h"
#include "runtime/machine/apu/dsp.h"
#include "runtime/machine/snes.h"

// Replaces the game's music with files from the user's folders. MusicApuWrite watches sound port
// 0, maps a music command to a slot and records it as wanted; MusicFrame then moves the current
// slot towards the wanted one, fading out the old track, queueing a decode and starting the
// stream. One decoding job exists at a time, and s_job_state says whether the worker or the main
// thread may touch it. While a stream runs, playback fields of s_track are changed under the APU
// lock. Save states store the wanted slot and position, which are applied after loading.
const char* const kSlotDir[15] = {"title",  "weapon-select", "stage1", "stage2",      "stage3",
                                  "stage4", "stage5",        "stage6", "stage7",      "stage8",
                                  "boss",   "stage-clear",   "game-over", "ending", "any"};

namespace {

// These index kSlotDir, where stage N sits at N + 1.
constexpr int kSlotBoss = 10;
constexpr int kSlotStageClear = 11;
constexpr int kSlotGameOver = 12;
constexpr int kSlotEnding = 13;
// Offset in g_ram of the stage number, counted from 0.
constexpr u32 kStageByte = 0x0230;
// Written to port 0 in place of a music command that a custom track replaces.
constexpr u8 kDriverCommand = 0x14;

// Options.
bool s_random;
bool s_loop = true;
int s_volume = 100;
bool s_keep_jingles = true;
bool s_match_loudness = true;
bool s_caption_on = true;
int s_caption_anchor;
// A negative value means that no skip key is polled.
int s_skip_scancode = 17;
char s_root[1024] = "music";

bool s_active;
// Until s_armed is set, port writes are counted but not read as commands. s_upload_seen records
// that a burst of writes large enough to be the driver upload has gone by.
bool s_armed, s_upload_seen;
int s_quiet_frames, s_port0_this_frame;
// The wanted pair is set by the game's commands and by loaded states. The current pair is what the
// player has acted on, and MusicFrame makes it follow. Slot -1 means no custom music.
int s_want_slot = -1, s_want_stage;
int s_cur_slot = -1, s_cur_stage;
bool s_have_track;
// The stream is given a pointer to this object, so it has to be stopped before the samples are
// released.
MusicTrack s_track;
bool s_skip_pending, s_skip_key_was_down;
// A loaded state asks for this file at this position. The request stays pending until the track is
// in place or is no longer wanted.
bool s_seek_pending;
char s_seek_path[1024];
u32 s_seek_pos;
// The raw record is parked here while a state is being read and takes effect in
// VeskCustomMusicOnStateLoaded.
u8 s_loaded_state[12];
u8 s_loaded_position[516];
bool s_loaded_state_valid, s_loaded_position_valid;
int s_failures;
u32 s_frame;
FILE* s_log;

MusicJob s_job;
std::atomic<int> s_job_state;  // 0 idle, 1 decoding, 2 result ready
// Raised whenever the wanted music changes, so that a result still being decoded for the old
// choice is recognized as stale.
u32 s_job_generation;
int s_next_index[kMusicSlotIndices];
int s_last_index[kMusicSlotIndices];
std::mt19937 s_rng;

// Does nothing without a log target. Each line is flushed at once, so the log is complete up to a
// crash.
__attribute__((format(printf, 1, 2))) void MusicLog(const char* format, ...) {
  if (!s_log) return;
  fprintf(s_log, "[music] f=%u ", s_frame);
  va_list args;
  va_start(args, format);
  vfprintf(s_log, format, args);
  va_end(args);
  fputc('\n', s_log);
  fflush(s_log);
}

void open_log() {
  // stderr may be the current target and must stay open for the rest of the program.
  if (s_log && s_log != stderr) fclose(s_log);
  s_log = nullptr;
  const char* target = env_switch_text("VESK_MUSIC_LOG");
  if (!target) return;
  // The value 1 logs to stderr; other text is a file name to append to. If it cannot be opened,
  // logging stays off.
  s_log = strcmp(target, "1") == 0 ? stderr : fopen(target, "a");
}

// Option text of feature "custom_music"; the default when unreadable or empty.
std::string option(const char* id, const char* fallback) {
  char value[1024];
  if (!snes_mod_runtime_feature_option_value_c(kVeskGameplayPackage, "custom_music", id, value, sizeof value) ||
      !value[0])
    return fallback;
  return value;
}

void read_options() {
  // Each switch is compared with its non-default word, so an unknown value falls back to the
  // default.
  s_random = option("order", "sequential") == "random";
  s_loop = option("on_end", "loop") != "next";
  s_volume = atoi(option("volume", "100").c_str());
  s_keep_jingles = option("keep_jingles", "true") != "false";
  s_match_loudness = option("match_loudness", "true") != "false";
  s_caption_on = option("now_playing", "true") != "false";
  s_caption_anchor = option("now_playing_position", "bottom_center") == "bottom_right" ? 1 : 0;
  std::string key = option("skip_key", "n");
  // An unrecognized key name gives -1, which turns the skip key off.
  s_skip_scancode = key == "m" ? 16 : key == "n" ? 17 : key == "backspace" ? 42 : key == "end" ? 77 : -1;
  if (!snes_mod_runtime_resource_path_c(kVeskGameplayPackage, "custom_music", "music_folder", s_root, sizeof s_root) ||
      !s_root[0])
    snprintf(s_root, sizeof s_root, "music");
}

const char kReadme[] =
    "Custom music for Brazenwing\n"
    "===========================\n"
    "\n"
    "Put your own music files in these folders. Each folder replaces one\n"
    "piece of the game's music:\n"
    "\n"
    "  title          title screen\n"
    "  weapon-select  weapon select screen\n"
    "  stage1..stage8 each stage\n"
    "  boss           boss fights (or boss-stage1..boss-stage8 for one stage)\n"
    "  stage-clear    stage clear jingle (used only when \"Keep the original\n"
    "                 jingles\" is off)\n"
    "  game-over      game over / continue jingle (same)\n"
    "  ending         the ending and credits\n"
    "  any            used for any music folder above that is empty\n"
    "\n"
    "A folder with several files plays them in order or at random (see the\n"
    "Mods page). A folder with no files, and nothing in any/, keeps the\n"
    "game's original music.\n"
    "\n"
    "Formats: WAV, MP3, OGG, FLAC, and MSU-1 .pcm tracks.\n"
    "\n"
    "Seamless loops: name a pair  My Song.intro.ogg  and  My Song.loop.ogg\n"
    "(any formats, same sample rate). The intro plays once, then the loop\n"
    "part repeats. Loop points inside WAV files and MSU-1 .pcm files are\n"
    "used too.\n"
    "\n"
    "The skip key (N by default, see the Mods page) moves to the next song\n"
    "in the folder that is playing.\n";

void prepare_folders() {
  std::error_code ignored;
  std::filesystem::create_directories(s_root, ignored);
  char path[1200];
  // Existing folders make mkdir fail harmlessly. The boss-stage folders are optional and are not
  // created here.
  for (const char* dir : kSlotDir) {
    snprintf(path, sizeof path, "%s/%s", s_root, dir);
    mkdir(path, 0755);
  }
  snprintf(path, sizeof path, "%s/README.txt", s_root);
  // Anything at the name is left alone, and never opened (a FIFO would wait).
  struct stat st;
  // lstat does not follow links, so even a dangling link counts as present and is left in place.
  if (lstat(path, &st) == 0) return;
  platform_write_file_atomic(path, kReadme, strlen(kReadme));
}

bool has_tracks(const char* folder) { return !ListTracks(folder).empty(); }

// The folder that replaces `slot` on 1-based `stage`, and the slot index it
// counts under.
bool ResolveDir(int slot, int stage, char* folder, size_t size, int* index) {
  // The most specific folder wins. A boss on stage 3 tries boss-stage3, then boss, then any, and
  // both boss folders share one index.
  if (slot == kSlotBoss && stage >= 1 && stage <= 8) {
    snprintf(folder, size, "%s/boss-stage%d", s_root, stage);
    if (has_tracks(folder)) {
      *index = kSlotBoss;
      return true;
    }
  }
  snprintf(folder, size, "%s/%s", s_root, kSlotDir[slot]);
  if (has_tracks(folder)) {
    *index = slot;
    return true;
  }
  // Jingles do not fall back to any/, so a full-length song there does not replace a short cue.
  if (slot == kSlotStageClear || slot == kSlotGameOver) return false;
  snprintf(folder, size, "%s/any", s_root);
  *index = kMusicSlotAny;
  return has_tracks(folder);
}

bool start_stream() { return snes_mod_audio_stream_start(TrackFill, &s_track, s_track.rate, s_track.channels, s_volume); }

void release_track() {
  MusicReleaseTrack(&s_track);
  s_have_track = false;
}

void RunJob(MusicJob* job) {
  MusicDecodeJob(job);
  // Publishing state 2 is the worker's last step, because from then on the main thread owns s_job.
  s_job_state.exchange(2);
}

void* JobThread(void* job) {
  // Decoding gives way to the game, but a busy machine must not hold a track
  // back for seconds.
  platform_lower_thread_priority();
  RunJob(static_cast<MusicJob*>(job));
  return nullptr;
}

void QueueJob(const char* folder, const char* name) {
  // Outside the idle state the worker may be using s_job, or its result may not have been
  // collected, so clearing it here would corrupt it.
  if (s_job_state.load() != 0) return;
  memset(&s_job, 0, sizeof s_job);
  snprintf(s_job.path, sizeof s_job.path, "%s/%s", folder, name);
  // "My Song.loop.ogg" looks for "My Song.intro.wav", then pcm, mp3, ogg and flac, and takes the
  // first that opens. Without a match intro_path stays empty and the loop part is decoded alone.
  if (const char* loop = strstr(name, ".loop.")) {
    static const char* const kIntroExt[] = {"wav", "pcm", "mp3", "ogg", "flac"};
    for (const char* ext : kIntroExt) {
      char intro[1024];
      snprintf(intro, sizeof intro, "%s/%.*s.intro.%s", folder, (int)(loop - name), name, ext);
      if (FILE* f = OpenRegularFile(intro, "rb", nullptr, 0)) {
        fclose(f);
        snprintf(s_job.intro_path, sizeof s_job.intro_path, "%s", intro);
        break;
      }
    }
  }
  s_job.slot = s_cur_slot;
  s_job.stage = s_cur_stage;
  s_job.loudness = s_match_loudness;
  // Slot, stage and generation are stamped on the job for install_result to compare with the
  // values current when it finishes.
  s_job.generation = ++s_job_generation;
  // The state must change before the thread exists, or a fast worker's 2 would be overwritten by
  // this 1.
  s_job_state.exchange(1);
  MusicLog("loading %s", s_job.path);
  pthread_attr_t attr;
  pthread_t thread;
  bool started = false;
  if (pthread_attr_init(&attr) == 0) {
    // The thread is detached, so it is not joined; completion is seen through s_job_state.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    started = pthread_create(&thread, &attr, JobThread, &s_job) == 0;
    pthread_attr_destroy(&attr);
  }
  // Without a thread the file is decoded right here. The game stalls meanwhile, but the result is
  // collected the same way.
  if (!started) RunJob(&s_job);
}

// A saved seek path is followed only when it names a file under the music
// root: a state file from elsewhere must not make the game read any file.
bool seek_path_allowed(const char* path) {
  char root[PATH_MAX], file[PATH_MAX];
  // realpath resolves links and "..", so the comparison is between real locations.
  if (!realpath(s_root, root) || !realpath(path, file)) return false;
  size_t n = strlen(root);
  // The slash after the prefix stops a sibling such as "music2" from matching the root "music".
  return strncmp(file, root, n) == 0 && file[n] == '/';
}

void queue_from_slot() {
  // A saved track takes precedence over the normal choice. The request stays pending because
  // install_result still needs it to set the position; if the file cannot be opened, the slot's
  // folder is used.
  if (s_seek_pending) {
    FILE* f = seek_path_allowed(s_seek_path) ? OpenRegularFile(s_seek_path, "rb", nullptr, 0) : nullptr;
    if (f) {
      fclose(f);
      const char* slash = strrchr(s_seek_path, '/');
      std::string folder = slash ? std::string(s_seek_path, (size_t)(slash - s_seek_path)) : std::string(".");
      QueueJob(folder.c_str(), slash ? slash + 1 : s_seek_path);
      return;
    }
    s_seek_pending = false;
  }
  char folder[1200];
  int index = 0;
  if (!ResolveDir(s_cur_slot, s_cur_stage, folder, sizeof folder, &index)) {
    MusicLog("slot %s has nothing playable now; silence", kSlotDir[s_cur_slot]);
    // Setting both slots keeps MusicFrame from seeing a change. The game's command was already
    // replaced, so silence follows until the next one.
    s_want_slot = s_cur_slot = -1;
    return;
  }
  std::vector<std::string> names = ListTracks(folder);
  if (names.empty()) return;
  int pick = MusicChooseFile((int)names.size(), index, s_random, s_next_index, s_last_index, s_rng);
  QueueJob(folder, names[(size_t)pick].c_str());
}

void install_result() {
  // A skip or a new command during decoding changes at least one of these, and the finished track
  // is then thrown away.
  bool current = s_job.generation == s_job_generation && s_job.slot == s_cur_slot && s_job.stage == s_cur_stage;
  if (!s_job.success) {
    MusicLog("cannot play %s", s_job.path);
    s_job_state.exchange(0);
    if (s_cur_slot != -1) {
      // Returning to idle lets MusicFrame try another pick. The counter ends this when the files
      // keep failing, by giving up the slot.
      if (s_failures >= 256) {
        s_failures = 0;
        s_want_slot = s_cur_slot = -1;
      } else {
        s_failures++;
      }
    }
    return;
  }
  if (!current || s_have_track) {
    MusicReleaseTrack(&s_job.track);
    s_job_state.exchange(0);
    return;
  }
  s_track = s_job.track;
  // The sample block now has one owner, s_track; the job must not keep a second pointer to it.
  s_job.track.samples = nullptr;
  s_track.loop = s_loop;
  s_have_track = true;
  // These values are copied out first because s_job may be reused once the state is 0.
  double gain_db = s_job.gain_db;
  u32 decode_ms = s_job.decode_ms;
  char intro[1024];
  snprintf(intro, sizeof intro, "%s", s_job.intro_path);
  s_job_state.exchange(0);
  // The position is set before the stream starts, so no lock is needed. A position beyond the end
  // restarts the track at 0.
  if (s_seek_pending && strcmp(s_seek_path, s_track.path) == 0) {
    s_track.position = s_seek_pos < s_track.frames ? s_seek_pos : 0;
    s_seek_pending = false;
    MusicLog("resuming at %.1f s", (double)s_track.position / s_track.rate);
  }
  if (!start_stream()) {
    snes_mod_audio_stream_stop();
    release_track();
    return;
  }
  MusicLog("playing %s%s%s (%u Hz, %u ch, %.1f s, loop from %.1f s, %+.1f dB, decoded in %u ms)", intro,
           intro[0] ? " + " : "", s_track.path, s_track.rate, s_track.channels,
           (double)s_track.frames / s_track.rate, (double)s_track.loop_start / s_track.rate, gain_db, decode_ms);
  if (s_caption_on && g_vesk_host_calls.caption) g_vesk_host_calls.caption(s_track.name, 4000, s_caption_anchor, 18);
}

// Used for the periodic log line. Gives -1 when there is no sound hardware to inspect, which
// differs from 0 voices sounding.
int voices_sounding() {
  if (!g_snes || !g_snes->apu || !g_snes->apu->dsp) return -1;
  int count = 0;
  rtl_apu_settle();
  RtlApuLock();
  for (const DspVoice& voice : g_snes->apu->dsp->voices)
    if (voice.envelopeLevel >= 33) count++;
  RtlApuUnlock();
  return count;
}

}  // namespace

void ResetCustomMusic() {
  // Clearing this makes both callbacks return at once. The track itself stays in s_track, and
  // MusicFrame resumes or releases it if the mod is activated again.
  s_active = false;
  // A mod switched off must not leave its track playing over the game.
  if (s_have_track) snes_mod_audio_stream_stop();
}

void ActivateCustomMusic() {
  // Options come first because the folder setup and the closing log line depend on them.
  read_options();
  open_log();
  s_rng.seed((u32)time(nullptr));
  // -1 marks that no file has been picked yet under an index.
  std::fill(s_last_index, s_last_index + kMusicSlotIndices, -1);
  prepare_folders();
  s_active = true;
  snes_mod_register_frame_callback(MusicFrame);
  snes_mod_register_apu_write_callback(MusicApuWrite);
  const char* caption = !s_caption_on ? "off" : s_caption_anchor == 1 ? "bottom right" : "bottom centre";
  MusicLog("active: folder %s, %s, %s, volume %d%%, jingles %s, loudness %s, caption %s, skip key %d, decoders mp3 %d "
           "ogg %d flac %d",
           s_root, s_random ? "random" : "sequential", s_loop ? "loop" : "next", s_volume,
           s_keep_jingles ? "kept" : "replaceable", s_match_loudness ? "matched" : "as recorded", caption,
           s_skip_scancode, MusicDecoderMp3Available() ? 1 : 0, MusicDecoderOggAvailable() ? 1 : 0,
           MusicDecoderFlacAvailable() ? 1 : 0);
}

void RegisterVeskMusicMods(const VeskModRegistry& to) {
  to.reset_callback(ResetCustomMusic);
  to.activation_plugin("brazenwingvesk.custom_music", ActivateCustomMusic);
}

// Returns 1 when a custom track takes over the command and 0 when the game's own music is to play.
// It starts no playback itself; it leaves the wanted slot for MusicFrame.
int MusicApuWrite(u16 address, u8 value) {
  if (address != 0x2140 || !s_active) return 0;
  // Counting comes before the armed test, since arming depends on these counts.
  s_port0_this_frame++;
  if (!s_armed) return 0;
  int stage = g_ram[kStageByte] + 1;
  // A stage byte of 2 is stage 3 and slot 4. Bytes from 8 up have no stage folder and give -1.
  int stage_slot = g_ram[kStageByte] < 8 ? stage + 1 : -1;
  int slot = -1;
  switch (value) {
    // On stage 8 this command selects the ending instead of the stage music.
    case 0x01: slot = stage == 8 ? kSlotEnding : stage_slot; break;
    case 0x02: slot = kSlotBoss; break;
    case 0x03: slot = 1; break;
    case 0x04: slot = 0; break;
    case 0x05: slot = kSlotGameOver; break;
    case 0x06: case 0x07: case 0x08: case 0x09: slot = stage_slot; break;
    case 0x0A: slot = kSlotStageClear; break;
    default: break;
  }
  const char* reason = nullptr;
  char folder[1200];
  int index = 0;
  if (slot < 0)
    reason = "no slot";
  else if ((slot == kSlotStageClear || slot == kSlotGameOver) && s_keep_jingles)
    reason = "jingle kept";
  else if (!ResolveDir(slot, stage, folder, sizeof folder, &index))
    reason = "slot empty";
  if (reason) {
    MusicLog("cmd %02X stage %d: original (%s)", value, stage, reason);
    // An unreplaced command also ends custom music: MusicFrame sees the wanted slot change and
    // fades the track out.
    s_want_slot = -1;
    return 0;
  }
  MusicLog("cmd %02X stage %d: replaced (%s)", value, stage, kSlotDir[slot]);
  RtlApuWrite(0x2140, kDriverCommand);
  s_want_slot = slot;
  s_want_stage = stage;
  // A repeated command would otherwise show no change, so it is turned into a skip that makes a
  // fresh pick.
  if (slot == s_cur_slot && stage == s_cur_stage) s_skip_pending = true;
  return 1;
}

void MusicFrame() {
  if (!s_active) return;
  s_frame++;
  // The driver upload uses port 0 for its handshake, so its bytes could pass for commands. More
  // than 7 writes in one frame mark the upload, and 30 frames in a row without a write mark its
  // end.
  if (s_port0_this_frame > 7) s_upload_seen = true;
  s_quiet_frames = s_port0_this_frame ? 0 : s_quiet_frames + 1;
  s_port0_this_frame = 0;
  if (!s_armed && s_upload_seen && s_quiet_frames >= 30) {
    s_armed = true;
    MusicLog("armed (sound driver loaded)");
  }

  if (s_skip_scancode >= 0) {
    bool down = g_vesk_host_calls.key_down && g_vesk_host_calls.key_down(s_skip_scancode);
    // Acts on the press alone, so holding the key down skips one song.
    if (down && !s_skip_key_was_down && s_cur_slot != -1) {
      MusicLog("skip");
      s_skip_pending = true;
    }
    s_skip_key_was_down = down;
  }

  if (s_seek_pending) {
    // The saved file is already loaded, so it jumps to the position without decoding again.
    // Adopting the wanted slot keeps the change test below from fading it out.
    if (s_want_slot != -1 && s_have_track && strcmp(s_track.path, s_seek_path) == 0) {
      RtlApuLock();
      s_track.position = s_seek_pos < s_track.frames ? s_seek_pos : 0;
      s_track.fade_length = s_track.fade_remaining = 0;
      s_track.ended = s_track.fade_done = false;
      RtlApuUnlock();
      s_seek_pending = false;
      s_cur_slot = s_want_slot;
      s_cur_stage = s_want_stage;
      s_skip_pending = false;
    } else if (s_want_slot == -1) {
      s_seek_pending = false;
    } else if (s_cur_slot != s_want_slot || s_have_track || s_cur_stage != s_want_stage) {
      snes_mod_audio_stream_stop();
      if (s_have_track) release_track();
      s_cur_slot = s_want_slot;
      s_cur_stage = s_want_stage;
      s_skip_pending = false;
      s_job_generation++;
    }
  }

  bool change = s_want_slot != s_cur_slot || (s_want_slot != -1 && s_want_stage != s_cur_stage) || s_skip_pending;

  // The stream has stopped. A finished or unwanted track is released; otherwise the stream is
  // started again on the same track, which keeps its position.
  if (!snes_mod_audio_stream_active() && s_have_track) {
    if (s_track.ended || s_track.fade_done || change) {
      snes_mod_audio_stream_stop();
      release_track();
    } else if (!start_stream()) {
      release_track();
    }
  }

  if (change) {
    if (s_have_track) {
      // A change takes several frames. The first starts a fade of about 0.35 seconds, later ones
      // leave it running, and once the track has been released the other branch switches slots.
      // The length is at least 1 because 0 means no fade.
      RtlApuLock();
      if (s_track.fade_length == 0) {
        u32 length = std::max<u32>(1, (u32)(s_track.rate * 0.35));
        s_track.fade_length = s_track.fade_remaining = length;
      }
      RtlApuUnlock();
    } else {
      if (s_want_slot != s_cur_slot) MusicLog("music: %s", s_want_slot == -1 ? "original" : kSlotDir[s_want_slot]);
      s_cur_slot = s_want_slot;
      s_cur_stage = s_want_stage;
      s_skip_pending = false;
      s_job_generation++;
    }
  }

  // Collected after the slot switch, so a result for the previous slot is judged stale in this
  // same frame.
  if (s_job_state.load() == 2) install_result();

  // Comes last so that a failed or discarded result, which has just returned the job to idle, can
  // be followed by a new request at once.
  if (!s_have_track && s_cur_slot != -1 && s_cur_slot == s_want_slot && !s_skip_pending && s_job_state.load() == 0)
    queue_from_slot();

  if (s_log && s_frame % 60 == 0)
    MusicLog("voices sounding: %d, custom: %s", voices_sounding(), s_have_track ? s_track.name : "none");
}

// Writes 12 + 516 bytes in every case, so the record's size does not depend on what is playing. An
// inactive mod stores slot -1.
void VeskCustomMusicSaveState(SaveLoadInfo* s) {
  u8 head[12];
  memcpy(head, "VSKN", 4);
  put_u32(head + 4, (u32)(s_active ? s_want_slot : -1));
  put_u32(head + 8, (u32)(s_active ? s_want_stage : 0));
  u8 body[516] = {};
  // A path of at most 511 bytes fits behind the 4-byte position and leaves a terminating zero.
  // During a slot change the old track is not recorded.
  if (s_active && s_have_track && s_cur_slot == s_want_slot && strlen(s_track.path) <= 511) {
    RtlApuLock();
    u32 position = s_track.position;
    RtlApuUnlock();
    put_u32(body, position);
    memcpy(body + 4, s_track.path, strlen(s_track.path));
  }
  s->func(s, head, sizeof head);
  s->func(s, body, sizeof body);
}

void VeskCustomMusicLoadState(SaveLoadInfo* s) {
  s_loaded_state_valid = s_loaded_position_valid = false;
  if (RtlStateBytesRemaining(s) < sizeof s_loaded_state) return;
  s->func(s, s_loaded_state, sizeof s_loaded_state);
  // A record tagged VSKN carries the position block after the head, while VSKM has the head alone.
  // Other tags leave nothing to apply.
  if (memcmp(s_loaded_state, "VSKN", 4) == 0) {
    if (RtlStateBytesRemaining(s) < sizeof s_loaded_position) return;
    s->func(s, s_loaded_position, sizeof s_loaded_position);
    // The path is later read as a string, so its end is forced here whatever the state held.
    s_loaded_position[sizeof s_loaded_position - 1] = 0;
    s_loaded_state_valid = true;
    s_loaded_position_valid = s_loaded_position[4] != 0;
  } else if (memcmp(s_loaded_state, "VSKM", 4) == 0) {
    s_loaded_state_valid = true;
  }
}

void VeskCustomMusicOnStateLoaded() {
  if (s_active) {
    // The restored machine may already be past the driver upload, so waiting to see one could
    // leave the commands unread.
    s_armed = true;
    s_seek_pending = false;
    int slot = (int)get_u32(s_loaded_state + 4);
    // The slot comes from the state data and indexes kSlotDir later, so it is range-checked first.
    if (s_loaded_state_valid && slot >= 0 && slot < kMusicSlots) {
      s_want_slot = slot;
      s_want_stage = (int)get_u32(s_loaded_state + 8);
      if (s_loaded_position_valid) {
        snprintf(s_seek_path, sizeof s_seek_path, "%s", (const char*)s_loaded_position + 4);
        s_seek_pos = get_u32(s_loaded_position);
        s_seek_pending = true;
      }
    } else {
      // Without a usable record the custom track fades out, leaving the restored game's own music.
      s_want_slot = -1;
    }
  }
  // A record is applied once; a later state without one must not pick it up.
  s_loaded_state_valid = s_loaded_position_valid = false;
}

void VeskCustomMusicDropLoadedState() { s_loaded_state_valid = s_loaded_position_valid = false; }

void VeskCustomMusicOnReset() {
  // After a reset the driver is uploaded again, so commands are ignored until MusicFrame has seen
  // that finish.
  s_armed = s_upload_seen = false;
  s_quiet_frames = 0;
  s_want_slot = -1;
}

// The pointer refers to the live track, whose contents change when MusicFrame releases or replaces
// it.
const MusicTrack* VeskCustomMusicTrack() { return s_have_track ? &s_track : nullptr; }
