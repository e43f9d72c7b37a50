#include "host/loop/commands.h"

#include <SDL3/SDL.h>
#include <cstdio>

#include "base/runtime_globals.h"
#include "host/audio/audio_stream.h"
#include "host/config/config.h"
#include "host/startup/desktop_host.h"
#include "host/reports/host_report.h"
#include "host/input/input.h"
#include "host/input/keymap.h"
#include "host/loop/main_loop.h"
#include "host/overlays/osd.h"
#include "host/overlays/state_menu.h"
#include "host/present/present.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/state/rewind.h"
#include "runtime/core/state/save_files.h"
#include "runtime/core/state/snapshot.h"
#include "runtime/ppu/ppu.h"

HostCommandServices g_command_services = {
    ChangeWindowScale, HandleVolumeAdjustment, RequestScreenshot, nullptr, FrameBlendAfterJump, PresentDimmedStill,
};

static bool s_cursor_visible = true;

void GameReset() {
  if (g_game && g_game->on_reset) g_game->on_reset();
  if (g_command_services.reset_frame_blend) g_command_services.reset_frame_blend();
  g_reset_clock = 1;
}

void ConsoleReset() {
  host_report_breadcrumb("console reset");
  RtlReset(1);
  GameReset();
}

static void ToggleFullscreen() {
  g_win_flags ^= SDL_WINDOW_FULLSCREEN;
  bool on = (g_win_flags & SDL_WINDOW_FULLSCREEN) != 0;
  if (g_window) SDL_SetWindowFullscreen(g_window, on);
  s_cursor_visible = !s_cursor_visible;
  if (s_cursor_visible)
    SDL_ShowCursor();
  else
    SDL_HideCursor();
  g_config.fullscreen = on ? 1 : 0;
  g_fullscreen_changed = 1;
}

static void ToggleRenderer() {
  g_ppu_render_flags ^= 1;
  unsigned bit = g_ppu_render_flags & 1;
  printf("New renderer = %x\n", bit);
  if (g_ppu) g_ppu->render_flags = (g_ppu->render_flags & ~1u) | ((bit || g_ws_active) ? 1u : 0u);
}

// Slots are numbered from 1 wherever the player reads them (the keys F1-F10,
// the README, the save-state menu's SLOT 01); `slot` is the runtime's index.
// Slot 12 is the quick slot's file, named as the menu names it.

// The slot toasts also go to the log, so that a report shows what the
// player was told.
void HostSay(const char* text, int duration_ms) {
  host_report_breadcrumb("toast: %s", text);
  snes_osd_push(text, duration_ms);
}

static void say(const char* text, int duration_ms) { HostSay(text, duration_ms); }

static void say_slot(const char* format, int number) {
  char text[64];
  snprintf(text, sizeof text, format, number);
  say(text, 0);
}

// "Slot N: <what>", or "Quick slot: <what>".
static void say_slot_reason(int slot, const char* what) {
  char text[128];
  if (slot == kQuickSaveSlot) {
    snprintf(text, sizeof text, "Quick slot: %s", what);
  } else {
    snprintf(text, sizeof text, "Slot %d: %s", slot + 1, what);
  }
  say(text, 0);
}

// A load that did not happen changed nothing; say why on screen: an empty
// slot (nothing at all at its name), something there that is no state file
// (a folder, a pipe, a link to a device or to nothing) or a file that cannot
// be read, a state a newer version of the program wrote or one of an older
// version this one no longer loads, a state the game's records say this
// program cannot resume, a state of this ROM whose contents do not belong
// together (the runtime's reason), or a file that is not a state of this
// ROM (or is damaged).
void HostSayLoadFailed(int slot) {
  char path[128];
  RtlSaveSlotPath(slot, path, sizeof path);
  if (RtlSnapshotFileMissing()) {
    if (slot == kQuickSaveSlot) {
      say("Quick slot is empty", 0);
    } else {
      say_slot("Slot %d empty", slot + 1);
    }
    return;
  }
  if (const char* why = RtlSnapshotUnreadable()) {
    fprintf(stderr, "[saves] %s was not loaded: %s; nothing changed\n", path, why);
    say_slot_reason(slot, RtlSnapshotUnreadableBrief());
    return;
  }
  if (const u32 version = RtlSnapshotRefusedNewer()) {
    fprintf(stderr,
            "[saves] %s was not loaded: saved by a newer version of this program (state version %u; this version "
            "reads states up to version %u); nothing changed (the file is kept under a name of its own before "
            "anything is saved to this slot)\n",
            path, version, kSnapshotVersion);
    say_slot_reason(slot, "saved by a newer version");
    return;
  }
  if (const u32 version = RtlSnapshotRefusedOlder()) {
    fprintf(stderr,
            "[saves] %s was not loaded: saved by an older version of this program, whose states this version can no "
            "longer load (state version %u; this version loads states from version %u on); nothing changed (the file "
            "is kept under a name of its own before anything is saved to this slot)\n",
            path, version, RtlSnapshotOldestLoadable());
    say_slot_reason(slot, "saved by an older version, no longer loadable");
    return;
  }
  if (const char* what = RtlSnapshotRefusedAs()) {
    fprintf(stderr,
            "[saves] %s was not loaded: %s, which this program cannot resume; nothing changed (the file is kept "
            "under a name of its own before anything is saved to this slot)\n",
            path, what);
    say_slot_reason(slot, what);
    return;
  }
  if (const char* why = RtlSnapshotRefusedBecause()) {
    fprintf(stderr,
            "[saves] %s was not loaded: a state of this ROM, but %s; nothing changed (the file is kept under a name "
            "of its own before anything is saved to this slot)\n",
            path, why);
    say_slot_reason(slot, why);
    return;
  }
  fprintf(stderr,
          "[saves] %s was not loaded: a state of another ROM, or damaged; nothing changed (the file is kept under a "
          "name of its own before anything is saved to this slot)\n",
          path);
  say_slot_reason(slot, "not this ROM's state");
}

bool HostLoadSlot(int slot) {
  const bool ok = RtlSaveLoad(0, slot);
  if (!ok) {
    HostSayLoadFailed(slot);
  } else if (slot == kQuickSaveSlot) {
    say("Quick state loaded", 0);
  } else {
    say_slot("Slot %d loaded", slot + 1);
  }
  return ok;
}

bool HostSaveSlot(int slot) {
  const int number = slot + 1;
  const bool quick = slot == kQuickSaveSlot;
  if (!RtlSaveLoad(1, slot)) {
    // The runtime writes through a temporary file, so the previous state is
    // still there; the player must not believe the new one was kept.
    char path[128];
    RtlSaveSlotPath(slot, path, sizeof path);
    fprintf(stderr, "[saves] SAVE FAILED: slot %d was not written to %s (%s); the state there before is kept\n",
            number, path, RtlSaveFailureReason());
    char text[256];
    snes_savestate_save_failed_text(slot, text, sizeof text);
    say(text, kSaveFailedToastMs);
    return false;
  }
  snes_savestate_menu_write_thumbnail(slot);
  if (quick) {
    say("Quick state saved", 0);
  } else {
    say_slot("Slot %d saved", number);
  }
  return true;
}

void HandleCommand(int command, bool pressed) {
  if (command >= kCmd_Controls && command < kCmd_Load) {
    u32 bit = KeyMapButtonBit(command);
    if (pressed)
      g_input_state |= bit;
    else
      g_input_state &= ~bit;
    return;
  }
  if (command == kCmd_Turbo) {
    g_turbo = pressed;
    return;
  }
  if (!pressed) return;
  // Only the numbered slots have commands; the quick slot is the menu's.
  if (command >= kCmd_Load && command < kCmd_Save) {
    if (command - kCmd_Load >= kNumberedSaveSlots) return;
    HostLoadSlot(command - kCmd_Load);
    GameReset();
    return;
  }
  if (command >= kCmd_Save && command < kCmd_Fullscreen) {
    if (command - kCmd_Save < kNumberedSaveSlots) HostSaveSlot(command - kCmd_Save);
    return;
  }
  const HostCommandServices& s = g_command_services;
  switch (command) {
    case kCmd_Fullscreen: ToggleFullscreen(); break;
    case kCmd_Reset: ConsoleReset(); break;
    case kCmd_Pause: g_paused = !g_paused; break;
    case kCmd_PauseDimmed:
      g_paused = !g_paused;
      if (g_paused && s.present_dimmed) s.present_dimmed();
      break;
    case kCmd_WindowBigger:
    case kCmd_WindowSmaller:
      if (s.change_window_scale) s.change_window_scale(command == kCmd_WindowBigger ? 1 : -1);
      break;
    case kCmd_DisplayPerf:
      if (s.toggle_fps) s.toggle_fps();
      break;
    case kCmd_ToggleRenderer: ToggleRenderer(); break;
    case kCmd_ToggleWidescreen:
      printf("Widescreen is a per-title presentation setting; see the launcher's Mods page.\n");
      break;
    case kCmd_VolumeUp:
    case kCmd_VolumeDown:
      if (s.adjust_volume) s.adjust_volume(command == kCmd_VolumeUp ? 1 : -1);
      break;
    case kCmd_SaveStateMenu: g_savestate_menu_hotkey = 1; break;
    case kCmd_Rewind: g_rewind_hotkey = 1; break;
    case kCmd_Screenshot:
      if (s.request_screenshot) s.request_screenshot();
      break;
    case kCmd_OpenLauncher:
      if (g_game && g_game->in_game_launcher) g_open_launcher_hotkey = 1;
      break;
    default: break;
  }
}

void RewindKeyDown(SDL_Keycode key) {
  switch (key) {
    case SDLK_RETURN:
    case SDLK_SPACE: snes_rewind_commit(); break;
    case SDLK_ESCAPE: snes_rewind_close(); break;
    case SDLK_RIGHT: snes_rewind_step(1); break;
    case SDLK_LEFT: snes_rewind_step(-1); break;
    default: break;
  }
}

void dump_cpu_state() {
  const CpuState& c = g_cpu;
  fprintf(stderr, "  CpuState: A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X PB=%02X P=%02X m=%u x=%u e=%u\n", c.A, c.X,
          c.Y, c.S, c.D, c.DB, c.PB, c.P, c.m, c.x, c.e);
}
