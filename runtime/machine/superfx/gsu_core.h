// Internal seam between the GSU instruction core and the SuperFX record's
// interface code.
#pragma once
#include "runtime/machine/superfx/superfx.h"

// One step: an idle step (6 cycles) or one instruction.
void gsu_run_one(SuperFx* gsu);
// Runs a private copy until GO clears; true when it stopped within the budget.
bool gsu_run_until_stopped(SuperFx* gsu, u32 maxSteps);
// Starts a ROM buffer fetch from ROMBR:R14.
void gsu_start_rom_fetch(SuperFx* gsu);
// Byte at a 24-bit address of the GSU's memory map (no cost).
u8 gsu_bus_read(const SuperFx* gsu, u32 address);
// Writes out a pixel cache (0 or 1), charging its RAM traffic.
void gsu_flush_pixel(SuperFx* gsu, int which);
// Colour the bitplanes hold at (x, y) with the record's screen settings, read
// without charging cycles.
u8 gsu_peek_pixel(const SuperFx* gsu, u8 x, u8 y);
// Continues at pc: reloads the pipeline from there (hook redirect).
void gsu_redirect(SuperFx* gsu, u16 pc);
// Invalidates every instruction cache line.
void gsu_invalidate_cache(SuperFx* gsu);

// Interface-side actions the core triggers (superfx.cpp, superfx_replay.cpp).
void superfx_on_stop(SuperFx* gsu);
void superfx_after_step(SuperFx* gsu);
void superfx_run_hook(SuperFx* gsu, bool* skip);
void superfx_joblog_start(SuperFx* gsu);
void superfx_joblog_stop(SuperFx* gsu);
// A destroyed record no longer owns the last job.
void superfx_joblog_forget(const SuperFx* gsu);
// The start clock of the job `gsu` runs, as the log has it; false when the
// log holds no open job of its.
bool superfx_joblog_running_start(const SuperFx* gsu, u64* start);
// After a state load: the jobs that started after the loaded clock belong to
// the run that was left and leave the log; the job the loaded record runs
// (whose start clock the state knew) is the open last entry again.
void superfx_joblog_resume(SuperFx* gsu, bool known, u64 start);
void superfx_replay_on_start(SuperFx* gsu);
// Copies `from` into `to` as a private copy drawing into `ram`: no replay
// record, no hooks, mode 0, widescreen flags clear.
void superfx_make_private_copy(SuperFx* to, const SuperFx* from, u8* ram);
// Frees the widescreen side render's buffers and the snapshot it replays
// from, leaving their pointers null.
void superfx_free_widescreen_buffers(SuperFx* gsu);
