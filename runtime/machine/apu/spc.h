// SPC700: the sound unit's processor. Executes one whole instruction per call,
// making its bus cycles in the processor's order; the owning Apu times each
// register access at its own cycle and idles for the rest of the count.
#pragma once
#include "base/saveload.h"
#include "base/types.h"

struct Apu;

struct Spc {
  Apu* apu;  // owner; every memory access goes through its memory map
  u8 a, x, y;
  u8 sp;  // stack at $0100 + sp
  u16 pc;
  bool c, z, v, n, i, h, p, b;  // PSW flags (p selects direct page $01xx)
  bool stopped;                 // SLEEP/STOP executed; only a reset or state load clears it
  u8 cyclesUsed;                // cycles of the instruction being executed
};

Spc* spc_init(Apu* apu);
void spc_free(Spc* spc);
void spc_reset(Spc* spc);
// Executes one instruction and returns its cycle count (1 while stopped).
u8 spc_runOpcode(Spc* spc);
// The bus cycles of one instruction in order: a read, a write, or an internal
// cycle with no access.
enum { kSpcBusRead, kSpcBusWrite, kSpcBusIdle, kSpcBusTraceMax = 16 };
struct SpcBusCycle {
  u16 address;
  u8 value;
  u8 kind;
};
struct SpcBusTrace {
  SpcBusCycle cycles[kSpcBusTraceMax];
  u32 count;  // cycles made (only the first kSpcBusTraceMax are kept)
};
// The same instruction set over a plain 64 KB memory with no I/O registers and no
// boot ROM overlay; used to check the core against flat-memory test vectors.
// With a trace, also lists the instruction's bus cycles.
u8 spc_runOpcodeFlat(Spc* spc, u8* memory, SpcBusTrace* trace = nullptr);
// A loop of two instructions that only waits: a MOV or CMP that reads one
// register ($F4-$F7, or a timer counter $FD-$FF that holds 0) and a branch
// back to it.
struct SpcWaitLoop {
  u16 start;      // address of the first instruction (the PC)
  u8 length;      // bytes of both instructions
  u8 cycles;      // APU cycles of one pass with no wait states
  u8 readCycle;   // cycle of the pass on which the register is read
  u16 address;    // the register read
};
// True when the code at the PC is such a loop, its branch is taken and one
// pass from the present registers leaves every register as it was: every
// further pass then does the same, as long as the register read keeps its
// value. False while the opcode trace is on.
bool spc_waitLoop(const Spc* spc, SpcWaitLoop* loop);
// The 15-byte processor block of the state stream.
void spc_saveload(Spc* spc, SaveLoadInfo* stream);

// PSW byte: bit 7 n, 6 v, 5 p, 4 b, 3 h, 2 i, 1 z, 0 c.
u8 spc_getFlags(const Spc* spc);
void spc_setFlags(Spc* spc, u8 psw);

// Base cycle count of each opcode (taken branches add 2).
extern const u32 cyclesPerOpcode[256];
