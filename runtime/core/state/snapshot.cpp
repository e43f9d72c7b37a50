// Snapshot save and load through files and memory.
//
// Every load first takes an undo point (a complete in-memory snapshot of the
// running game plus the execution bookkeeping a load may touch). A stream
// that fails part-way, or a field a component rejects, puts the undo point
// back, so a damaged or crafted state never leaves a half-loaded machine.
#include "runtime/core/state/snapshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/ini_text.h"
#include "base/audio_lock.h"
#include "base/le_bytes.h"
#include "base/runtime_globals.h"
#include "platform/fs.h"
#include "runtime/core/audio/apu_port.h"
#include "runtime/core/audio/audio_out.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/state/exec_state.h"
#include "runtime/core/state/runahead.h"
#include "runtime/core/state/save_files.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/audio/mod_audio.h"
#include "runtime/core/state/snapshot_internal.h"
#include "runtime/core/state/state_file_problem.h"
#include "runtime/core/state/state_stream.h"
#include "runtime/machine/dma.h"
#include "runtime/machine/snes.h"
#include "runtime/machine/snes_core_hooks.h"
#include "runtime/ppu/ppu.h"
#include "runtime/ppu/ppu_render.h"

static const u8 kSnapshotMagic[4] = {'S', 'L', 'T', 'R'};
// Largest snapshot file read into memory: many times the largest machine
// stream (about 1 MB with every coprocessor and the largest battery RAM).
static const unsigned long kSnapshotFileMax = 64ul << 20;

static const RtlGameInfo* game() { return g_rtl_game_info; }

static bool gate_allows() {
  const RtlGameInfo* g = game();
  return !(g && g->save_allowed && !g->save_allowed());
}

static const char* guard_identity() {
  const RtlGameInfo* g = game();
  return (g && g->guard_identity) ? g->guard_identity() : nullptr;
}

static void write_header(u8* p) {
  memcpy(p, kSnapshotMagic, 4);
  put_u32(p + 4, kSnapshotVersion);
}

// The oldest version this program still loads: the format's oldest, or the
// game's own floor where that is later.
static u32 oldest_loadable_version() {
  const u32 min = game() ? game()->min_state_version : 0;
  return min > kSnapshotOldestVersion ? min : kSnapshotOldestVersion;
}

static bool version_acceptable(u32 version) {
  return version >= oldest_loadable_version() && version <= kSnapshotVersion;
}

// Components reject out-of-range fields by failing the stream through the
// machine's hook record; make sure it points here before any load.
static void install_stream_fail_hook() {
  if (!g_snes_core_hooks.state_stream_fail) g_snes_core_hooks.state_stream_fail = RtlStateStreamFail;
}

// Machine stream and game records; the caller holds RtlApuLock.
static void save_body(SaveLoadInfo* s) {
  snes_saveload_set_version(kSnapshotVersion);
  snes_saveload(g_snes, s);
  if (game() && game()->state_save_extra) game()->state_save_extra(s);
}

// ---- saving ----

size_t RtlSaveSnapshotToMemory(void* buffer, size_t capacity) {
  if (!gate_allows() || !g_snes) return 0;
  rtl_apu_settle();  // the APU as it stands at the guest's moment
  const char* identity = guard_identity();
  size_t start = 0;
  if (identity) {
    if (!snes_snapshot_guard_identity_valid(identity)) return 0;
    if (buffer && capacity < kSnapshotGuardHeaderSize) return 0;
    start = kSnapshotGuardHeaderSize;
  }
  u8* out = (u8*)buffer;
  SaveLoadMem s;
  state_stream_mem_init(&s, out, capacity, start, true);
  if (out) {
    if (start + kSnapshotHeaderSize > capacity) {
      s.failed = 1;
    } else {
      write_header(out + start);
      s.position = start + kSnapshotHeaderSize;
    }
  } else {
    s.position = start + kSnapshotHeaderSize;
  }
  RtlApuLock();
  save_body(&s.head);
  RtlApuUnlock();
  if (s.failed) return 0;
  if (!identity) return (size_t)s.position;
  return snes_snapshot_guard_finish(out, capacity, (size_t)s.position - kSnapshotGuardHeaderSize, identity);
}

// Opens "<path>.tmp" for a state; false with the reason noted.
static bool open_state_file(PlatformAtomicFile* af, const char* path) {
  errno = 0;
  if (platform_atomic_open(af, path)) return true;
  // What stands at the name ("it is a pipe (FIFO)") says more than the
  // refusal's errno.
  const char* why = af->refused ? af->refused : errno ? strerror(errno) : "refused";
  RtlNoteSaveFailure(why);
  printf("Failed fopen for save: %s: %s\n", path, why);
  return false;
}

// Puts a written state in place: its bytes are on disk first, then a file a
// load refused at that path is moved aside, then the rename. So a failed save
// leaves every file as it was.
static bool commit_state_file(PlatformAtomicFile* af) {
  errno = 0;
  const bool on_disk = !ferror(af->file) && platform_fsync(af->file);
  if (!on_disk) {
    const char* why = errno ? strerror(errno) : "the write failed";
    RtlNoteSaveFailure(why);
    printf("Save write error: %s: %s\n", af->final_path, why);
    platform_atomic_abort(af);
    return false;
  }
  if (!RtlKeepRefusedState(af->final_path)) {
    RtlNoteSaveFailure("the file there, which did not load, could not be kept under another name");
    platform_atomic_abort(af);
    return false;
  }
  errno = 0;
  if (platform_atomic_commit(af)) return true;
  RtlNoteSaveFailure(errno ? strerror(errno) : "refused");
  return false;
}

static bool save_snapshot_file(const char* path) {
  PlatformAtomicFile af;
  if (guard_identity()) {
    size_t size = RtlSaveSnapshotToMemory(nullptr, 0);
    u8* image = size ? (u8*)malloc(size) : nullptr;
    bool made = image && RtlSaveSnapshotToMemory(image, size) == size;
    if (!made) {
      RtlNoteSaveFailure(size && !image ? strerror(ENOMEM) : "the state could not be made");
      free(image);
      return false;
    }
    bool ok = open_state_file(&af, path);
    errno = 0;
    if (ok && fwrite(image, 1, size, af.file) != size) {
      const char* why = errno ? strerror(errno) : "the write failed";
      RtlNoteSaveFailure(why);
      printf("Save write error: %s: %s\n", path, why);
      platform_atomic_abort(&af);
      ok = false;
    }
    free(image);
    return ok && commit_state_file(&af);
  }
  if (!g_snes) return false;
  // Written under a temporary name and renamed over the old file only when
  // complete and on disk, so a failed save keeps the previous one.
  if (!open_state_file(&af, path)) return false;
  u8 header[kSnapshotHeaderSize];
  write_header(header);
  bool header_ok = fwrite(header, 1, sizeof(header), af.file) == sizeof(header);
  SaveLoadFile s;
  RtlApuLock();
  state_stream_file_init(&s, af.file, true);
  if (!header_ok) s.failed = 1;
  if (header_ok) {
    snes_saveload_set_version(kSnapshotVersion);
    snes_saveload(g_snes, &s.head);
  }
  if (game() && game()->state_save_extra) game()->state_save_extra(&s.head);
  RtlApuUnlock();
  if (s.failed) {
    const char* why = errno ? strerror(errno) : "the state did not fit";
    RtlNoteSaveFailure(why);
    printf("Save write error: %s: %s\n", path, why);
    platform_atomic_abort(&af);
    return false;
  }
  return commit_state_file(&af);
}

bool RtlSaveSnapshot(const char* path) {
  if (!gate_allows() || !path) {
    RtlNoteSaveFailure("saving is not possible now");
    return false;
  }
  RtlNoteSaveFailure("");
  return save_snapshot_file(path);
}

size_t RtlSnapshotGuestSize(u32* version_out) {
  if (!g_snes || !g_snes->cpu) return 0;
  RtlApuLock();
  u32 version = snes_saveload_get_version();
  u8 e = g_snes->cpu->e;
  SaveLoadMem s;
  state_stream_mem_init(&s, nullptr, 0, kSnapshotHeaderSize, true);
  snes_saveload_set_version(kSnapshotVersion);
  snes_saveload(g_snes, &s.head);
  snes_saveload_set_version(version);
  g_snes->cpu->e = e;
  RtlApuUnlock();
  if (s.failed) return 0;
  if (version_out) *version_out = kSnapshotVersion;
  return (size_t)s.position;
}

// ---- undo point ----

namespace {
struct StateUndo {
  u8* image;
  size_t capacity;
  size_t length;
  u32 saveload_version;
  u8 cpu_e;
  u8 hdma_pending_init;
  ExecutionStateRecord exec;
  ExecStatePending pending;
  PpuRasterKept raster;
  bool taken;
};
}  // namespace

static StateUndo s_undo;

// Saves the running game into the undo buffer, growing it when needed. Saving
// clears the Cpu record's E flag, so it is put back afterwards.
bool snapshot_undo_take() {
  s_undo.taken = false;
  if (!g_snes || !g_snes->cpu) return false;
  RtlApuLock();
  s_undo.saveload_version = snes_saveload_get_version();
  s_undo.cpu_e = g_snes->cpu->e;
  s_undo.hdma_pending_init = dma_hdma_pending_init_get(g_dma);
  exec_state_pending_get(&s_undo.pending);
  exec_state_gather(&s_undo.exec);
  ppu_rasterKeep(&s_undo.raster);
  bool ok = false;
  for (int attempt = 0; attempt < 2 && !ok; attempt++) {
    SaveLoadMem s;
    state_stream_mem_init(&s, s_undo.image, s_undo.capacity, 0, true);
    // Without a buffer the stream would only measure.
    if (s_undo.image) save_body(&s.head);
    if (s_undo.image && !s.failed) {
      s_undo.length = (size_t)s.position;
      ok = true;
      break;
    }
    // Too small: measure and grow once.
    SaveLoadMem m;
    state_stream_mem_init(&m, nullptr, 0, 0, true);
    save_body(&m.head);
    size_t want = (size_t)m.position + (size_t)m.position / 8 + 4096;
    u8* grown = (u8*)realloc(s_undo.image, want);
    if (!grown) break;
    s_undo.image = grown;
    s_undo.capacity = want;
  }
  snes_saveload_set_version(s_undo.saveload_version);
  g_snes->cpu->e = s_undo.cpu_e;
  RtlApuUnlock();
  s_undo.taken = ok;
  return ok;
}

void snapshot_undo_restore(bool apply_exec_record) {
  if (!s_undo.taken || !g_snes) return;
  RtlApuLock();
  SaveLoadMem s;
  state_stream_mem_init(&s, s_undo.image, s_undo.length, 0, false);
  snes_saveload_set_version(kSnapshotVersion);
  snes_saveload(g_snes, &s.head);
  size_t left = RtlStateBytesRemaining(&s.head);
  if (game() && game()->state_load_extra && !s.failed && left != SIZE_MAX && left > 0)
    game()->state_load_extra(&s.head, kSnapshotVersion);
  if (s.failed) fprintf(stderr, "[state] could not restore the running game after a failed load\n");
  if (apply_exec_record) exec_state_apply(&s_undo.exec, false);
  snes_saveload_set_version(s_undo.saveload_version);
  g_snes->cpu->e = s_undo.cpu_e;
  dma_hdma_pending_init_set(g_dma, s_undo.hdma_pending_init);
  exec_state_pending_set(&s_undo.pending);
  ppu_rasterPutBack(&s_undo.raster);
  RtlApuUnlock();
}

// ---- loading ----

static const char* s_refused_as;
static const char* s_refused_because;
static u32 s_refused_newer;
static u32 s_refused_older;
// Why the last file load could not read its file (kept only when it could not).
static StateFileProblem s_file_problem;
static bool s_file_unreadable;

void RtlSnapshotRefuse(SaveLoadInfo* s, const char* what) {
  RtlStateStreamFail(s);
  s_refused_as = what;
}

const char* RtlSnapshotRefusedAs() { return s_refused_as; }

void RtlSnapshotRefuseBecause(SaveLoadInfo* s, const char* reason) {
  RtlStateStreamFail(s);
  s_refused_because = reason;
}

const char* RtlSnapshotRefusedBecause() { return s_refused_because; }

u32 RtlSnapshotRefusedNewer() { return s_refused_newer; }

u32 RtlSnapshotRefusedOlder() { return s_refused_older; }

u32 RtlSnapshotOldestLoadable() { return oldest_loadable_version(); }

const char* RtlSnapshotUnreadable() { return s_file_unreadable ? s_file_problem.said : nullptr; }

const char* RtlSnapshotUnreadableBrief() { return s_file_unreadable ? s_file_problem.brief : nullptr; }

bool RtlSnapshotFileMissing() { return s_file_problem.missing; }

static void forget_refusal() {
  s_refused_as = nullptr;
  s_refused_because = nullptr;
  s_refused_newer = 0;
  s_refused_older = 0;
  s_file_problem = StateFileProblem{};
  s_file_unreadable = false;
}

// The file at `path` did not open to be read: what stands there instead.
static void note_open_problem(const char* path, const FileReadOutcome& how) {
  state_file_problem(path, how, &s_file_problem);
  s_file_unreadable = !s_file_problem.missing;
}

// A read of an opened state file failed with `error` (not a file that ended
// early, which is judged as a damaged state).
static void note_read_problem(int error) {
  state_file_read_problem(error, &s_file_problem);
  s_file_unreadable = true;
}

// Reads up to `size` bytes of `fd` from where it stands; stops at the end of
// the file or at an error, whose errno goes to *error.
static size_t read_fd(int fd, u8* out, size_t size, int* error) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, out + got, size - got);
    if (n > 0) {
      got += (size_t)n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n < 0) *error = errno ? errno : EIO;
      break;
    }
  }
  return got;
}

// A version this program reads; one past the newest it knows is kept as a
// state a newer version of the program wrote, one before the oldest it still
// loads as a state an older version wrote.
static bool version_readable(u32 version) {
  if (version > kSnapshotVersion) s_refused_newer = version;
  if (version < oldest_loadable_version()) s_refused_older = version;
  return version_acceptable(version);
}

// Closing steps of every successful load.
static void finish_load(u32 version, bool bump_generation) {
  g_snes->masterClock = g_cpu.master;
  // Mod audio plays on across the run-ahead's return to the present: no mod
  // frame ran in the speculative frames, so what plays is still what it was.
  if (!snes_runahead_returning()) snes_mod_audio_stop_all();
  PpuResetWidescreenOamHistory(g_ppu);
  if (game() && game()->state_loaded) game()->state_loaded(version);
  if (bump_generation) rtl_state_generation_bump();
}

// Machine stream and game records from a positioned stream. The undo point
// must have been taken; a failure puts it back.
static bool load_body(SaveLoadInfo* s, u32 version, bool bump_generation, const char* what,
                      bool (*accept)() = nullptr) {
  install_stream_fail_hook();
  RtlApuLock();
  snes_saveload_set_version(version);
  snes_saveload(g_snes, s);
  size_t left = RtlStateBytesRemaining(s);
  // The current layout always carries the game's records and nothing after
  // them: an image cut after the machine stream, or with bytes appended, is
  // not one this program wrote. Older layouts may end after the machine.
  const bool complete_layout = version >= kSnapshotCompleteLayoutVersion;
  if (game() && game()->state_load_extra && !state_stream_failed(s) && left != SIZE_MAX &&
      (left > 0 || complete_layout))
    game()->state_load_extra(s, version);
  if (complete_layout && !state_stream_failed(s)) {
    left = RtlStateBytesRemaining(s);
    if (left != SIZE_MAX && left > 0) {
      fprintf(stderr, "[state] %zu unexpected bytes after the game's records; state refused\n", left);
      RtlStateStreamFail(s);
    }
  }
  bool failed = state_stream_failed(s);
  // Judged before any closing step, so that a refusal here has none of them.
  const bool refused = !failed && accept && !accept();
  // A jump in the game restarts the sound with a fade; a rollback (no new
  // generation) is none, and its sound plays on unbroken.
  if (!failed && !refused && bump_generation) rtl_audio_output_reset_stream();
  RtlApuUnlock();
  if (refused) {
    snapshot_undo_restore(true);
    return false;
  }
  if (failed) {
    snapshot_undo_restore(false);
    if (s_refused_as || s_refused_because)
      fprintf(stderr, "[state] %s refused: %s; the running game is unchanged\n", what,
              s_refused_as ? s_refused_as : s_refused_because);
    else
      fprintf(stderr, "[state] %s is damaged or incomplete; the running game is unchanged\n", what);
    return false;
  }
  finish_load(version, bump_generation);
  return true;
}

bool snapshot_load_image(const void* data, size_t size, bool bump_generation, bool take_undo, bool (*accept)()) {
  forget_refusal();
  if (!gate_allows() || !g_snes || !data) return false;
  const char* identity = guard_identity();
  const u8* payload = nullptr;
  size_t length = 0;
  if (!snes_snapshot_guard_open((const u8*)data, size, identity, &payload, &length)) return false;
  if (length < kSnapshotHeaderSize || memcmp(payload, kSnapshotMagic, 4) != 0) return false;
  u32 version = get_u32(payload + 4);
  if (!version_readable(version)) return false;
  if (game() && game()->load_check && !game()->load_check(payload, length)) return false;
  if (take_undo && !snapshot_undo_take()) return false;
  SaveLoadMem s;
  state_stream_mem_init(&s, (u8*)payload, length, kSnapshotHeaderSize, false);
  return load_body(&s.head, version, bump_generation, "snapshot", accept);
}

bool RtlLoadSnapshotFromMemory(const void* data, size_t size) {
  return snapshot_load_image(data, size, true, true);
}

static const u8 kGuardMagicPrefix[8] = {'R', 'S', 'G', 'U', 'A', 'R', 'D', 0x01};

static bool load_snapshot_file(const char* path) {
  FileReadOutcome how;
  FILE* f = OpenRegularFile(path, "rb", &how, 0);
  if (!f) {
    note_open_problem(path, how);
    return false;
  }
  u8 head[8];
  size_t got = fread(head, 1, sizeof(head), f);
  if (fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return false;
  }
  const RtlGameInfo* g = game();
  bool guarded = got == 8 && memcmp(head, kGuardMagicPrefix, 8) == 0;
  if (guarded || (g && (g->guard_identity || g->load_check))) {
    if (fseek(f, 0, SEEK_END) != 0) {
      fclose(f);
      return false;
    }
    long end = ftell(f);
    if (end <= 0 || fseek(f, 0, SEEK_SET) != 0) {
      fclose(f);
      return false;
    }
    // Read whole only what could be a snapshot: a damaged or foreign file of
    // any size must not become an allocation of that size.
    if ((unsigned long)end > kSnapshotFileMax) {
      fprintf(stderr, "[state] %s is %ld bytes, far larger than any snapshot; refused\n", path, end);
      note_open_problem(path, FileReadOutcome{EFBIG, end, S_IFREG});
      fclose(f);
      return false;
    }
    u8* image = (u8*)malloc((size_t)end);
    if (!image) {
      fclose(f);
      return false;
    }
    // By the descriptor, which the seek above left at the start.
    int error = 0;
    const size_t read = read_fd(fileno(f), image, (size_t)end, &error);
    if (error) note_read_problem(error);
    fclose(f);
    bool ok = read == (size_t)end && RtlLoadSnapshotFromMemory(image, (size_t)end);
    free(image);
    return ok;
  }
  u8 header[kSnapshotHeaderSize];
  errno = 0;
  got = fread(header, 1, sizeof(header), f);
  if (got != sizeof(header) && ferror(f)) {
    note_read_problem(errno);
    fclose(f);
    return false;
  }
  if (got != sizeof(header) || memcmp(header, kSnapshotMagic, 4) != 0 ||
      !version_readable(get_u32(header + 4))) {
    if (s_refused_newer)
      printf("Save file %s: state version %u, written by a newer version of this program (this one reads up to %u)\n",
             path, s_refused_newer, kSnapshotVersion);
    else if (s_refused_older)
      printf("Save file %s: state version %u, written by an older version of this program (this one reads from %u on)\n",
             path, s_refused_older, oldest_loadable_version());
    else
      printf("Save file %s: bad magic/version (legacy StateRecorder format no longer supported)\n", path);
    fclose(f);
    return false;
  }
  u32 version = get_u32(header + 4);
  if (!g_snes || !snapshot_undo_take()) {
    fclose(f);
    return false;
  }
  SaveLoadFile s;
  state_stream_file_init(&s, f, false);
  bool ok = load_body(&s.head, version, true, "save file");
  if (!ok && ferror(f)) note_read_problem(s.error);
  fclose(f);
  if (!ok) printf("Save read error: %s\n", path);
  return ok;
}

bool RtlLoadSnapshot(const char* path) {
  forget_refusal();
  if (!gate_allows() || !path) return false;
  const bool ok = load_snapshot_file(path);
  // Without a machine nothing was tried; otherwise a failure is the file's.
  if (g_snes) RtlNoteStateLoad(path, ok);
  return ok;
}
