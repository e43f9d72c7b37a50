// Frame drivers for games run by the interpreter: the generic driver (NMI at
// the frame start, software HDMA at draw time) and the beam driver (guest run
// against the beam up to line 225, frame drawn by replaying the raster record),
// the present step with its BMP dumps, and two register pass-throughs.
#pragma once
#include <cstddef>

#include "base/types.h"

struct Ppu;
struct Snes;
struct DmaChannel;
struct RtlGameInfo;

struct GenericBootPoke {
  u32 address;  // 24-bit
  u8 value;
};

struct GenericBootPolicy {
  GenericBootPoke pokes[8];
  u32 poke_count;  // at most 8
  u32 entry;       // 24-bit; 0 = the reset vector
};

void snes_generic_frame_driver_set_boot_policy(const GenericBootPolicy* policy);
const GenericBootPolicy* snes_generic_frame_driver_boot_policy();
void snes_generic_frame_driver_reset();
RtlGameInfo* snes_generic_frame_driver_game_info(const char* variant);
void snes_generic_frame_driver_run_frame();
void snes_generic_frame_driver_draw_ppu_frame();

// Pushes an interrupt frame for a return to pc24 on the guest stack of g_cpu.
void cpu_push_interrupt_frame_at(u32 pc24);
// The master clocks g_cpu's interrupt entry through the vector at
// vector_address takes, and charging them to its clock (before the push).
u32 cpu_interrupt_entry_clocks(u16 vector_address);
void cpu_charge_interrupt_entry(u16 vector_address);
// The entry's first cycle reads the opcode at `pc24` that the sequence
// replaces; the B bus ($2100-$21FF) sees that read (a counter latch at
// $2137, a port's increment), the rest of the bus does nothing with it.
void cpu_interrupt_entry_read(u32 pc24);
// Charges the end of WAI's last cycle, which runs when an interrupt wakes it.
void cpu_charge_wai_wake();
// Clocks an idle CPU lets pass in one step: to just past the beam's next IRQ
// point when that comes within a line, else a line.
u32 frame_idle_step_clocks(const Snes* snes);
// Whether the drivers take the idle steps of a CPU halted in WAI at once where
// that leaves everything as the steps one by one would (on by default); off,
// every step is taken on its own, for checks that compare the two.
void snes_frame_driver_set_wait_skip(bool on);

typedef void (*BeamLineObserver)(Ppu* ppu, int line, void* ctx);
void snes_beam_frame_driver_run_frame();
void snes_beam_frame_driver_draw_ppu_frame();
void snes_beam_frame_driver_draw_ppu_frame_observed(BeamLineObserver observer, void* ctx);
void snes_beam_frame_driver_reset();

// Where a frame driver resumes the guest: the 24-bit PC (0 = boot from the reset
// vector) and whether it waits after WAI. Saved with execution states so that a
// snapshot load, rewind or rollback resumes where the guest really was.
struct FrameDriverResume {
  u32 resume_pc;
  u8 wai_halted;
  u8 wai_phase;  // beam driver: CPU clock modulo its internal cycle when WAI began
};
void snes_generic_frame_driver_get_resume(FrameDriverResume* out);
void snes_generic_frame_driver_set_resume(const FrameDriverResume* in);
void snes_beam_frame_driver_get_resume(FrameDriverResume* out);
void snes_beam_frame_driver_set_resume(const FrameDriverResume* in);

struct SimpleHdma {
  const u8* table;     // null = channel finished or disabled
  const u8* indirect;  // indirect data pointer
  u8 counter;          // bit 7 repeat, bits 0-6 lines
  u8 mode;             // bit 6 indirect, bits 0-2 transfer mode
  u8 bAdr;             // low byte of $21xx
  u8 indBank;
};

void SimpleHdma_Init(SimpleHdma* h, const DmaChannel* ch);
void SimpleHdma_DoLine(SimpleHdma* h);

// Copies the picture to `dst` (rows `dst_pitch_bytes` apart; nothing is done
// when a row would not fit) and writes the BMP dumps the switches ask for.
void RtlWidescreenPresent(u8* dst, size_t dst_pitch_bytes, const u32* src, int width, int height);

void recomp_write_internal_reg(u16 address, u8 value);
u8 recomp_read_internal_reg(u16 address);

// Execution-state slots of the driver-backed game-info records: a 12-byte
// record (tag, resume PC, WAI flag) for each driver.
size_t snes_frame_driver_exec_state_bound();
size_t snes_generic_frame_driver_exec_state_save(void* buffer, size_t capacity);
int snes_generic_frame_driver_exec_state_load(const void* buffer, size_t length);
size_t snes_beam_frame_driver_exec_state_save(void* buffer, size_t capacity);
int snes_beam_frame_driver_exec_state_load(const void* buffer, size_t length);

// Snapshot records of the driver-backed game-info records: the driver's
// 12-byte record, then the execution state. After a load without them the
// next frame boots from the reset vector.
struct SaveLoadInfo;
void snes_generic_frame_driver_state_save_extra(SaveLoadInfo* s);
void snes_generic_frame_driver_state_load_extra(SaveLoadInfo* s, u32 version);
void snes_generic_frame_driver_state_loaded(u32 version);
void snes_beam_frame_driver_state_save_extra(SaveLoadInfo* s);
void snes_beam_frame_driver_state_load_extra(SaveLoadInfo* s, u32 version);
void snes_beam_frame_driver_state_loaded(u32 version);
