// Game registration, power-on reset and the per-frame entry.
#include "runtime/core/frame/frame.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/audio_lock.h"
#include "base/env_switch.h"
#include "base/fatal.h"
#include "base/runtime_globals.h"
#include "base/runtime_hooks.h"
#include "runtime/core/audio/apu_port.h"
#include "runtime/core/audio/audio_out.h"
#include "runtime/core/audio/audio_trace.h"
#include "runtime/core/bridge/call_stack.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/cpu/interp816.h"
#include "runtime/core/bridge/interp_bridge.h"
#include "runtime/core/audio/mod_audio.h"
#include "runtime/core/frame/ppudma_diag.h"
#include "runtime/core/cpu/reg_routing.h"
#include "runtime/core/cpu/rom_ptr.h"
#include "runtime/core/bridge/tier2.h"
#include "runtime/machine/apu/apu.h"
#include "runtime/machine/apu/dsp.h"
#include "runtime/machine/joypad.h"
#include "runtime/machine/msu1/msu1.h"
#include "runtime/machine/snes.h"
#include "runtime/ppu/ppu.h"

const RtlGameInfo* g_rtl_game_info;
Cpu* g_snes_cpu;
void* g_spc_player;
FrameDumpCallback g_framedump_callback;

static u64 s_state_generation;

enum : u32 { kApuCyclesPerFrame = 17088, kApuBoundaryStepLimit = 1048576 };

int RtlRegisterGame(const RtlGameInfo* info) {
  g_rtl_game_info = info;
  tier2_capture_set_default_enabled(info != nullptr && info->coverage_default != 0);
  return msu1_init();
}

const char* rtl_game_title() {
  if (!g_rtl_game_info || !g_rtl_game_info->id) return "unknown";
  return g_rtl_game_info->id;
}

u64 RtlStateGeneration() { return s_state_generation; }
void rtl_state_generation_bump() { s_state_generation++; }

void rtl_reset_host_pacing() {
  snes_frame_counter = 0;
  g_apu_frame_time_valid = 0;
  memset(g_apu_frame_clock, 0, sizeof g_apu_frame_clock);
  g_apu_frame_start_master = g_cpu.master;
  g_main_cpu_cycles_estimate = 0;
  g_apu_pace_cycles_estimate = 0;
  g_apu_last_sync_cycles = 0;
  g_apu_last_sync_master = g_cpu.master;
  snes_mod_audio_stop_all();
  snes_refresh_state_set(0, g_cpu.master);
}

void SnesEnterNativeMode() {
  Cpu* cpu = g_snes_cpu;
  if (!cpu) return;
  cpu->e = 0;
  cpu->sp = 0x01FF;
  cpu->dp = 0;
  cpu->i = 1;
  cpu->d = 0;
  cpu->xf = 0;
  cpu->mf = 0;
}

void RtlReset(int flags) {
  s_state_generation++;
  rtl_reset_host_pacing();
  if (g_snes) {
    snes_reset(g_snes, true);
    g_snes->masterClock = g_cpu.master;
    // The sound CPU starts with the main CPU: without this its time would be
    // tied to the guest's only at the first port write, however far it had
    // drifted by then. The guest's time line starts again at 0 with the frame
    // counter: the extended timing's clock, zero until the next frame opens,
    // would place the guest as far ahead as the session had run.
    if (g_snes->apu) apu_anchorGuest(g_snes->apu, 0);
  }
  SnesEnterNativeMode();
  if (g_ppu) ppu_reset(g_ppu);
  if (!(flags & 1) && g_sram && g_sram_size > 0) memset(g_sram, 0, (size_t)g_sram_size);

  // A reset during play must not boot with the registers the game left behind:
  // the guest CPU starts from its power-on state (emulation mode, 8-bit widths,
  // IRQs masked, stack in page 1) at the machine's master clock.
  u64 master = g_cpu.master;
  cpu_state_init(&g_cpu, g_ram);
  g_cpu.master = master;
  g_cpu.bus_master = master;
  g_memsel = 0;  // ROM access back at its slow speed
  interp_bridge_power_on();

  RtlApuLock();
  rtl_audio_output_reset();
  if (g_spc_player) {
    typedef void (*SpcPlayerReset)(void*);
    SpcPlayerReset reset = reinterpret_cast<SpcPlayerReset*>(g_spc_player)[2];
    if (reset) reset(g_spc_player);
  }
  RtlApuUnlock();

  if (g_rtl_game_info && g_rtl_game_info->hardware_reset) g_rtl_game_info->hardware_reset();
}

u16 rtl_clean_pad(u32 buttons) {
  if ((buttons & 0x30) == 0x30) buttons &= ~0x30u;
  if ((buttons & 0xC0) == 0xC0) buttons &= ~0xC0u;
  return (u16)(buttons & 0xFFF);
}

void RtlSetPadState(int pad, u32 buttons) {
  u16 clean = rtl_clean_pad(buttons);
  joypad_set_pad(pad, clean);
  if (g_snes) {
    if (pad == 0) g_snes->input1 = clean;
    if (pad == 1) g_snes->input2 = clean;
  }
}

u32 RtlGetPadState(int pad) { return joypad_get_pad(pad); }
void RtlSetPadConnected(int pad, int on) { joypad_set_connected(pad, on != 0); }
int RtlGetPadConnected(int pad) { return joypad_get_connected(pad); }
void RtlSetMultitap(int port, int on) { joypad_set_multitap(port, on != 0); }
int RtlGetMultitap(int port) { return joypad_get_multitap(port); }
int RtlPlayerCount() { return joypad_player_count(); }

const u8* SnesRomPtr(u32 address) { return RomPtr(address); }

u8* IndirPtrDB(u8 zp, u16 offset) {
  // Native-mode direct-page reads do not wrap inside the page: a pointer at
  // $FF takes its high byte from $0100.
  u16 pointer = (u16)(g_ram[zp] | g_ram[zp + 1] << 8);
  u8 db = g_snes_cpu ? g_snes_cpu->db : 0;
  u32 address = ((((u32)db << 16) | pointer) + offset) & 0xFFFFFF;
  u8 bank = (u8)(address >> 16);
  if (bank == 0x7E || bank == 0x7F) return &g_ram[address & 0x1FFFF];
  if ((address & 0xE000) == 0) return &g_ram[address & 0x1FFF];
  return const_cast<u8*>(RomPtr(address));
}

// ---- frame entry ----------------------------------------------------------

static void apply_multitap_switch() {
  static bool s_done;
  if (s_done) return;
  s_done = true;
  const char* v = env_switch_text("SNES_MULTITAP");
  if (!v) return;
  int p1, p2;
  if (!strcmp(v, "off") || !strcmp(v, "none") || !strcmp(v, "0")) {
    p1 = 0, p2 = 0;
  } else if (!strcmp(v, "port1") || !strcmp(v, "1")) {
    p1 = 1, p2 = 0;
  } else if (!strcmp(v, "port2") || !strcmp(v, "2")) {
    p1 = 0, p2 = 1;
  } else if (!strcmp(v, "both") || !strcmp(v, "8")) {
    p1 = 1, p2 = 1;
  } else {
    fprintf(stderr, "SNES_MULTITAP=%s not understood (expected port1, port2, both, or off) — ignoring\n", v);
    return;
  }
  joypad_set_multitap(0, p1);
  joypad_set_multitap(1, p2);
  fprintf(stderr, "velmora: multitap port1=%d port2=%d (%d seats)\n", joypad_get_multitap(0), joypad_get_multitap(1),
          joypad_player_count());
}

// A memory trace: JSON lines of the bytes that changed since the last frame.
struct MemoryTrace {
  EnvSwitchName env;
  int enabled;  // -1 not yet read
  FILE* file;
  u8* copy;
  u32 size;
  bool primed;
  u32 frame;
};

static MemoryTrace s_wram_trace = {"VELMORA_WRAM_TRACE_FILE", -1, nullptr, nullptr, 8192, false, 0};
static MemoryTrace s_apuram_trace = {"VELMORA_APURAM_TRACE_FILE", -1, nullptr, nullptr, 65536, false, 0};
static MemoryTrace s_dspreg_trace = {"VELMORA_DSPREG_TRACE_FILE", -1, nullptr, nullptr, 128, false, 0};

static void memory_trace_frame(MemoryTrace* t, const u8* data) {
  if (t->enabled < 0) {
    const char* path = env_switch_text(t->env);
    t->enabled = 0;
    if (path) {
      t->file = fopen(path, "a");
      t->copy = static_cast<u8*>(calloc(t->size, 1));
      if (t->file && t->copy) {
        t->enabled = 1;
      } else {
        if (t->file) fclose(t->file);
        free(t->copy);
        t->file = nullptr;
        t->copy = nullptr;
      }
    }
  }
  if (!t->enabled || !data) return;
  t->frame++;
  for (u32 i = 0; i < t->size; i++) {
    if (!t->primed) {
      fprintf(t->file, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x00\",\"val\":\"0x%02x\"}\n", t->frame, i, data[i]);
    } else if (data[i] != t->copy[i]) {
      fprintf(t->file, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}\n", t->frame, i,
              t->copy[i], data[i]);
    }
  }
  memcpy(t->copy, data, t->size);
  t->primed = true;
  if (t->frame % 30 == 0) fflush(t->file);
}

static void dsp_output_capture_frame() {
  static int s_enabled = -1;
  static FILE* s_file;
  static u32 s_last_write;
  static bool s_primed;
  if (s_enabled < 0) {
    const char* path = env_switch_text("VELMORA_DSPOUT");
    s_enabled = path ? 1 : 0;
    if (s_enabled) {
      s_file = fopen(path, "wb");
      if (!s_file) s_enabled = 0;
    }
  }
  if (!s_enabled || !g_snes || !g_snes->apu || !g_snes->apu->dsp) return;
  Dsp* dsp = g_snes->apu->dsp;
  u32 write = dsp->ringWrite;
  if (!s_primed) {
    s_primed = true;
    s_last_write = write;
    return;
  }
  u32 count = write - s_last_write;
  if (count > kDspRingFrames) count = kDspRingFrames;  // older frames were overwritten
  for (u32 n = write - count; n != write; n++) {
    const DspFrame& f = dsp->outputRing[n % kDspRingFrames];
    u8 bytes[4] = {(u8)f.left, (u8)((u16)f.left >> 8), (u8)f.right, (u8)((u16)f.right >> 8)};
    fwrite(bytes, 1, 4, s_file);
  }
  s_last_write = write;
}

static void fps_line_frame() {
  static int s_enabled = -1;
  static int s_count;
  static long long s_last_second = -1;
  if (s_enabled < 0) s_enabled = env_switch_set("VELMORA_FPS");
  if (!s_enabled) return;
  s_count++;
  long long now = (long long)time(nullptr);
  if (now != s_last_second) {
    if (s_last_second >= 0) {
      fprintf(stderr, "[fps] %d fps (frame=%d)\n", s_count, (int)snes_frame_counter);
      s_count = 0;
    }
    s_last_second = now;
  }
}

// Where the frame just run ends on the APU's time line. Under the extended
// timing the frame clock's boundary moves there, so that the next frame's
// guest time follows on from this one's.
static u64 apu_frame_clock_close() {
  u64 target = (u64)snes_frame_counter * kApuCyclesPerFrame;
  if (rtl_apu_extended_frame_timing()) {
    u64 elapsed = g_cpu.master > g_apu_frame_start_master ? g_cpu.master - g_apu_frame_start_master : 0;
    // A frame longer than the longest period counts as the longest (the
    // bound also keeps the product below from overflowing).
    const u64 longest = (kRtlApuFramePeriodMax + 1) * kSnesClocksPerFrame / kApuCyclesPerFrame;
    if (elapsed > longest) elapsed = longest;
    u64 period = elapsed * kApuCyclesPerFrame / kSnesClocksPerFrame;
    if (period < kApuCyclesPerFrame) period = kApuCyclesPerFrame;
    if (period > kRtlApuFramePeriodMax) period = kRtlApuFramePeriodMax;
    const u64 previous = g_apu_frame_clock[1];
    target = previous + period;
    g_apu_frame_clock[2] = target;
    g_apu_frame_clock[3] = period;
  }
  return target;
}

// The APU did not reach the frame's boundary within a boundary's run. What it
// still owes is let go rather than chased frame after frame, a run at a time,
// with the game nearly stopped: the next frame starts with the APU on the
// guest's present, the boundary.
[[gnu::cold, gnu::noinline]] static void apu_frame_boundary_missed(Apu* apu) {
  fprintf(stderr, "[apu] frame-boundary guest-clock sync timed out\n");
  const u64 boundary =
      rtl_apu_extended_frame_timing() ? g_apu_frame_clock[2] : (u64)snes_frame_counter * kApuCyclesPerFrame;
  apu_retieGuest(apu, boundary);
}

// The frame's APU boundary: the APU is brought exactly to the end of the frame
// so that every frame yields the same amount of audio.
static void apu_frame_boundary() {
  bool timing = env_switch_set("VELMORA_PHASE_MS");
  u64 t0 = timing ? velmora_host_now_ns() : 0;
  RtlApuLock();
  audio_trace_set_producer(1);
  Apu* apu = g_snes ? g_snes->apu : nullptr;
  u64 before = apu ? apu->cycleCount : 0;
  const u64 target = apu_frame_clock_close();
  if (apu) {
    bool ok = apu_runToGuestCycle(apu, target, kApuBoundaryStepLimit);
    audio_trace_on_guest_sync(1, (u64)(u32)(apu->cycleCount - (u32)before));
    audio_trace_set_producer(0);
    if (!ok) apu_frame_boundary_missed(apu);
  } else {
    audio_trace_set_producer(0);
  }
  RtlApuUnlock();
  if (timing) {
    s_apu_boundary_ns += velmora_host_now_ns() - t0;
    s_apu_boundary_calls++;
  }
}

// The game's frame runs below this function's frame; the watchdog jumps back
// here. Only trivially destructible objects live between setjmp and its check.
static void run_game_frame_guarded() {
  WatchdogFrameStart();
  if (setjmp(g_watchdog_jmp) == 0) {
    g_rtl_game_info->run_frame();
  } else {
    interp_bridge_abandon_runs();
  }
}

int RtlRunFrame(u32 pads) {
  if (!g_rtl_game_info || !g_rtl_game_info->run_frame) Die("No game is registered: there is no frame to run.");
  u16 pad1 = rtl_clean_pad(pads & 0xFFF);
  u16 pad2 = rtl_clean_pad((pads >> 12) & 0xFFF);
  apply_multitap_switch();
  if (g_snes) {
    g_snes->input1 = pad1;
    g_snes->input2 = pad2;
  }
  joypad_set_pad(0, pad1);
  joypad_set_pad(1, pad2);

  g_apu_frame_start_master = g_cpu.master;
  g_apu_frame_time_valid = 1;
  g_apu_frame_clock[0] = g_cpu.master;
  g_apu_frame_clock[1] = g_apu_frame_clock[2];

  run_game_frame_guarded();
  rtl_apu_settle();  // the frame's noted APU catch-up, before the frame's clock moves on

  if (g_framedump_callback) g_framedump_callback(snes_frame_counter, g_ram);
  ppudma_frame_snapshot(snes_frame_counter);

  memory_trace_frame(&s_wram_trace, g_ram);
  memory_trace_frame(&s_apuram_trace, (g_snes && g_snes->apu) ? g_snes->apu->audioRam : nullptr);
  memory_trace_frame(&s_dspreg_trace,
                     (g_snes && g_snes->apu && g_snes->apu->dsp) ? g_snes->apu->dsp->registers : nullptr);
  dsp_output_capture_frame();

  snes_frame_counter++;
  Tier2CoverageTick();

  // A frame run ahead ends on the APU's time line as every frame does: the
  // writes it queued for the sound CPU fall due and the frame after it hears
  // the sound CPU where the unbroken run did. (The sound it makes is taken
  // back with the rest of the look-ahead.) The mods' frame tick is the
  // present's only.
  apu_frame_boundary();
  if (!g_rtl_speculative_frame) snes_mod_runtime_frame_tick_hook();
  fps_line_frame();
  return 0;
}
