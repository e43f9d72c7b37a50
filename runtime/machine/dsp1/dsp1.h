// DSP-1 board: a NEC uPD77C25 signal processor on the cartridge. With a
// firmware image the chip's program is interpreted, clocked from the master
// clock; without one the command protocol is answered directly for the
// commands of dsp1_hle.cpp, with a busy-time model of its own.
#pragma once
#include "base/types.h"
#include "base/saveload.h"

constexpr u32 kDsp1StateBlockSize = 716;
constexpr u32 kDsp1FirmwareSize = 8192;
constexpr u32 kDsp1MasterHz = 21477272;
constexpr u32 kDsp1ChipHz = 7600000;

// What the projection commands keep between calls: set by 0x02, read by 0x06
// and 0x0A. Q15 values unless said otherwise.
struct Dsp1Projection {
  i16 sinAas, cosAas;  // azimuth
  i16 sinAzs, cosAzs;  // zenith
  i16 nx, ny, nz;      // screen normal
  i16 gx, gy, gz;      // screen centre
  i16 cLes, eLes;      // Les normalised: mantissa, exponent
  i16 gLes;            // Les unchanged
  i16 vPlaneC, vPlaneE;
  i16 vOffset;
  i16 secAzsC2, secAzsE2;
  u8 valid;
  u8 zero;
};
static_assert(sizeof(Dsp1Projection) == 38, "projection state is a 38-byte image");

enum : u8 { kDsp1PhaseCommand = 0, kDsp1PhaseParams = 1, kDsp1PhaseResults = 2, kDsp1PhaseStopped = 3 };

// The firmware-free side of the record; saved raw as the last 104 bytes of
// the state block.
struct Dsp1HleBlock {
  Dsp1Projection proj;
  i16 input[7];
  i16 output[4];
  u8 phase;
  u8 command;
  u8 paramCount;
  u8 resultCount;
  u8 paramIndex;   // bytes received
  u8 resultIndex;  // bytes delivered
  u8 interrupted;  // a host write arrived during the delivery
  u8 failedCommand;
  u32 countdown;   // busy time left, DSP cycles
  i16 saved[7];    // parameters of the last 0x02
  u8 zero0[2];
  u64 accessClock;  // last master clock at the last data-register access
  u8 accessSeen;
  u8 zero1[7];
};
static_assert(sizeof(Dsp1HleBlock) == 104, "firmware-free block is a 104-byte image");

// One host data-register access, for the report printed when the chip stops.
struct Dsp1HostAccess {
  u64 masterClock;
  u8 value;
  u8 write;
  u8 status;  // RQM << 7 | DRS << 4 | DRC << 2
  u8 phase;
  u8 command;
  u8 paramIndex;
  u8 resultIndex;
  u8 spare;
};
static_assert(sizeof(Dsp1HostAccess) == 16, "host-access entry");

struct Dsp1Flags {
  u8 ov0, ov1, z, c, s0, s1;
};

struct Dsp1 {
  u32 programRom[2048];  // 24 significant bits per word
  u16 dataRom[1024];
  u16 dataRam[256];
  // Registers: stack .. flagsB are zeroed together on reset.
  u16 stack[16];
  u16 pc;  // 11 bits
  u16 rp;  // 10 bits
  u16 dp;  // 8 bits
  u8 sp;   // 4 bits
  u16 si, so;
  i16 k, l, m, n;
  u16 a, b;
  u16 tr, trb;
  u16 dr;
  u8 p0, p1, ei, sic, soc, drc, dma, drs, usf0, usf1, rqm, siack, soack;
  Dsp1Flags flagsA, flagsB;

  u32 firmwareLoaded;
  u32 hleActive;
  u32 missingFirmwareReports;
  u32 inSync;
  u64 lastMasterClock;
  u32 clockRemainder;  // always below kDsp1MasterHz
  i64 owedCycles;
  u64 instructionsExecuted;
  u64 hostReads;
  u64 hostWrites;
  u64 commandCounts[256];
  u64 traceStart;
  u8 traceCommand;
  u16 traceStage;
  u16 traceInputs[7];
  u8 traceInputCount;
  Dsp1HostAccess hostRing[32];
  u64 hostAccessCount;
  Dsp1HleBlock hle;
};

Dsp1* dsp1_create();
void dsp1_reset(Dsp1* dsp1);
void dsp1_destroy(Dsp1* dsp1);
int dsp1_load_firmware(Dsp1* dsp1, const char* rom_path);
int dsp1_load_firmware_file(Dsp1* dsp1, const char* path);
void dsp1_sync(Dsp1* dsp1, u64 masterClock);
// port: 1 status register, 0 data register.
u8 dsp1_read(Dsp1* dsp1, int port);
void dsp1_write(Dsp1* dsp1, int port, u8 value);
u8 dsp1_read_data_ram(Dsp1* dsp1, u32 address);
void dsp1_write_data_ram(Dsp1* dsp1, u32 address, u8 value);
void dsp1_saveload(Dsp1* dsp1, SaveLoadInfo* stream);
// The master clock the chip has been caught up to (8 bytes): the next
// catch-up converts from it, so a state carries it beside the block.
void dsp1_saveload_clock(Dsp1* dsp1, SaveLoadInfo* stream);
int dsp1_firmware_loaded(Dsp1* dsp1);
int dsp1_hle_active(Dsp1* dsp1);
u64 dsp1_instructions_executed(Dsp1* dsp1);
u64 dsp1_host_reads(Dsp1* dsp1);
u64 dsp1_host_writes(Dsp1* dsp1);
u64 dsp1_command_count(Dsp1* dsp1, u8 command);

// Interpreter steps, exposed for the instruction tests: one OP/RT body and one
// destination write.
void dsp1_op(Dsp1* dsp1, u32 opcode);
void dsp1_ld(Dsp1* dsp1, u16 value, u8 dst);

// --- Firmware-free command emulation (dsp1_hle.cpp) ---

// Fixed-point helpers of the commands.
i16 dsp1_sin(i16 angle);
i16 dsp1_cos(i16 angle);

bool dsp1_hle_command_shape(u8 command, int* params, int* results);
bool dsp1_hle_execute_state(Dsp1Projection* state, u8 command, const i16* params, int paramCount, i16* results,
                            int capacity, int* resultCount);
bool dsp1_hle_execute(u8 command, const i16* params, int paramCount, i16* results, int capacity, int* resultCount);
void dsp1_hle_state_reset(Dsp1Projection* state);
bool dsp1_hle_failed(Dsp1* dsp1);
u8 dsp1_hle_failed_command(Dsp1* dsp1);

// Host port, clocking and lifecycle of the firmware-free side, called by dsp1.cpp.
void dsp1_hle_reset(Dsp1* dsp1);
void dsp1_hle_elapse(Dsp1* dsp1, u64 cycles);
u8 dsp1_hle_read(Dsp1* dsp1);
void dsp1_hle_write(Dsp1* dsp1, u8 value);
void dsp1_hle_sanitize(Dsp1* dsp1);
