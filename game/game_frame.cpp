#include "game/game_frame.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/audio_lock.h"
#include "base/env_switch.h"
#include "base/ini_text.h"
#include "base/program_tables.h"
#include "base/runtime_globals.h"
#include "game/vesk_mod_calls.h"
#include "platform/fs.h"
#include "runtime/core/audio/audio_trace.h"
#include "runtime/core/bridge/call_stack.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/frame/frame_drivers.h"
#include "runtime/core/cpu/interp816.h"
#include "runtime/core/bridge/interp_bridge.h"
#include "runtime/core/bridge/tier2.h"
#include "runtime/machine/apu/apu.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/apu/dsp.h"
#include "runtime/machine/snes.h"
#include "runtime/ppu/ppu.h"

static u32 s_resume_pc;
static u8 s_wai_halted;
// Set by a hand-back during a slice and used up by the driver loop after it; a leftover is dropped
// at the start of each frame.
static u8 s_resume_now;
static u64 s_frame_end;
static u8 s_options_loaded;
// CPU clock modulo its internal cycle when WAI began: the waiting CPU wakes
// on a boundary of those cycles.
static u8 s_wai_phase;
enum : u32 { kInternalCycleClocks = 6 };

static void wai_begin() {
  s_wai_halted = 1;
  s_wai_phase = (u8)(g_cpu.master % kInternalCycleClocks);
}

// The wait's last internal cycle ends on the first boundary after the
// interrupt came; the interrupt is then taken at once.
static void wai_wake() {
  u8 phase = (u8)(g_cpu.master % kInternalCycleClocks);
  // With WAI begun at phase 2 and the interrupt seen at phase 5, (2 + 6 - 5) % 6 adds 3 clocks and
  // lands on phase 2 again; equal phases add nothing. The extra 6 keeps the unsigned subtraction
  // from wrapping.
  if (g_snes_cpu_clock_q8 == 256) g_cpu.master += (s_wai_phase + kInternalCycleClocks - phase) % kInternalCycleClocks;
  cpu_charge_wai_wake();
  interp_bridge_set_interrupt_sample(g_cpu.master, g_cpu.i);
  s_wai_halted = 0;
}

static const GameFrameBridge kInterpreterBridge = {
    interp_bridge_run_until_quiescent,
    interp_bridge_set_master_deadline,
    interp_bridge_lle_resume_pc,
    interp_bridge_lle_took_wai,
};
static GameFrameBridge s_bridge = kInterpreterBridge;

// The table is copied, so the caller's may go away afterwards. VeskHandBack calls the interpreter
// directly, not through this table.
void game_frame_set_bridge(const GameFrameBridge* bridge) { s_bridge = bridge ? *bridge : kInterpreterBridge; }
void game_frame_forget_options() { s_options_loaded = 0; }

u32 game_frame_resume_pc() { return s_resume_pc; }
u8 game_frame_wai_halted() { return s_wai_halted; }
u8 game_frame_wai_phase() { return s_wai_phase; }
void game_frame_set_resume(u32 pc, u8 wai_halted, u8 wai_phase) {
  // Only 24 bits are kept, and a value that masks to 0 means a boot, not a resume.
  s_resume_pc = pc & 0xFFFFFF;
  s_wai_halted = wai_halted ? 1 : 0;
  s_wai_phase = (u8)(wai_phase % kInternalCycleClocks);
}

// ---- brazenwing.ini ----------------------------------------------------------

const char kGameOptionsSlowdownBlock[] =
    "[Game]\n"
    "# Reduce in-game slowdown by running the SNES CPU faster.\n"
    "# 0 = authentic console speed (default)\n"
    "# 1 = 2x CPU, 2 = 3x CPU, 3 = 4x CPU\n"
    "# Only frames where the game would slow down change; restart to apply.\n"
    "ReduceSlowdown = 0\n";
const char kGameOptionsDeclickBlock[] =
    "\n"
    "# Remove pops where the game's sound samples overflow.\n"
    "# 1 = on (default), 0 = output exactly as the console's sound chip.\n"
    "AudioDeclick = 1\n";

u32 game_cpu_clock_q8(int reduce_slowdown) {
  // Entry n is 256 / (n + 1) rounded down, so 3x gives 85: fewer master clocks per CPU cycle make
  // a faster CPU.
  static const u32 kScale[4] = {256, 128, 85, 64};
  return kScale[std::clamp(reduce_slowdown, 0, 3)];
}

// Whether the text holds nothing but blanks and zero bytes: what a write
// stopped halfway used to leave.
static bool blank_text(const char* text, size_t size) {
  for (size_t i = 0; i < size; i++)
    if (text[i] && !isspace((unsigned char)text[i])) return false;
  return true;
}

GameOptions game_options_load(const char* path) {
  // These must agree with the values written in the two text blocks, since a newly created file is
  // not parsed before returning.
  GameOptions o = {0, 1};
  size_t size = 0;
  std::unique_ptr<char, void (*)(void*)> held((char*)ReadWholeFile(path, &size), free);
  const char* text = held.get();
  struct stat st;
  // lstat does not follow links, so a link whose target is gone also counts as present and is
  // kept.
  if (!text && lstat(path, &st) == 0) return o;  // there but unreadable: never replace it
  if (!text || blank_text(text, size)) {
    std::string created = std::string(kGameOptionsSlowdownBlock) + kGameOptionsDeclickBlock;
    WriteWholeFileReplacing(path, created.data(), created.size());
    return o;
  }
  bool have_declick = false;
  for (size_t pos = 0; pos < size;) {
    // Lines of up to 255 characters; a longer one is read in pieces.
    char line[256];
    size_t n = 0;
    while (pos + n < size && text[pos + n] != '\n' && n < sizeof line - 1) n++;
    // The newline is taken only if it fits before the terminator. Taking it also makes an empty
    // line advance by one, without which the outer loop would not end.
    if (pos + n < size && text[pos + n] == '\n' && n < sizeof line - 1) n++;
    memcpy(line, text + pos, n);
    line[n] = 0;
    pos += n;
    int v;
    // Blanks in the pattern match any run of white space or none, so "ReduceSlowdown=2" is read
    // too. Comment lines fail at their '#', section names are not looked at, and the last of
    // several equal keys wins.
    if (sscanf(line, " ReduceSlowdown = %d", &v) == 1) {
      o.reduce_slowdown = v;
    } else if (sscanf(line, " AudioDeclick = %d", &v) == 1) {
      o.audio_declick = v;
      have_declick = true;
    }
  }
  o.reduce_slowdown = std::clamp(o.reduce_slowdown, 0, 3);
  if (!have_declick) {
    // The player's text is kept byte for byte. The block's leading newline ends a last line that
    // has none, so the key cannot be glued onto it.
    std::string appended = std::string(text, size) + kGameOptionsDeclickBlock;
    WriteWholeFileReplacing(path, appended.data(), appended.size());
  }
  return o;
}

static void load_options() {
  GameOptions o = game_options_load("brazenwing.ini");
  g_snes_cpu_clock_q8 = game_cpu_clock_q8(o.reduce_slowdown);
  dsp_set_declick(o.audio_declick);
  fprintf(stderr, "[vesk] ReduceSlowdown = %d (CPU clock %u/256), AudioDeclick = %d\n", o.reduce_slowdown,
          g_snes_cpu_clock_q8, o.audio_declick);
}

// ---- audio statistics log (VESK_AUDIOLOG) ------------------------------------

struct AudioLog {
  int state;  // -1 not decided, 0 off, 1 on
  FILE* file;
  u64 frames;
  bool have_previous;
  AudioTraceStats previous;
  u64 previous_ns;
};
static AudioLog s_audio_log = {-1, nullptr, 0, false, {}, 0};

static void audio_log_frame() {
  AudioLog& log = s_audio_log;
  // Decided on the first frame and kept for the process; a file that cannot be opened turns the
  // log off.
  if (log.state < 0) {
    const char* path = env_switch_text("VESK_AUDIOLOG");
    log.file = path ? fopen(path, "w") : nullptr;
    log.state = log.file ? 1 : 0;
  }
  if (log.state != 1) return;
  log.frames++;
  // The first sample only fills the previous values, so the first line comes at frame 120 with
  // t=2.0. t counts frames, while fps uses the host clock: 60 frames in 1.25 s print 48.000.
  if (log.frames % 60 != 0) return;
  AudioTraceStats now;
  audio_trace_get_stats(&now);
  u64 ns = velmora_host_now_ns();
  if (log.have_previous) {
    // Held just for the queue reading, so that formatting and flushing the line do not keep the
    // lock.
    RtlApuLock();
    u32 occupancy = g_snes && g_snes->apu && g_snes->apu->dsp ? dsp_available(g_snes->apu->dsp) : now.last_occupancy;
    RtlApuUnlock();
    double seconds = ns > log.previous_ns ? (double)(ns - log.previous_ns) / 1e9 : 0.0;
    const AudioTraceStats& p = log.previous;
    fprintf(log.file,
            "t=%.1f fps=%.3f produced=%llu consumed=%llu occ=%u underflows=%llu missing=%llu priming=%llu dropped=%llu "
            "audible_drop=%llu\n",
            (double)log.frames / 60.0, seconds > 0 ? 60.0 / seconds : 0.0,
            (unsigned long long)(now.produced - p.produced), (unsigned long long)(now.consumed - p.consumed), occupancy,
            (unsigned long long)(now.underflows - p.underflows),
            (unsigned long long)(now.missing_frames - p.missing_frames),
            (unsigned long long)(now.priming_calls - p.priming_calls), (unsigned long long)(now.dropped - p.dropped),
            (unsigned long long)(now.dropped_audible - p.dropped_audible));
    fflush(log.file);
  }
  log.previous = now;
  log.previous_ns = ns;
  log.have_previous = true;
}

// ---- the frame ----------------------------------------------------------------

static u16 read_vector(u16 address) {
  return (u16)(snes_read(g_snes, address) | snes_read(g_snes, (u16)(address + 1)) << 8);
}

void take_interrupt(u16 vector_address) {
  CpuState* cpu = &g_cpu;
  if (s_wai_halted) wai_wake();
  // The entry's first cycle reads the opcode it replaces, which the B bus sees.
  cpu_interrupt_entry_read(s_resume_pc);
  cpu_charge_interrupt_entry(vector_address);
  // The flags live in separate fields, so P is rebuilt before it is pushed: m, x and z set, the
  // rest clear, gives 0x32.
  cpu->P = (u8)(cpu->n << 7 | cpu->v << 6 | cpu->m << 5 | cpu->x << 4 | cpu->d << 3 | cpu->i << 2 | cpu->z << 1 |
                cpu->c);
  auto push = [cpu](u8 value) {
    cpu_write8(cpu, 0, cpu->S, value);
    // In emulation mode the stack stays in page 1.
    cpu->S = cpu->e ? (u16)(0x0100 | ((cpu->S - 1) & 0xFF)) : (u16)(cpu->S - 1);
  };
  // Native mode pushes four bytes, the bank first; emulation mode pushes three, as its RTI does
  // not pull a bank.
  if (!cpu->e) push((u8)(s_resume_pc >> 16));
  push((u8)(s_resume_pc >> 8));
  push((u8)s_resume_pc);
  push(cpu->P);
  // Changed only after P was pushed, so RTI brings back the interrupted code's own flags. P is
  // then kept in step with the two fields.
  cpu->i = 1;
  cpu->d = 0;
  cpu->P = (u8)((cpu->P | 0x04) & ~0x08);
  s_resume_pc = read_vector(vector_address);
  s_wai_halted = 0;
}

void GameFrameHousekeeping(bool booting) {
  audio_log_frame();
  if (booting && !s_options_loaded) {
    s_options_loaded = 1;
    load_options();
  }
}

u64 GameFrameDeadline() { return s_frame_end; }
void GameRequestImmediateResume() { s_resume_now = 1; }

// Between runs of the bridge, after the driver moved the CPU clock on by
// itself: the bus clock follows too, or a CPU idling for frames leaves it
// behind and a state saved then holds clocks that disagree.
static void sync_machine_to_cpu(Snes* snes) {
  snes_sync_master_clock(snes, g_cpu.master);
  cart_sync_coprocessors(snes->cart, g_cpu.master);
  g_cpu.bus_master = g_cpu.master;
}

u64 GameRunOneFrame() {
  Snes* snes = g_snes;
  u32 until = snes_master_clocks_until_line(snes, kGameDeadlineLine);
  // A distance of 0 means the beam already stands on the deadline line; a whole frame of 262 *
  // 1364 clocks is then run instead of an empty one.
  s_frame_end = snes->masterClock + (until ? until : kGameFrameClocks);
  const u64 deadline = s_frame_end;
  audio_log_frame();
  s_resume_now = 0;

  // Noted before the boot path fills in s_resume_pc, because the NMI test below must still know
  // that this frame is a boot.
  bool resuming = s_resume_pc != 0;
  if (resuming) {
    ppu_checkOverscan(g_ppu);
    ppu_handleVblank(g_ppu);
  } else {
    if (!s_options_loaded) {
      s_options_loaded = 1;
      load_options();
    }
    s_resume_pc = read_vector(0xFFFC);
  }
  // HDMA runs on its line as the beam passes it: the draw replays the raster
  // record, which holds HDMA's writes only then (with it off a program's HDMA
  // effects and its DMA/HDMA collisions never reach the picture).
  snes_set_hdma_beam_enabled(snes, true);
  snes_set_raster_irq_beam_enabled(true);
  snes_set_beam_from_master_clock(true);
  ppu_rasterBegin(g_ppu);
  // The frame's NMI is entered directly on the next line; a flag left set would make the loop
  // enter the handler a second time.
  snes->nmiPending = 0;
  if (resuming && snes->nmiEnabled) take_interrupt(0xFFEA);

  int round = 0;
  for (; round < 1024 && g_cpu.master < deadline; round++) {
    if (s_wai_halted && snes->irqFlag) wai_wake();
    bool irq = snes->irqFlag && !g_cpu.i;
    if (!s_wai_halted && !irq) {
      s_bridge.set_master_deadline(deadline);
      s_bridge.run_until_quiescent(&g_cpu, s_resume_pc);
      // This also removes whatever deadline a hand-back set during the slice.
      s_bridge.set_master_deadline(0);
      u32 pc = s_bridge.lle_resume_pc();
      if (pc) s_resume_pc = pc;
      // Must follow the slice directly, since it takes the phase from the clock at which the CPU
      // stopped.
      if (s_bridge.lle_took_wai()) wai_begin();
    }
    if (g_cpu.master >= deadline) break;
    // A handed-back routine goes on without an idle step. The next round still looks for an IRQ
    // first.
    if (s_resume_now) {
      s_resume_now = 0;
      continue;
    }
    irq = snes->irqFlag && !g_cpu.i;
    if (snes->nmiPending) {
      snes->nmiPending = 0;
      take_interrupt(0xFFEA);
    } else if (!irq) {
      // Nothing to do but wait: the CPU clock steps on, no further than the deadline, and the bus
      // follows until the beam raises an interrupt. A CPU already ahead only waits for the bus.
      if (g_cpu.master <= snes->masterClock) {
        g_cpu.master = std::min<u64>(g_cpu.master + frame_idle_step_clocks(snes), deadline);
        snes_refresh_exempt();
      }
      sync_machine_to_cpu(snes);
    } else {
      take_interrupt(0xFFEE);
    }
    if (g_cpu.master >= deadline) break;
  }
  // A guest that used up its rounds without reaching the deadline has its clock moved there, so
  // the frame still ends.
  if (round >= 1024 && g_cpu.master < deadline) {
    g_cpu.master = deadline;
    snes_refresh_exempt();
    sync_machine_to_cpu(snes);
  }
  // Stops early when the machine no longer advances, so a stuck bus clock cannot hang the host.
  for (int i = 0; i < 1200 && snes->masterClock < deadline; i++) {
    u64 remaining = deadline - snes->masterClock;
    if (snes_advance_master_cycles(snes, (u32)std::min<u64>(remaining, 0xFFFFFFFFu)) == 0) break;
  }
  return snes->masterClock;
}

void GameRunFrameSlot() { GameRunOneFrame(); }

void GameDrawPpuFrame() { snes_beam_frame_driver_draw_ppu_frame(); }

void GameSessionReset() {
  // Makes the next frame boot from the reset vector. The settings stay loaded and are not read
  // again.
  s_resume_pc = 0;
  s_wai_halted = 0;
  s_wai_phase = 0;
}

void VeskHardwareReset() {
  GameSessionReset();
  if (VeskCustomMusicOnReset) VeskCustomMusicOnReset();
}

// ---- hand-back entries for recompiled code ------------------------------------

u32 VeskHandBack(CpuState* cpu, u32 guest_pc, u8 count) {
  if (!interp_bridge_in_lle_scheduler()) return interp_tier_run_call_frame(cpu, guest_pc, guest_pc, count, nullptr);
  GameRequestImmediateResume();
  // A deadline equal to the current clock makes the interpreter see it as reached, which allows
  // the unwind. If it still does not, the frame's own deadline goes back in force. The count plays
  // no part on this path.
  interp_bridge_set_master_deadline(cpu->master);
  if (!interp_bridge_lle_master_deadline_reached(cpu)) interp_bridge_set_master_deadline(GameFrameDeadline());
  return interp_bridge_lle_yield_unwind(cpu, guest_pc);
}

u32 HleVeskWaitNmiFlag(CpuState* cpu) { return VeskHandBack(cpu, 0x0083C9, 3); }
u32 HleVeskWaitFrames(CpuState* cpu) { return VeskHandBack(cpu, 0x009144, 3); }
u32 HleVeskWaitFramesOrInput(CpuState* cpu) { return VeskHandBack(cpu, 0x009151, 3); }
u32 HleVeskWaitVblankPoll(CpuState* cpu) { return VeskHandBack(cpu, 0x05A636, 2); }
u32 HleVeskRunTasks(CpuState* cpu) { return VeskHandBack(cpu, 0x008D2E, 2); }
u32 HleVeskTaskYield(CpuState* cpu) { return VeskHandBack(cpu, 0x008D68, 2); }
