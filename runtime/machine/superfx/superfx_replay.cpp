// Runs of GSU jobs on private copies: the replay of the current job, the
// presentation replay armed at a chosen entry point, and the widescreen side
// render that re-runs a frame's job with its coordinate bounds widened.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/machine/snes_core_hooks.h"
#include "runtime/machine/superfx/gsu_core.h"

namespace {

constexpr u32 kReplayBudget = 20000000;
constexpr u32 kMaxExtraColumns = 288;
constexpr u32 kMaxSideRows = 192;
constexpr u32 kMaxSideStride = 800;
constexpr u32 kMaxReplayHooks = 65535;

// A bound word lies wholly inside the RAM.
bool word_in_ram(const SuperFx* g, u32 offset) { return g->ram && offset + 1 < g->ramSize; }

u16 ram_word(const u8* ram, u32 offset) { return (u16)(ram[offset] | ram[offset + 1] << 8); }

void put_ram_word(u8* ram, u32 offset, u16 value) {
  ram[offset] = (u8)value;
  ram[offset + 1] = (u8)(value >> 8);
}

bool widescreen_buffers_present(const SuperFx* g) {
  return g->sideColor && g->sideMask && g->latchedColor && g->latchedMask && g->snapshot && g->snapshotRam;
}

// Bounds that fail the rule take nothing: a job already held keeps the
// bounds its stride was sized for, which its seeding at STOP relies on.
void take_widescreen_snapshot(SuperFx* g) {
  if (!word_in_ram(g, g->leftBoundOffset) || !word_in_ram(g, g->rightBoundOffset)) return;
  const u16 left = ram_word(g->ram, g->leftBoundOffset);
  const u16 right = ram_word(g->ram, g->rightBoundOffset);
  u32 stride = (u32)right + 2u * g->extraColumns + 1;
  if (stride > kMaxSideStride || left > right) return;
  g->leftBound = left;
  g->rightBound = right;
  g->sideStride = (u16)stride;
  memcpy(g->snapshot, g, sizeof(SuperFx));
  memcpy(g->snapshotRam, g->ram, g->ramSize);
  g->snapshotTaken = 1;
}

void run_widescreen_replay(SuperFx* g) {
  g->replayRequested = 0;
  if (!widescreen_buffers_present(g)) return;
  memset(g->sideColor, 0, kSuperFxSideBufferSize);
  memset(g->sideMask, 0, kSuperFxSideBufferSize);
  SuperFx* w = static_cast<SuperFx*>(malloc(sizeof(SuperFx)));
  u8* ram = static_cast<u8*>(malloc(g->ramSize ? g->ramSize : 1));
  if (!w || !ram) {
    free(w);
    free(ram);
    g->replaySucceeded = 0;
    return;
  }
  memcpy(ram, g->snapshotRam, g->ramSize);
  superfx_make_private_copy(w, g->snapshot, ram);
  w->enhancementMode = 1;
  w->sideColor = g->sideColor;
  w->sideMask = g->sideMask;
  // The stride and the margin both come from the job's start, so the seeding
  // and the replay's plots stay inside the rows the stride was sized for.
  w->sideStride = g->sideStride;
  w->extraColumns = g->snapshot->extraColumns;
  w->sideRows = g->sideRows;
  w->leftBound = g->leftBound;
  w->rightBound = g->rightBound;
  w->enhancedPlotting = 1;

  for (u32 i = 0; i < g->zeroWordCount; i++) {
    u32 p = g->zeroWords[i];
    if (p + 1 < g->ramSize) ram[p] = ram[p + 1] = 0;
  }
  gsu_flush_pixel(w, 1);
  gsu_flush_pixel(w, 0);
  // The picture the job drew so far seeds the side buffer.
  for (u32 y = 0; y < w->sideRows; y++) {
    for (u32 x = 0; x <= w->rightBound; x++)
      g->sideColor[x + y * w->sideStride + w->extraColumns] = gsu_peek_pixel(w, (u8)x, (u8)y);
  }
  if (word_in_ram(g, g->leftBoundOffset)) put_ram_word(ram, g->leftBoundOffset, w->extraColumns + w->leftBound);
  if (word_in_ram(g, g->rightBoundOffset))
    put_ram_word(ram, g->rightBoundOffset, (u16)(w->rightBound + 2 * w->extraColumns));

  bool ok = gsu_run_until_stopped(w, kReplayBudget);
  if (!ok) fprintf(stderr, "[superfx] widescreen replay exceeded guard\n");
  free(ram);
  free(w);
  g->replaySucceeded = ok;
}

void run_presentation_replay(SuperFx* g) {
  SuperFxPresentationReplay* p = g->presentation;
  p->pending = 0;
  bool stopped = gsu_run_until_stopped(&p->copy, kReplayBudget);
  if (p->finish) p->finish(p->user, stopped ? &p->copy : nullptr);
}

}  // namespace

void superfx_free_widescreen_buffers(SuperFx* g) {
  free(g->sideColor);
  free(g->sideMask);
  free(g->latchedColor);
  free(g->latchedMask);
  free(g->snapshot);
  free(g->snapshotRam);
  g->sideColor = g->sideMask = g->latchedColor = g->latchedMask = nullptr;
  g->snapshot = nullptr;
  g->snapshotRam = nullptr;
}

void superfx_make_private_copy(SuperFx* to, const SuperFx* from, u8* ram) {
  memcpy(to, from, sizeof(SuperFx));
  to->ram = ram;
  to->presentation = nullptr;
  to->enhancementMode = 0;
  to->snapshotTaken = to->replayRequested = to->replaySucceeded = to->frameAvailable = 0;
  to->enhancedPlotting = 0;
  to->hooks = nullptr;
  to->hookCount = to->hookCapacity = 0;
  // The buffers belong to the live record.
  to->sideColor = to->sideMask = to->latchedColor = to->latchedMask = nullptr;
  to->snapshot = nullptr;
  to->snapshotRam = nullptr;
}

void superfx_replay_on_start(SuperFx* g) {
  SuperFxPresentationReplay* p = g->presentation;
  if (g->enhancementMode == 2 && p && p->start && g->s.pbr == p->bank && g->s.r[15].value == p->pc) {
    superfx_make_private_copy(&p->copy, g, p->ram);
    if (g->ram) memcpy(p->ram, g->ram, g->ramSize);
    p->armed = (u8)p->start(p->user, g, p->ram);
    p->pending = 0;
  } else if (g->enhancementMode == 1 && g->extraColumns && g->s.pbr == g->entryBank && g->s.r[15].value == g->entryPc &&
             widescreen_buffers_present(g)) {
    take_widescreen_snapshot(g);
  }
}

void superfx_after_step(SuperFx* g) {
  if (g->presentation && g->presentation->pending) run_presentation_replay(g);
  if (g->enhancementMode == 1 && g->replayRequested) run_widescreen_replay(g);
}

static bool replay(SuperFx* g, u8* ram, SuperFx* out, const SuperFxHook* hooks, int count, bool hooked) {
  if (!g || !out || g == out || !ram || ram == g->ram || g->enhancementMode != 2) return false;
  SuperFxHook* copy = nullptr;
  u32 n = 0;
  if (hooked) {
    if (count < 0 || (count > 0 && !hooks)) return false;
    n = (u32)count > kMaxReplayHooks ? kMaxReplayHooks : (u32)count;
    for (u32 i = 0; i < n; i++)
      if (!hooks[i].callback) return false;
    if (n) {
      copy = static_cast<SuperFxHook*>(malloc(n * sizeof(SuperFxHook)));
      if (!copy) return false;
      for (u32 i = 0; i < n; i++) {
        copy[i] = hooks[i];
        copy[i].pc &= 0xFFFFFF;
      }
    }
  }
  superfx_make_private_copy(out, g, ram);
  out->hooks = copy;
  out->hookCount = out->hookCapacity = (u16)n;
  bool stopped = gsu_run_until_stopped(out, kReplayBudget);
  free(copy);
  out->hooks = nullptr;
  out->hookCount = out->hookCapacity = 0;
  return stopped;
}

bool superfx_replay_snapshot(SuperFx* g, u8* ram, SuperFx* out) { return replay(g, ram, out, nullptr, 0, false); }

bool superfx_replay_snapshot_with_hooks(SuperFx* g, u8* ram, SuperFx* out, const SuperFxHook* hooks, int count) {
  return replay(g, ram, out, hooks, count, true);
}

int superfx_set_presentation_replay(SuperFx* g, u8 bank, u16 pc, SuperFxReplayStartFn start,
                                    SuperFxReplayFinishFn finish, void* user) {
  if (!g || g->enhancementMode != 2) return 0;
  SuperFxPresentationReplay* p = g->presentation;
  if (!p) {
    p = static_cast<SuperFxPresentationReplay*>(calloc(1, sizeof(SuperFxPresentationReplay)));
    if (!p) return 0;
    p->ram = static_cast<u8*>(calloc(1, g->ramSize ? g->ramSize : 1));
    if (!p->ram) {
      free(p);
      return 0;
    }
    g->presentation = p;
  }
  if (p->bank != bank || p->pc != pc || p->start != start || p->finish != finish || p->user != user) p->armed = 0;
  p->bank = bank;
  p->pc = pc;
  p->start = start;
  p->finish = finish;
  p->user = user;
  return 1;
}

void superfx_set_enhancement_mode(SuperFx* g, int mode) {
  if (!g) return;
  int m = (mode == 1 || mode == 2) ? mode : 0;
  if (m != g->enhancementMode) {
    if (g->presentation) g->presentation->armed = 0;
    g->enhancedPlotting = 0;
    g->frameAvailable = 0;
    g->replaySucceeded = 0;
    g->zeroWordCount = 0;
    g->sideStride = 0;
    // A job started under another mode is not replayed under this one, and
    // its snapshot no longer has the stride it was taken with.
    g->snapshotTaken = g->replayRequested = 0;
  }
  g->enhancementMode = m;
}

int superfx_get_enhancement_mode(SuperFx* g) { return g ? g->enhancementMode : 0; }

void superfx_set_widescreen(SuperFx* g, int extraColumns, u8 entryBank, u16 entryPc, u16 leftBoundOffset,
                            u16 rightBoundOffset, int rows) {
  if (!g) return;
  if (g->enhancementMode != 1) {
    g->extraColumns = 0;
    return;
  }
  u32 extra = extraColumns < 0 ? 0 : (u32)extraColumns > kMaxExtraColumns ? kMaxExtraColumns : (u32)extraColumns;
  if (extra == 0) {
    g->replaySucceeded = g->snapshotTaken = g->replayRequested = g->enhancedPlotting = g->frameAvailable = 0;
  } else if (extra != g->extraColumns) {
    // A job started under the old width is not replayed under the new one.
    g->frameAvailable = 0;
    g->replaySucceeded = g->snapshotTaken = g->replayRequested = 0;
  }
  g->extraColumns = (u16)extra;
  g->entryBank = entryBank;
  g->entryPc = entryPc;
  g->leftBoundOffset = leftBoundOffset;
  g->rightBoundOffset = rightBoundOffset;
  g->sideRows = (u8)(rows < 0 ? 0 : (u32)rows > kMaxSideRows ? kMaxSideRows : (u32)rows);
  if (extra && !widescreen_buffers_present(g)) {
    superfx_free_widescreen_buffers(g);
    g->sideColor = static_cast<u8*>(calloc(1, kSuperFxSideBufferSize));
    g->sideMask = static_cast<u8*>(calloc(1, kSuperFxSideBufferSize));
    g->latchedColor = static_cast<u8*>(calloc(1, kSuperFxSideBufferSize));
    g->latchedMask = static_cast<u8*>(calloc(1, kSuperFxSideBufferSize));
    g->snapshot = static_cast<SuperFx*>(calloc(1, sizeof(SuperFx)));
    g->snapshotRam = static_cast<u8*>(malloc(g->ramSize ? g->ramSize : 1));
    if (!widescreen_buffers_present(g)) {
      superfx_free_widescreen_buffers(g);
      g->extraColumns = 0;
    }
  }
}

void superfx_set_widescreen_replay_zero_words(SuperFx* g, const u16* offsets, int count) {
  if (!g) return;
  if (g->enhancementMode != 1 || !offsets || count <= 0) {
    g->zeroWordCount = 0;
    return;
  }
  g->zeroWordCount = (u8)(count > 8 ? 8 : count);
  for (u32 i = 0; i < g->zeroWordCount; i++) g->zeroWords[i] = offsets[i];
}

int superfx_get_widescreen_frame(SuperFx* g, const u8** color, const u8** mask, int* stride, int* rows) {
  if (!g || g->enhancementMode != 1 || !g->frameAvailable || !g->latchedColor || !g->latchedMask) return 0;
  if (color) *color = g->latchedColor;
  if (mask) *mask = g->latchedMask;
  if (stride) *stride = g->sideStride;
  if (rows) *rows = g->sideRows;
  return 1;
}

void superfx_latch_widescreen_frame(SuperFx* g) {
  if (!g || g->enhancementMode != 1 || !g->replaySucceeded) return;
  u8* c = g->sideColor;
  u8* m = g->sideMask;
  g->sideColor = g->latchedColor;
  g->sideMask = g->latchedMask;
  g->latchedColor = c;
  g->latchedMask = m;
  g->frameAvailable = 1;
  g->replaySucceeded = 0;
}

// ---------------------------------------------------------------------------
// The jobs the side render and the presentation replay hold in a state

namespace {

constexpr u32 kMaxCopiedRam = 1u << 20;

// Header: flags (bit 0 a widescreen snapshot is held, bit 1 its replay is
// requested, bit 2 a presentation replay is armed, bit 3 the job log knows
// the running job's start), a zero byte, the start PC, the two bounds and the
// side stride of the last snapshot (held or not), the margin the held one
// was taken under (u16 each), the RAM size of the copies that follow, then
// the running job's start clock.
struct JobsHeader {
  u8 flags;
  u8 zero;
  u16 startPc, leftBound, rightBound, sideStride, extraColumns;
  u32 ramSize;
  u64 jobStart;
};
static_assert(sizeof(JobsHeader) == 24, "jobs header is streamed raw");

// The bounds and stride of a held snapshot obey the rule its taking set:
// the seeding writes columns 0 to right at the margin's offset in rows of
// that stride, so any other stride would write past the side buffers.
bool side_header_valid(const JobsHeader& h) {
  return h.extraColumns <= kMaxExtraColumns && h.leftBound <= h.rightBound &&
         h.sideStride == (u32)h.rightBound + 2u * h.extraColumns + 1 && h.sideStride <= kMaxSideStride;
}

// Hands one copy (its GSU block and its RAM) to the stream; when loading,
// into the given record and RAM, or into scratch when there is none to take it.
void transfer_copy(SaveLoadInfo* stream, GsuState* state, u8* ram, u32 ramSize, bool keep) {
  GsuState scratch;
  saveload_bytes(stream, keep ? state : &scratch, sizeof(GsuState));
  if (keep) {
    saveload_bytes(stream, ram, ramSize);
    return;
  }
  u8 chunk[4096];
  for (u32 done = 0; done < ramSize;) {
    u32 n = ramSize - done < sizeof chunk ? ramSize - done : (u32)sizeof chunk;
    saveload_bytes(stream, chunk, n);
    done += n;
  }
}

}  // namespace

void superfx_saveload_jobs(SuperFx* g, SaveLoadInfo* stream) {
  if (!g || !stream) return;
  const bool loading = stream->peek != nullptr;  // only loading streams can look ahead
  SuperFxPresentationReplay* p = g->presentation;
  JobsHeader h = {};
  if (!loading) {
    const bool taken = g->snapshotTaken && widescreen_buffers_present(g);
    h.flags = (u8)((taken ? 1 : 0) | (taken && g->replayRequested ? 2 : 0) | (p && p->armed ? 4 : 0));
    h.startPc = g->startPc;
    h.leftBound = g->leftBound;
    h.rightBound = g->rightBound;
    h.sideStride = g->sideStride;
    h.extraColumns = taken ? g->snapshot->extraColumns : 0;
    h.ramSize = h.flags ? g->ramSize : 0;
    if (superfx_joblog_running_start(g, &h.jobStart)) h.flags |= 8;
  }
  saveload_bytes(stream, &h, sizeof h);
  if (!loading) {
    if (h.flags & 1) transfer_copy(stream, &g->snapshot->s, g->snapshotRam, h.ramSize, true);
    if (h.flags & 4) transfer_copy(stream, &p->copy.s, p->ram, h.ramSize, true);
    return;
  }
  const bool held = (h.flags & 1) != 0;
  if (h.ramSize > kMaxCopiedRam || (held && !side_header_valid(h)) || h.sideStride > kMaxSideStride) {
    if (h.ramSize <= kMaxCopiedRam && held)
      fprintf(stderr, "[superfx] widescreen job of stride %u does not fit bounds %u-%u and margin %u; state refused\n",
              h.sideStride, h.leftBound, h.rightBound, h.extraColumns);
    else if (h.ramSize <= kMaxCopiedRam)
      fprintf(stderr, "[superfx] side stride %u is wider than the side buffers; state refused\n", h.sideStride);
    if (g_snes_core_hooks.state_stream_fail) g_snes_core_hooks.state_stream_fail(stream);
    return;
  }
  // A job of another run is never replayed over the loaded one.
  g->snapshotTaken = g->replayRequested = 0;
  if (p) p->armed = 0;
  g->startPc = h.startPc;
  // The stride and bounds are taken with or without a job: a state that
  // holds none (the undo point of a refused load, say) puts back the ones
  // the machine had when it was saved.
  g->leftBound = h.leftBound;
  g->rightBound = h.rightBound;
  g->sideStride = h.sideStride;
  superfx_joblog_resume(g, (h.flags & 8) != 0, h.jobStart);
  const bool sameRam = h.ramSize == g->ramSize;
  if (h.flags & 1) {
    const bool keep = sameRam && g->enhancementMode == 1 && g->extraColumns && widescreen_buffers_present(g);
    GsuState state;
    if (keep) memcpy(g->snapshot, g, sizeof(SuperFx));
    transfer_copy(stream, keep ? &state : nullptr, keep ? g->snapshotRam : nullptr, h.ramSize, keep);
    if (keep) {
      g->snapshot->s = state;
      g->snapshot->extraColumns = h.extraColumns;
      g->snapshotTaken = 1;
      g->replayRequested = (h.flags & 2) ? 1 : 0;
    }
  }
  if (h.flags & 4) {
    const bool keep = sameRam && p && g->enhancementMode == 2;
    GsuState state;
    if (keep) superfx_make_private_copy(&p->copy, g, p->ram);
    transfer_copy(stream, keep ? &state : nullptr, keep ? p->ram : nullptr, h.ramSize, keep);
    if (keep) {
      p->copy.s = state;
      p->copy.currentPc = (state.sfr & kSfrGo) ? ((u32)state.pbr << 16 | (u16)(state.r[15].value - 1)) : kSuperFxNoPc;
      p->armed = 1;
      p->pending = 0;
    }
  }
}
