// Brazenwing's frame driver: boots the game from its reset vector, enters the
// NMI handler at every later frame start, runs the interpreter in slices up to
// the start of line 225 with IRQ and WAI handled between slices (HDMA on its
// lines as the beam passes them), and lets the beam catch up. Also the game's settings file brazenwing.ini, the optional
// audio statistics log, the draw and reset slots, and the entries through
// which recompiled code hands a waiting guest routine back to the driver.
#pragma once
#include <cstdio>

#include "base/types.h"

struct CpuState;

// One frame of 262 lines of 1364 master clocks; the deadline is line 225.
enum : u32 { kGameFrameClocks = 357368, kGameLineClocks = 1364, kGameDeadlineLine = 225 };

// Runs one emulated frame; returns the machine's master clock after it.
u64 GameRunOneFrame();
// The same as a runtime frame slot.
void GameRunFrameSlot();
void take_interrupt(u16 vector_address);
u64 GameFrameDeadline();
// What the frame routine does besides driving the CPU, for an entry that runs
// its frames on another driver: the audio statistics log (every frame) and
// brazenwing.ini (read at the first boot of the process).
void GameFrameHousekeeping(bool booting);
void GameRequestImmediateResume();
void GameDrawPpuFrame();
void GameSessionReset();
void VeskHardwareReset();

// For recompiled code: outside the interpreter's scheduler runs the guest
// routine as an interpreted call; inside it, unwinds so that the driver
// resumes the routine at guest_pc in its next round.
u32 VeskHandBack(CpuState* cpu, u32 guest_pc, u8 count);
u32 HleVeskWaitNmiFlag(CpuState* cpu);
u32 HleVeskWaitFrames(CpuState* cpu);
u32 HleVeskWaitFramesOrInput(CpuState* cpu);
u32 HleVeskWaitVblankPoll(CpuState* cpu);
u32 HleVeskRunTasks(CpuState* cpu);
u32 HleVeskTaskYield(CpuState* cpu);

// Where the driver resumes the guest (0 = boot from $FFFC), whether the CPU
// waits in WAI and the CPU clock modulo its internal cycle (6 master clocks)
// when that WAI began, on whose boundaries it wakes; saved with save states.
u32 game_frame_resume_pc();
u8 game_frame_wai_halted();
u8 game_frame_wai_phase();
// A phase of 6 or more is taken modulo 6.
void game_frame_set_resume(u32 pc, u8 wai_halted, u8 wai_phase);

// The settings of brazenwing.ini.
struct GameOptions {
  int reduce_slowdown;  // 0..3
  int audio_declick;
};
// Reads the file at `path`, creating it with both settings when absent and
// appending the declick block when that key is missing. Never fails: a file
// that cannot be read or written leaves the defaults.
GameOptions game_options_load(const char* path);
// CPU clock scale in 1/256 for a ReduceSlowdown value (clamped to 0..3).
u32 game_cpu_clock_q8(int reduce_slowdown);
// The two blocks of a newly created brazenwing.ini.
extern const char kGameOptionsSlowdownBlock[];
extern const char kGameOptionsDeclickBlock[];

// The interpreter calls of the driver, replaceable by tests.
struct GameFrameBridge {
  int (*run_until_quiescent)(CpuState* cpu, u32 pc);
  void (*set_master_deadline)(u64 master);
  u32 (*lle_resume_pc)();
  u32 (*lle_took_wai)();
};
// Null puts back the interpreter's own calls.
void game_frame_set_bridge(const GameFrameBridge* bridge);
// Forgets that the options were read, so that the next boot reads them again.
void game_frame_forget_options();
