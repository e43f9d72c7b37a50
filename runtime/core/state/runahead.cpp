#include "runtime/core/state/runahead.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "base/audio_lock.h"
#include "base/env_switch.h"
#include "base/runtime_globals.h"
#include "runtime/core/audio/audio_out.h"
#include "runtime/core/state/exec_state.h"
#include "runtime/core/frame/frame.h"
#include "runtime/machine/snes.h"
#include "runtime/ppu/ppu.h"

static int s_frames;
static RunaheadCaptureFn s_capture;
static void* s_capture_ctx;
static u8* s_buffer;
static size_t s_capacity;
static bool s_warned_no_capture;
static bool s_warned_no_buffer;
static int s_unrewindable_frames;
static bool s_returning;

void snes_runahead_set_frames(int n) {
  if (n < 0) n = 0;
  if (n > 4) n = 4;
  if (n == s_frames) return;
  s_frames = n;
  fprintf(stderr, "[runahead] %d frame(s)%s\n", n, n == 0 ? " (off)" : "");
}

int snes_runahead_frames() { return s_frames; }

void snes_runahead_configure() {
  if (env_switch_text("VELMORA_RUNAHEAD"))
    snes_runahead_set_frames((int)env_switch_int("VELMORA_RUNAHEAD", INT_MIN, INT_MAX, 0));
}

void snes_runahead_set_capture(RunaheadCaptureFn callback, void* ctx) {
  s_capture = callback;
  s_capture_ctx = ctx;
}

bool snes_runahead_active() { return s_frames > 0 && g_snes; }

bool snes_runahead_returning() { return s_returning; }

void snes_runahead_shutdown() {
  free(s_buffer);
  s_buffer = nullptr;
  s_capacity = 0;
}

static void capture(int present) { s_capture(s_capture_ctx, present); }

int snes_runahead_run_frame(u32 pads) {
  if (s_frames == 0 || !g_snes) return 0;
  if (!s_capture) {
    if (!s_warned_no_capture) fprintf(stderr, "[runahead] host provided no frame capture; disabling run-ahead\n");
    s_warned_no_capture = true;
    s_frames = 0;
    return 0;
  }

  RtlRunFrame(pads);

  const RtlGameInfo* g = g_rtl_game_info;
  if (g && g->exec_state_bound && g->exec_state_bound() == 0) {
    if (++s_unrewindable_frames == 120) {
      fprintf(stderr, "[runahead] this build cannot rewind the game's execution position; disabling run-ahead\n");
      s_frames = 0;
    }
    capture(1);
    return 1;
  }
  s_unrewindable_frames = 0;

  size_t bound = RtlRollbackSnapshotBound();
  if (bound > 0 && (!s_buffer || s_capacity < bound)) {
    u8* grown = (u8*)realloc(s_buffer, bound);
    if (grown) {
      s_buffer = grown;
      s_capacity = bound;
      fprintf(stderr, "[runahead] snapshot buffer is %zu bytes\n", bound);
    }
  }
  if (bound == 0 || !s_buffer || s_capacity < bound) {
    if (!s_warned_no_buffer) fprintf(stderr, "[runahead] no snapshot buffer; running normally\n");
    s_warned_no_buffer = true;
    capture(1);
    return 1;
  }

  capture(0);
  size_t size = RtlRollbackSaveToMemory(s_buffer, s_capacity);
  if (size == 0) {
    capture(1);
    return 1;
  }

  u8 render_disabled = g_snes->renderDisabled;
  u32 frame_counter = snes_frame_counter;
  u32 cursor = RtlAudioProducerCursor();

  const int frames = s_frames;
  RtlSetSpeculativeFrame(true);
  for (int i = 1; i <= frames; i++) {
    g_snes->renderDisabled = i < frames ? 1 : 0;
    RtlRunFrame(pads);
    // The field bit ($213F) passes to the next field when a frame is drawn
    // (its first line); a frame run ahead unseen passes its field all the
    // same, so the frames after it read the bit, and are drawn with the
    // field, of a frame that was drawn.
    if (i < frames && g_ppu) g_ppu->even_frame ^= 1;
  }
  g_snes->renderDisabled = render_disabled;
  capture(1);
  // Their sound is taken back before the audio thread may hear past the
  // frame run for real again; and from the frame run for real to the return
  // to it nothing waits for the sound ring (that frame already did).
  const bool producing = rtl_apu_producer();
  rtl_apu_set_producer(false);
  RtlAudioRewindProducer(cursor);
  RtlSetSpeculativeFrame(false);

  s_returning = true;
  bool returned = RtlRollbackLoadFromMemory(s_buffer, size);
  s_returning = false;
  rtl_apu_set_producer(producing);
  if (!returned) {
    fprintf(stderr,
            "[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced %d extra frame(s))\n",
            frames);
    s_frames = 0;
  }
  snes_frame_counter = frame_counter;
  g_snes->renderDisabled = render_disabled;
  return 1;
}
