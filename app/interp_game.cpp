#include "app/interp_game.h"

#include "app/rom_files.h"
#include "base/le_bytes.h"
#include "game/desktop_game_host.h"
#include "game/game_frame.h"
#include "game/game_state.h"
#include "game/vesk_mod_calls.h"
#include "host/startup/desktop_host.h"
#include "runtime/core/bridge/dispatch.h"
#include "runtime/core/frame/frame_drivers.h"
#include "runtime/core/frame/machine.h"
#include "runtime/core/frame/rtl_game.h"
#include "runtime/core/state/runahead.h"
#include "runtime/core/state/snapshot.h"
#include "runtime/core/state/state_stream.h"
#include "tools/headless/headless_game.h"


// This program plays by itself: its program (every routine interpreted) is
// registered before start-up, which also tells the host that there is no
// generate-and-rebuild road to offer.
[[maybe_unused]] static const int s_program_registered = snes_program_module_register(rtl_interpreted_program());

static void hardware_reset() {
  snes_beam_frame_driver_reset();
  if (VeskCustomMusicOnReset) VeskCustomMusicOnReset();
}

static void run_frame() {
  FrameDriverResume resume;
  snes_beam_frame_driver_get_resume(&resume);
  GameFrameHousekeeping(resume.resume_pc == 0);
  snes_beam_frame_driver_run_frame();
}

// The driver's records, then the custom music's.
static void state_save_extra(SaveLoadInfo* s) {
  snes_beam_frame_driver_state_save_extra(s);
  if (VeskCustomMusicSaveState) VeskCustomMusicSaveState(s);
}

// The rebuilt game's states begin the game's records with its resume
// record, which the beam driver cannot resume from.
static bool rebuilt_game_state(SaveLoadInfo* s) {
  u8 tag[4];
  return s->peek && s->peek(s, 0, tag, sizeof tag) && get_u32(tag) == kVeskResumeTag;
}

// A state of earlier builds ends after the driver's records; the music's
// reader then finds nothing and the music forgets its slot.
static void state_load_extra(SaveLoadInfo* s, u32 version) {
  if (VeskCustomMusicDropLoadedState) VeskCustomMusicDropLoadedState();
  if (rebuilt_game_state(s)) {
    RtlSnapshotRefuse(s, "a state of the rebuilt game");
    return;
  }
  snes_beam_frame_driver_state_load_extra(s, version);
  if (VeskCustomMusicLoadState && !state_stream_failed(s)) VeskCustomMusicLoadState(s);
}

// As the game's own hook: the run-ahead's return to the frame just run leaves
// the mods and the music what they remember.
static void state_loaded(u32 version) {
  snes_beam_frame_driver_state_loaded(version);
  if (snes_runahead_returning()) {
    if (VeskCustomMusicDropLoadedState) VeskCustomMusicDropLoadedState();
    return;
  }
  VeskModsForget();
  if (VeskCustomMusicOnStateLoaded) VeskCustomMusicOnStateLoaded();
}

static int exec_state_load(const void* buffer, size_t length) {
  if (!snes_beam_frame_driver_exec_state_load(buffer, length)) return 0;
  if (!snes_runahead_returning()) VeskModsForget();
  return 1;
}

// The headless runner's record (beam frame driver and its resets) with the
// game's id, housekeeping, music and mods hooks, and the ROM's identity.
static const RtlGameInfo kInterpGameInfo = [] {
  RtlGameInfo g = *headless_game_info();
  g.id = "brazenwingvesk";
  g.run_frame = run_frame;
  g.state_save_extra = state_save_extra;
  g.state_load_extra = state_load_extra;
  g.state_loaded = state_loaded;
  g.hardware_reset = hardware_reset;
  g.exec_state_load = exec_state_load;
  g.guard_identity = VeskStateIdentity;
  return g;
}();

const RtlGameInfo* interp_game_info() { return &kInterpGameInfo; }

// Runs once the ROM file is read, before the game is registered.
static void rom_loaded(const u8* data, size_t size) { rom_files_loaded(g_rom_path, data, size); }

const DesktopGameHost* interp_game_host() {
  static DesktopGameHost host = [] {
    DesktopGameHost h = kGameHost;
    h.game_info = &kInterpGameInfo;
    h.on_rom_loaded = rom_loaded;
    return h;
  }();
  return &host;
}
