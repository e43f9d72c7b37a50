// SPC700 interpreter. One call executes one whole instruction, making its bus
// cycles (reads, writes, internal cycles, dummy reads included) in the
// processor's order; the Apu counts them so that each register access is timed
// at its own cycle, then idles for the rest of the count. The core is written
// once over a bus type so the same code runs against the Apu's memory map and
// against a plain 64 KB memory (test vectors).
#include "runtime/machine/apu/spc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/env_switch.h"
#include "runtime/machine/apu/apu.h"

// Documented SPC700 cycle counts (EI and DI take 3 as on the chip).
const u32 cyclesPerOpcode[256] = {
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 6, 8,  //
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 4, 6,  //
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 5, 4,  //
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 3, 8,  //
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 6, 6,  //
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 4, 5, 2, 2, 4, 3,  //
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 5, 5,  //
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 6,  //
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 2, 4, 5,  //
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 12, 5,  //
    3, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 2, 4, 4,  //
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 4,  //
    3, 8, 4, 5, 4, 5, 4, 7, 2, 5, 6, 4, 5, 2, 4, 9,  //
    2, 8, 4, 5, 5, 6, 6, 7, 4, 5, 5, 5, 2, 2, 6, 3,  //
    2, 8, 4, 5, 3, 4, 3, 6, 2, 4, 5, 3, 4, 3, 4, 3,  //
    2, 8, 4, 5, 4, 5, 5, 6, 3, 4, 5, 4, 2, 2, 4, 3,  //
};

// Opcode trace ring: process-wide diagnostics for a single machine.
static int s_spc_trace_on = -1;
static u16 s_spc_trace_pc[65536];
static u8 s_spc_trace_op[65536];
static u32 s_spc_trace_head;
static u32 s_spc_trace_count;

Spc* spc_init(Apu* apu) {
  Spc* spc = (Spc*)calloc(1, sizeof(Spc));
  if (!spc) return nullptr;
  spc->apu = apu;
  return spc;
}

void spc_free(Spc* spc) { free(spc); }

void spc_reset(Spc* spc) {
  spc->a = spc->x = spc->y = spc->sp = 0;
  spc->pc = apu_cpuRead(spc->apu, 0xFFFE) | (apu_cpuRead(spc->apu, 0xFFFF) << 8);
  spc->c = spc->z = spc->v = spc->n = spc->i = spc->h = spc->p = spc->b = false;
  spc->stopped = false;
  spc->cyclesUsed = 0;
}

u8 spc_getFlags(const Spc* s) {
  return (s->n << 7) | (s->v << 6) | (s->p << 5) | (s->b << 4) | (s->h << 3) | (s->i << 2) | (s->z << 1) |
         (u8)s->c;
}

void spc_setFlags(Spc* s, u8 v) {
  s->n = v & 0x80;
  s->v = v & 0x40;
  s->p = v & 0x20;
  s->b = v & 0x10;
  s->h = v & 0x08;
  s->i = v & 0x04;
  s->z = v & 0x02;
  s->c = v & 0x01;
}

void spc_saveload(Spc* spc, SaveLoadInfo* stream) {
  u8 block[15];
  block[0] = spc->a;
  block[1] = spc->x;
  block[2] = spc->y;
  block[3] = spc->sp;
  block[4] = spc->pc & 0xFF;
  block[5] = spc->pc >> 8;
  block[6] = spc->c;
  block[7] = spc->z;
  block[8] = spc->v;
  block[9] = spc->n;
  block[10] = spc->i;
  block[11] = spc->h;
  block[12] = spc->p;
  block[13] = spc->b;
  block[14] = spc->stopped;
  saveload_bytes(stream, block, sizeof(block));
  spc->a = block[0];
  spc->x = block[1];
  spc->y = block[2];
  spc->sp = block[3];
  spc->pc = block[4] | (block[5] << 8);
  spc->c = block[6] != 0;
  spc->z = block[7] != 0;
  spc->v = block[8] != 0;
  spc->n = block[9] != 0;
  spc->i = block[10] != 0;
  spc->h = block[11] != 0;
  spc->p = block[12] != 0;
  spc->b = block[13] != 0;
  spc->stopped = block[14] != 0;
}

namespace {

// The two memories the core runs against. Every function below is instantiated
// per bus and inlined into the opcode switch, so the Apu path pays nothing for
// the flat one. Each call of read, write or idle is one bus cycle of the
// instruction, in the order the processor makes them.
struct ApuBus {
  Apu* apu;
  // Cycles of the instruction so far: RAM accesses, and the others (the
  // registers at $F0-$FF, the boot ROM and internal cycles), which the TEST
  // register's wait states time apart.
  u32 ram = 0;
  u32 other = 0;
  // RAM and the boot ROM are read here; the registers by the unit, which
  // brings the timers and the port writes to the cycle of the access first.
  [[gnu::always_inline]] u8 read(u16 adr) {
    if ((adr & 0xFFF0) == 0x00F0) return apu_ioRead(apu, adr, ram, other++);
    if (adr >= 0xFFC0 && apu->iplVisible) {
      other++;
      return bootRom[adr - 0xFFC0];
    }
    ram++;
    return apu->audioRam[adr];
  }
  [[gnu::always_inline]] void write(u16 adr, u8 value) {
    if ((adr & 0xFFF0) == 0x00F0) return apu_ioWrite(apu, adr, value, ram, other++);
    if (adr >= 0xFFC0 && apu->iplVisible) other++;
    else ram++;
    if (apu->test & 0x02) apu->audioRam[adr] = value;  // TEST bit 1 lets writes reach the RAM
  }
  void idle() { other++; }
  void noteWaitLoop() const { apu->waitLoopSeen = true; }
};

struct FlatBus {
  u8* mem;
  SpcBusTrace* trace;
  void note(u16 adr, u8 value, u8 kind) {
    if (trace && trace->count < kSpcBusTraceMax) trace->cycles[trace->count] = {adr, value, kind};
    if (trace) trace->count++;
  }
  u8 read(u16 adr) {
    note(adr, mem[adr], kSpcBusRead);
    return mem[adr];
  }
  void write(u16 adr, u8 value) {
    note(adr, value, kSpcBusWrite);
    mem[adr] = value;
  }
  void idle() { note(0, 0, kSpcBusIdle); }
  void noteWaitLoop() const {}
};

}  // namespace

// ---- Operand fetch, word access, stack ----

template <class Bus>
static inline u8 spc_readOpcode(Spc* spc, Bus& bus) {
  return bus.read(spc->pc++);
}

// The cycle after a one-byte opcode reads the next byte and drops it.
template <class Bus>
static inline void spc_dummyFetch(Spc* spc, Bus& bus) {
  bus.read(spc->pc);
}

template <class Bus>
static inline void spc_idle(Spc*, Bus& bus, int cycles) {
  for (int k = 0; k < cycles; k++) bus.idle();
}

// A one-byte instruction that then works `cycles` internal cycles.
template <class Bus>
static inline void spc_implied(Spc* spc, Bus& bus, int cycles) {
  spc_dummyFetch(spc, bus);
  spc_idle(spc, bus, cycles);
}

template <class Bus>
static inline u16 spc_readOpcodeWord(Spc* spc, Bus& bus) {
  u8 lo = spc_readOpcode(spc, bus);
  return lo | (spc_readOpcode(spc, bus) << 8);
}

// The high byte's address is passed separately because its wrap depends on the
// caller: inside the direct page for pointers and word operands, at 64 KB otherwise.
template <class Bus>
static inline u16 spc_readWord(Bus& bus, u16 adrl, u16 adrh) {
  u8 lo = bus.read(adrl);
  return lo | (bus.read(adrh) << 8);
}

template <class Bus>
static inline u16 spc_readWordSplit(Bus& bus, u16 adrl, u16 adrh) {
  u8 lo = bus.read(adrl);
  bus.idle();
  return lo | (bus.read(adrh) << 8);
}

template <class Bus>
static inline void spc_writeWord(Bus& bus, u16 adrl, u16 adrh, u16 value) {
  bus.write(adrl, value & 0xFF);
  bus.write(adrh, value >> 8);
}

template <class Bus>
static inline void spc_push(Spc* spc, Bus& bus, u8 value) {
  bus.write(0x100 | spc->sp--, value);
}

template <class Bus>
static inline u8 spc_pull(Spc* spc, Bus& bus) {
  return bus.read(0x100 | ++spc->sp);
}

// A push stores then takes an internal cycle; a pull takes its internal cycle first.
template <class Bus>
static inline void spc_pushByte(Spc* spc, Bus& bus, u8 value) {
  spc_push(spc, bus, value);
  bus.idle();
}

template <class Bus>
static inline u8 spc_pullByte(Spc* spc, Bus& bus) {
  bus.idle();
  return spc_pull(spc, bus);
}

// High byte first, so the word sits little-endian in memory.
template <class Bus>
static inline void spc_pushWord(Spc* spc, Bus& bus, u16 value) {
  spc_push(spc, bus, value >> 8);
  spc_push(spc, bus, value & 0xFF);
}

template <class Bus>
static inline u16 spc_pullWord(Spc* spc, Bus& bus) {
  u8 lo = spc_pull(spc, bus);
  return lo | (spc_pull(spc, bus) << 8);
}

// ---- Effective addresses ----

// Direct-page offsets wrap inside the page P selects.
static inline u16 spc_dp(const Spc* spc, u8 offset) {
  return (spc->p ? 0x100 : 0) | offset;
}

// (X) and (Y): a one-byte instruction, so the cycle after the opcode is a dummy fetch.
template <class Bus>
static inline u16 spc_adrX(Spc* spc, Bus& bus) {
  spc_dummyFetch(spc, bus);
  return spc_dp(spc, spc->x);
}

template <class Bus>
static inline u16 spc_adrDp(Spc* spc, Bus& bus) {
  return spc_dp(spc, spc_readOpcode(spc, bus));
}

// Indexed forms spend an internal cycle on the addition.
template <class Bus>
static inline u16 spc_adrDpx(Spc* spc, Bus& bus) {
  u8 offset = spc_readOpcode(spc, bus);
  bus.idle();
  return spc_dp(spc, (u8)(offset + spc->x));
}

template <class Bus>
static inline u16 spc_adrDpy(Spc* spc, Bus& bus) {
  u8 offset = spc_readOpcode(spc, bus);
  bus.idle();
  return spc_dp(spc, (u8)(offset + spc->y));
}

template <class Bus>
static inline u16 spc_adrAbs(Spc* spc, Bus& bus) {
  return spc_readOpcodeWord(spc, bus);
}

template <class Bus>
static inline u16 spc_adrAbx(Spc* spc, Bus& bus) {
  u16 base = spc_readOpcodeWord(spc, bus);
  bus.idle();
  return (u16)(base + spc->x);
}

template <class Bus>
static inline u16 spc_adrAby(Spc* spc, Bus& bus) {
  u16 base = spc_readOpcodeWord(spc, bus);
  bus.idle();
  return (u16)(base + spc->y);
}

// [dp+X]: both pointer bytes come from the selected page.
template <class Bus>
static inline u16 spc_adrIdx(Spc* spc, Bus& bus) {
  u8 ptr = spc_readOpcode(spc, bus);
  bus.idle();
  ptr += spc->x;
  return spc_readWord(bus, spc_dp(spc, ptr), spc_dp(spc, (u8)(ptr + 1)));
}

// [dp]+Y: the pointer stays in the page, the indexed address wraps at 64 KB.
// The loads add Y in an internal cycle before the pointer is read; the store
// (MOV [dp]+Y,A) after it.
template <class Bus>
static inline u16 spc_adrIdy(Spc* spc, Bus& bus) {
  u8 ptr = spc_readOpcode(spc, bus);
  bus.idle();
  return (u16)(spc_readWord(bus, spc_dp(spc, ptr), spc_dp(spc, (u8)(ptr + 1))) + spc->y);
}

template <class Bus>
static inline u16 spc_adrIdyStore(Spc* spc, Bus& bus) {
  u8 ptr = spc_readOpcode(spc, bus);
  u16 base = spc_readWord(bus, spc_dp(spc, ptr), spc_dp(spc, (u8)(ptr + 1)));
  bus.idle();
  return (u16)(base + spc->y);
}

// dd, ds (encoded source first): returns the destination address and gives the
// source byte, which is read before the destination operand is fetched.
template <class Bus>
static inline u16 spc_adrDpDp(Spc* spc, Bus& bus, u8* src) {
  *src = bus.read(spc_adrDp(spc, bus));
  return spc_adrDp(spc, bus);
}

// dp, #imm (encoded immediate first): returns the destination address.
template <class Bus>
static inline u16 spc_adrDpImm(Spc* spc, Bus& bus, u8* imm) {
  *imm = spc_readOpcode(spc, bus);
  return spc_adrDp(spc, bus);
}

// Word operand of the 16-bit instructions: a word at $FF takes its high byte
// from offset $00 of the same page.
template <class Bus>
static inline u16 spc_adrDpWord(Spc* spc, Bus& bus, u16* adrh) {
  u8 offset = spc_readOpcode(spc, bus);
  *adrh = spc_dp(spc, (u8)(offset + 1));
  return spc_dp(spc, offset);
}

// mem.bit: a 13-bit absolute address (P plays no part) and a bit number on top.
template <class Bus>
static inline u16 spc_adrAbsBit(Spc* spc, Bus& bus, u8* bit) {
  u16 operand = spc_readOpcodeWord(spc, bus);
  *bit = operand >> 13;
  return operand & 0x1FFF;
}

// ---- Operations ----

static inline void spc_setZN(Spc* spc, u8 value) {
  spc->z = value == 0;
  spc->n = value & 0x80;
}

static inline void spc_setZN16(Spc* spc, u16 value) {
  spc->z = value == 0;
  spc->n = value & 0x8000;
}

static inline u8 spc_addc(Spc* spc, u8 a, u8 b) {
  int result = a + b + (spc->c ? 1 : 0);
  spc->v = (~(a ^ b) & (a ^ result) & 0x80) != 0;
  spc->h = ((a & 0x0F) + (b & 0x0F) + (spc->c ? 1 : 0)) > 0x0F;
  spc->c = result > 0xFF;
  spc_setZN(spc, (u8)result);
  return (u8)result;
}

// Compare sets C (no borrow), N and Z; V and H stay.
static inline void spc_compare(Spc* spc, u8 a, u8 b) {
  spc->c = a >= b;
  spc_setZN(spc, (u8)(a - b));
}

// Accumulator forms: A op operand.
static inline void spc_or(Spc* spc, u8 value) {
  spc->a |= value;
  spc_setZN(spc, spc->a);
}

static inline void spc_and(Spc* spc, u8 value) {
  spc->a &= value;
  spc_setZN(spc, spc->a);
}

static inline void spc_eor(Spc* spc, u8 value) {
  spc->a ^= value;
  spc_setZN(spc, spc->a);
}

static inline void spc_cmp(Spc* spc, u8 value) { spc_compare(spc, spc->a, value); }
static inline void spc_cmpx(Spc* spc, u8 value) { spc_compare(spc, spc->x, value); }
static inline void spc_cmpy(Spc* spc, u8 value) { spc_compare(spc, spc->y, value); }
static inline void spc_adc(Spc* spc, u8 value) { spc->a = spc_addc(spc, spc->a, value); }
// Subtraction is addition of the complement, so C = 1 means no borrow.
static inline void spc_sbc(Spc* spc, u8 value) { spc->a = spc_addc(spc, spc->a, value ^ 0xFF); }

// Memory-to-memory forms: the destination is read once and written once
// (CMP only reads it and takes an internal cycle in place of the write).
template <class Bus>
static inline void spc_orm(Spc* spc, Bus& bus, u16 dst, u8 src) {
  u8 result = bus.read(dst) | src;
  spc_setZN(spc, result);
  bus.write(dst, result);
}

template <class Bus>
static inline void spc_andm(Spc* spc, Bus& bus, u16 dst, u8 src) {
  u8 result = bus.read(dst) & src;
  spc_setZN(spc, result);
  bus.write(dst, result);
}

template <class Bus>
static inline void spc_eorm(Spc* spc, Bus& bus, u16 dst, u8 src) {
  u8 result = bus.read(dst) ^ src;
  spc_setZN(spc, result);
  bus.write(dst, result);
}

template <class Bus>
static inline void spc_cmpm(Spc* spc, Bus& bus, u16 dst, u8 src) {
  spc_compare(spc, bus.read(dst), src);
  bus.idle();
}

template <class Bus>
static inline void spc_adcm(Spc* spc, Bus& bus, u16 dst, u8 src) {
  bus.write(dst, spc_addc(spc, bus.read(dst), src));
}

template <class Bus>
static inline void spc_sbcm(Spc* spc, Bus& bus, u16 dst, u8 src) {
  bus.write(dst, spc_addc(spc, bus.read(dst), src ^ 0xFF));
}

// Read-modify-write operations take the old value and return the new one, so
// the register forms (ASL A, INC X, ...) share them with the memory forms,
// which read once and write once.
static inline u8 spc_asl(Spc* spc, u8 value) {
  spc->c = value & 0x80;
  u8 result = value << 1;
  spc_setZN(spc, result);
  return result;
}

static inline u8 spc_lsr(Spc* spc, u8 value) {
  spc->c = value & 1;
  u8 result = value >> 1;
  spc_setZN(spc, result);
  return result;
}

static inline u8 spc_rol(Spc* spc, u8 value) {
  u8 result = (value << 1) | (spc->c ? 1 : 0);
  spc->c = value & 0x80;
  spc_setZN(spc, result);
  return result;
}

static inline u8 spc_ror(Spc* spc, u8 value) {
  u8 result = (value >> 1) | (spc->c ? 0x80 : 0);
  spc->c = value & 1;
  spc_setZN(spc, result);
  return result;
}

static inline u8 spc_inc(Spc* spc, u8 value) {
  u8 result = value + 1;
  spc_setZN(spc, result);
  return result;
}

static inline u8 spc_dec(Spc* spc, u8 value) {
  u8 result = value - 1;
  spc_setZN(spc, result);
  return result;
}

// Register stores read the destination first and drop the value: a store to
// $FD-$FF clears that timer's counter, and the audio trace sees a read.
template <class Bus>
static inline void spc_store(Bus& bus, u16 adr, u8 value) {
  bus.read(adr);
  bus.write(adr, value);
}

template <class Bus>
static inline void spc_movs(Spc* spc, Bus& bus, u16 adr) { spc_store(bus, adr, spc->a); }
template <class Bus>
static inline void spc_movsx(Spc* spc, Bus& bus, u16 adr) { spc_store(bus, adr, spc->x); }
template <class Bus>
static inline void spc_movsy(Spc* spc, Bus& bus, u16 adr) { spc_store(bus, adr, spc->y); }

// ---- Control flow and bit operations ----

// Fetches the displacement whether or not the branch is taken; returns it. A
// taken branch spends two internal cycles on the new PC.
template <class Bus>
static inline i8 spc_branch(Spc* spc, Bus& bus, bool taken) {
  i8 rel = (i8)spc_readOpcode(spc, bus);
  if (taken) {
    bus.idle();
    bus.idle();
    spc->pc = (u16)(spc->pc + rel);
    spc->cyclesUsed += 2;
  }
  return rel;
}

// A branch on a flag; one taken back over a single 2- or 3-byte instruction
// may close a loop that only waits, and tells the bus so.
template <class Bus>
static inline void spc_branchFlag(Spc* spc, Bus& bus, bool taken) {
  const i8 rel = spc_branch(spc, bus, taken);
  if (taken && (u8)(rel + 5) <= 1) bus.noteWaitLoop();  // -5 or -4: back to the instruction before
}

template <class Bus>
static inline void spc_tcall(Spc* spc, Bus& bus, u8 n) {
  spc_dummyFetch(spc, bus);
  bus.idle();
  spc_pushWord(spc, bus, spc->pc);
  bus.idle();
  u16 vector = 0xFFDE - 2 * n;
  spc->pc = spc_readWord(bus, vector, (u16)(vector + 1));
}

template <class Bus>
static inline void spc_set1(Spc* spc, Bus& bus, u8 bit) {
  u16 adr = spc_adrDp(spc, bus);
  bus.write(adr, bus.read(adr) | (1 << bit));
}

template <class Bus>
static inline void spc_clr1(Spc* spc, Bus& bus, u8 bit) {
  u16 adr = spc_adrDp(spc, bus);
  bus.write(adr, bus.read(adr) & ~(1 << bit));
}

template <class Bus>
static inline void spc_bbs(Spc* spc, Bus& bus, u8 bit) {
  u8 value = bus.read(spc_adrDp(spc, bus));
  bus.idle();
  spc_branch(spc, bus, (value >> bit) & 1);
}

template <class Bus>
static inline void spc_bbc(Spc* spc, Bus& bus, u8 bit) {
  u8 value = bus.read(spc_adrDp(spc, bus));
  bus.idle();
  spc_branch(spc, bus, !((value >> bit) & 1));
}

// Reads the addressed bit of a mem.bit operand.
template <class Bus>
static inline bool spc_readBit(Spc* spc, Bus& bus) {
  u8 bit;
  u16 adr = spc_adrAbsBit(spc, bus, &bit);
  return (bus.read(adr) >> bit) & 1;
}

// INCW / DECW: the whole word counts for Z, bit 15 for N; C, V and H stay.
// The low byte is read and written back before the high byte is read.
template <class Bus>
static inline void spc_stepWord(Spc* spc, Bus& bus, int delta) {
  u16 adrh;
  u16 adrl = spc_adrDpWord(spc, bus, &adrh);
  const int low = bus.read(adrl) + delta;
  bus.write(adrl, (u8)low);
  const int high = bus.read(adrh) + (low >> 8);  // the carry or borrow out of the low byte
  bus.write(adrh, (u8)high);
  spc_setZN16(spc, (u16)((u8)high << 8 | (u8)low));
}

// ADDW / SUBW: 16-bit add of YA and the operand (SUBW: its complement plus one);
// the incoming C is ignored, H is the carry out of bit 11.
static inline void spc_addWord(Spc* spc, u16 operand, u32 carryIn) {
  u16 ya = (spc->y << 8) | spc->a;
  u32 result = ya + operand + carryIn;
  spc->c = result > 0xFFFF;
  spc->h = ((ya & 0x0FFF) + (operand & 0x0FFF) + carryIn) > 0x0FFF;
  spc->v = (~(ya ^ operand) & (ya ^ result) & 0x8000) != 0;
  spc_setZN16(spc, (u16)result);
  spc->a = result & 0xFF;
  spc->y = (result >> 8) & 0xFF;
}

// DIV YA, X as the chip's nine-step shift-subtract divider leaves it: an exact
// quotient and remainder while the quotient fits in nine bits (Y < 2X), the
// divider's leftover beyond that (every X = 0 case included).
static inline void spc_div(Spc* spc) {
  u32 ya = (spc->y << 8) | spc->a;
  u32 x = spc->x;
  spc->h = (x & 0x0F) <= (spc->y & 0x0F);
  spc->v = spc->y >= x;
  if (spc->y < (x << 1)) {
    spc->a = (ya / x) & 0xFF;
    spc->y = (ya % x) & 0xFF;
  } else {
    u32 rest = ya - (x << 9);
    spc->a = (255 - rest / (256 - x)) & 0xFF;
    spc->y = (x + rest % (256 - x)) & 0xFF;
  }
  spc_setZN(spc, spc->a);
}

// ---- The opcode switch ----

template <class Bus>
static void spc_doOpcode(Spc* spc, Bus& bus, u8 opcode) {
  switch (opcode) {
    // OR
    case 0x04: spc_or(spc, bus.read(spc_adrDp(spc, bus))); break;
    case 0x05: spc_or(spc, bus.read(spc_adrAbs(spc, bus))); break;
    case 0x06: spc_or(spc, bus.read(spc_adrX(spc, bus))); break;
    case 0x07: spc_or(spc, bus.read(spc_adrIdx(spc, bus))); break;
    case 0x08: spc_or(spc, spc_readOpcode(spc, bus)); break;
    case 0x14: spc_or(spc, bus.read(spc_adrDpx(spc, bus))); break;
    case 0x15: spc_or(spc, bus.read(spc_adrAbx(spc, bus))); break;
    case 0x16: spc_or(spc, bus.read(spc_adrAby(spc, bus))); break;
    case 0x17: spc_or(spc, bus.read(spc_adrIdy(spc, bus))); break;
    case 0x09: { u8 src; u16 dst = spc_adrDpDp(spc, bus, &src); spc_orm(spc, bus, dst, src); break; }
    case 0x18: { u8 imm; u16 dst = spc_adrDpImm(spc, bus, &imm); spc_orm(spc, bus, dst, imm); break; }
    case 0x19: { spc_dummyFetch(spc, bus); u8 src = bus.read(spc_dp(spc, spc->y)); spc_orm(spc, bus, spc_dp(spc, spc->x), src); break; }
    // AND
    case 0x24: spc_and(spc, bus.read(spc_adrDp(spc, bus))); break;
    case 0x25: spc_and(spc, bus.read(spc_adrAbs(spc, bus))); break;
    case 0x26: spc_and(spc, bus.read(spc_adrX(spc, bus))); break;
    case 0x27: spc_and(spc, bus.read(spc_adrIdx(spc, bus))); break;
    case 0x28: spc_and(spc, spc_readOpcode(spc, bus)); break;
    case 0x34: spc_and(spc, bus.read(spc_adrDpx(spc, bus))); break;
    case 0x35: spc_and(spc, bus.read(spc_adrAbx(spc, bus))); break;
    case 0x36: spc_and(spc, bus.read(spc_adrAby(spc, bus))); break;
    case 0x37: spc_and(spc, bus.read(spc_adrIdy(spc, bus))); break;
    case 0x29: { u8 src; u16 dst = spc_adrDpDp(spc, bus, &src); spc_andm(spc, bus, dst, src); break; }
    case 0x38: { u8 imm; u16 dst = spc_adrDpImm(spc, bus, &imm); spc_andm(spc, bus, dst, imm); break; }
    case 0x39: { spc_dummyFetch(spc, bus); u8 src = bus.read(spc_dp(spc, spc->y)); spc_andm(spc, bus, spc_dp(spc, spc->x), src); break; }
    // EOR
    case 0x44: spc_eor(spc, bus.read(spc_adrDp(spc, bus))); break;
    case 0x45: spc_eor(spc, bus.read(spc_adrAbs(spc, bus))); break;
    case 0x46: spc_eor(spc, bus.read(spc_adrX(spc, bus))); break;
    case 0x47: spc_eor(spc, bus.read(spc_adrIdx(spc, bus))); break;
    case 0x48: spc_eor(spc, spc_readOpcode(spc, bus)); break;
    case 0x54: spc_eor(spc, bus.read(spc_adrDpx(spc, bus))); break;
    case 0x55: spc_eor(spc, bus.read(spc_adrAbx(spc, bus))); break;
    case 0x56: spc_eor(spc, bus.read(spc_adrAby(spc, bus))); break;
    case 0x57: spc_eor(spc, bus.read(spc_adrIdy(spc, bus))); break;
    case 0x49: { u8 src; u16 dst = spc_adrDpDp(spc, bus, &src); spc_eorm(spc, bus, dst, src); break; }
    case 0x58: { u8 imm; u16 dst = spc_adrDpImm(spc, bus, &imm); spc_eorm(spc, bus, dst, imm); break; }
    case 0x59: { spc_dummyFetch(spc, bus); u8 src = bus.read(spc_dp(spc, spc->y)); spc_eorm(spc, bus, spc_dp(spc, spc->x), src); break; }
    // CMP
    case 0x64: spc_cmp(spc, bus.read(spc_adrDp(spc, bus))); break;
    case 0x65: spc_cmp(spc, bus.read(spc_adrAbs(spc, bus))); break;
    case 0x66: spc_cmp(spc, bus.read(spc_adrX(spc, bus))); break;
    case 0x67: spc_cmp(spc, bus.read(spc_adrIdx(spc, bus))); break;
    case 0x68: spc_cmp(spc, spc_readOpcode(spc, bus)); break;
    case 0x74: spc_cmp(spc, bus.read(spc_adrDpx(spc, bus))); break;
    case 0x75: spc_cmp(spc, bus.read(spc_adrAbx(spc, bus))); break;
    case 0x76: spc_cmp(spc, bus.read(spc_adrAby(spc, bus))); break;
    case 0x77: spc_cmp(spc, bus.read(spc_adrIdy(spc, bus))); break;
    case 0x69: { u8 src; u16 dst = spc_adrDpDp(spc, bus, &src); spc_cmpm(spc, bus, dst, src); break; }
    case 0x78: { u8 imm; u16 dst = spc_adrDpImm(spc, bus, &imm); spc_cmpm(spc, bus, dst, imm); break; }
    case 0x79: { spc_dummyFetch(spc, bus); u8 src = bus.read(spc_dp(spc, spc->y)); spc_cmpm(spc, bus, spc_dp(spc, spc->x), src); break; }
    case 0x1E: spc_cmpx(spc, bus.read(spc_adrAbs(spc, bus))); break;
    case 0x3E: spc_cmpx(spc, bus.read(spc_adrDp(spc, bus))); break;
    case 0xC8: spc_cmpx(spc, spc_readOpcode(spc, bus)); break;
    case 0x5E: spc_cmpy(spc, bus.read(spc_adrAbs(spc, bus))); break;
    case 0x7E: spc_cmpy(spc, bus.read(spc_adrDp(spc, bus))); break;
    case 0xAD: spc_cmpy(spc, spc_readOpcode(spc, bus)); break;
    // ADC
    case 0x84: spc_adc(spc, bus.read(spc_adrDp(spc, bus))); break;
    case 0x85: spc_adc(spc, bus.read(spc_adrAbs(spc, bus))); break;
    case 0x86: spc_adc(spc, bus.read(spc_adrX(spc, bus))); break;
    case 0x87: spc_adc(spc, bus.read(spc_adrIdx(spc, bus))); break;
    case 0x88: spc_adc(spc, spc_readOpcode(spc, bus)); break;
    case 0x94: spc_adc(spc, bus.read(spc_adrDpx(spc, bus))); break;
    case 0x95: spc_adc(spc, bus.read(spc_adrAbx(spc, bus))); break;
    case 0x96: spc_adc(spc, bus.read(spc_adrAby(spc, bus))); break;
    case 0x97: spc_adc(spc, bus.read(spc_adrIdy(spc, bus))); break;
    case 0x89: { u8 src; u16 dst = spc_adrDpDp(spc, bus, &src); spc_adcm(spc, bus, dst, src); break; }
    case 0x98: { u8 imm; u16 dst = spc_adrDpImm(spc, bus, &imm); spc_adcm(spc, bus, dst, imm); break; }
    case 0x99: { spc_dummyFetch(spc, bus); u8 src = bus.read(spc_dp(spc, spc->y)); spc_adcm(spc, bus, spc_dp(spc, spc->x), src); break; }
    // SBC
    case 0xA4: spc_sbc(spc, bus.read(spc_adrDp(spc, bus))); break;
    case 0xA5: spc_sbc(spc, bus.read(spc_adrAbs(spc, bus))); break;
    case 0xA6: spc_sbc(spc, bus.read(spc_adrX(spc, bus))); break;
    case 0xA7: spc_sbc(spc, bus.read(spc_adrIdx(spc, bus))); break;
    case 0xA8: spc_sbc(spc, spc_readOpcode(spc, bus)); break;
    case 0xB4: spc_sbc(spc, bus.read(spc_adrDpx(spc, bus))); break;
    case 0xB5: spc_sbc(spc, bus.read(spc_adrAbx(spc, bus))); break;
    case 0xB6: spc_sbc(spc, bus.read(spc_adrAby(spc, bus))); break;
    case 0xB7: spc_sbc(spc, bus.read(spc_adrIdy(spc, bus))); break;
    case 0xA9: { u8 src; u16 dst = spc_adrDpDp(spc, bus, &src); spc_sbcm(spc, bus, dst, src); break; }
    case 0xB8: { u8 imm; u16 dst = spc_adrDpImm(spc, bus, &imm); spc_sbcm(spc, bus, dst, imm); break; }
    case 0xB9: { spc_dummyFetch(spc, bus); u8 src = bus.read(spc_dp(spc, spc->y)); spc_sbcm(spc, bus, spc_dp(spc, spc->x), src); break; }

    // Shifts, rotates, increments and decrements.
    case 0x0B: { u16 adr = spc_adrDp(spc, bus); bus.write(adr, spc_asl(spc, bus.read(adr))); break; }
    case 0x0C: { u16 adr = spc_adrAbs(spc, bus); bus.write(adr, spc_asl(spc, bus.read(adr))); break; }
    case 0x1B: { u16 adr = spc_adrDpx(spc, bus); bus.write(adr, spc_asl(spc, bus.read(adr))); break; }
    case 0x1C: spc_dummyFetch(spc, bus); spc->a = spc_asl(spc, spc->a); break;
    case 0x2B: { u16 adr = spc_adrDp(spc, bus); bus.write(adr, spc_rol(spc, bus.read(adr))); break; }
    case 0x2C: { u16 adr = spc_adrAbs(spc, bus); bus.write(adr, spc_rol(spc, bus.read(adr))); break; }
    case 0x3B: { u16 adr = spc_adrDpx(spc, bus); bus.write(adr, spc_rol(spc, bus.read(adr))); break; }
    case 0x3C: spc_dummyFetch(spc, bus); spc->a = spc_rol(spc, spc->a); break;
    case 0x4B: { u16 adr = spc_adrDp(spc, bus); bus.write(adr, spc_lsr(spc, bus.read(adr))); break; }
    case 0x4C: { u16 adr = spc_adrAbs(spc, bus); bus.write(adr, spc_lsr(spc, bus.read(adr))); break; }
    case 0x5B: { u16 adr = spc_adrDpx(spc, bus); bus.write(adr, spc_lsr(spc, bus.read(adr))); break; }
    case 0x5C: spc_dummyFetch(spc, bus); spc->a = spc_lsr(spc, spc->a); break;
    case 0x6B: { u16 adr = spc_adrDp(spc, bus); bus.write(adr, spc_ror(spc, bus.read(adr))); break; }
    case 0x6C: { u16 adr = spc_adrAbs(spc, bus); bus.write(adr, spc_ror(spc, bus.read(adr))); break; }
    case 0x7B: { u16 adr = spc_adrDpx(spc, bus); bus.write(adr, spc_ror(spc, bus.read(adr))); break; }
    case 0x7C: spc_dummyFetch(spc, bus); spc->a = spc_ror(spc, spc->a); break;
    case 0x8B: { u16 adr = spc_adrDp(spc, bus); bus.write(adr, spc_dec(spc, bus.read(adr))); break; }
    case 0x8C: { u16 adr = spc_adrAbs(spc, bus); bus.write(adr, spc_dec(spc, bus.read(adr))); break; }
    case 0x9B: { u16 adr = spc_adrDpx(spc, bus); bus.write(adr, spc_dec(spc, bus.read(adr))); break; }
    case 0x9C: spc_dummyFetch(spc, bus); spc->a = spc_dec(spc, spc->a); break;
    case 0x1D: spc_dummyFetch(spc, bus); spc->x = spc_dec(spc, spc->x); break;
    case 0xDC: spc_dummyFetch(spc, bus); spc->y = spc_dec(spc, spc->y); break;
    case 0xAB: { u16 adr = spc_adrDp(spc, bus); bus.write(adr, spc_inc(spc, bus.read(adr))); break; }
    case 0xAC: { u16 adr = spc_adrAbs(spc, bus); bus.write(adr, spc_inc(spc, bus.read(adr))); break; }
    case 0xBB: { u16 adr = spc_adrDpx(spc, bus); bus.write(adr, spc_inc(spc, bus.read(adr))); break; }
    case 0xBC: spc_dummyFetch(spc, bus); spc->a = spc_inc(spc, spc->a); break;
    case 0x3D: spc_dummyFetch(spc, bus); spc->x = spc_inc(spc, spc->x); break;
    case 0xFC: spc_dummyFetch(spc, bus); spc->y = spc_inc(spc, spc->y); break;

    // 16-bit operations.
    case 0x1A: spc_stepWord(spc, bus, -1); break;  // DECW
    case 0x3A: spc_stepWord(spc, bus, 1); break;   // INCW
    case 0x5A: {  // CMPW YA, dp: C, N and Z only
      u16 adrh;
      u16 adrl = spc_adrDpWord(spc, bus, &adrh);
      u16 operand = spc_readWord(bus, adrl, adrh);
      u16 ya = (spc->y << 8) | spc->a;
      spc->c = ya >= operand;
      spc_setZN16(spc, (u16)(ya - operand));
      break;
    }
    // ADDW, SUBW and MOVW YA, dp take an internal cycle between the two reads.
    case 0x7A: {  // ADDW YA, dp
      u16 adrh;
      u16 adrl = spc_adrDpWord(spc, bus, &adrh);
      spc_addWord(spc, spc_readWordSplit(bus, adrl, adrh), 0);
      break;
    }
    case 0x9A: {  // SUBW YA, dp
      u16 adrh;
      u16 adrl = spc_adrDpWord(spc, bus, &adrh);
      spc_addWord(spc, (u16)(spc_readWordSplit(bus, adrl, adrh) ^ 0xFFFF), 1);
      break;
    }
    case 0xBA: {  // MOVW YA, dp
      u16 adrh;
      u16 adrl = spc_adrDpWord(spc, bus, &adrh);
      spc->a = bus.read(adrl);
      bus.idle();
      spc->y = bus.read(adrh);
      spc_setZN16(spc, (spc->y << 8) | spc->a);
      break;
    }
    case 0xDA: {  // MOVW dp, YA: only the low byte's address gets the discarded read
      u16 adrh;
      u16 adrl = spc_adrDpWord(spc, bus, &adrh);
      bus.read(adrl);
      spc_writeWord(bus, adrl, adrh, (spc->y << 8) | spc->a);
      break;
    }
    case 0xCF: {  // MUL YA: N and Z from the high byte; seven internal cycles
      spc_implied(spc, bus, 7);
      u16 product = spc->y * spc->a;
      spc->a = product & 0xFF;
      spc->y = product >> 8;
      spc_setZN(spc, spc->y);
      break;
    }
    case 0x9E: spc_implied(spc, bus, 10); spc_div(spc); break;  // ten internal cycles

    // Decimal adjust and nibble swap; H is left as it is.
    case 0xDF:  // DAA
      spc_implied(spc, bus, 1);
      if (spc->c || spc->a > 0x99) {
        spc->a += 0x60;
        spc->c = true;
      }
      if (spc->h || (spc->a & 0x0F) > 9) spc->a += 6;
      spc_setZN(spc, spc->a);
      break;
    case 0xBE:  // DAS
      spc_implied(spc, bus, 1);
      if (!spc->c || spc->a > 0x99) {
        spc->a -= 0x60;
        spc->c = false;
      }
      if (!spc->h || (spc->a & 0x0F) > 9) spc->a -= 6;
      spc_setZN(spc, spc->a);
      break;
    case 0x9F:  // XCN
      spc_implied(spc, bus, 3);
      spc->a = (spc->a >> 4) | (spc->a << 4);
      spc_setZN(spc, spc->a);
      break;

    // Loads.
    case 0xE4: spc->a = bus.read(spc_adrDp(spc, bus)); spc_setZN(spc, spc->a); break;
    case 0xE5: spc->a = bus.read(spc_adrAbs(spc, bus)); spc_setZN(spc, spc->a); break;
    case 0xE6: spc->a = bus.read(spc_adrX(spc, bus)); spc_setZN(spc, spc->a); break;
    case 0xE7: spc->a = bus.read(spc_adrIdx(spc, bus)); spc_setZN(spc, spc->a); break;
    case 0xE8: spc->a = spc_readOpcode(spc, bus); spc_setZN(spc, spc->a); break;
    case 0xF4: spc->a = bus.read(spc_adrDpx(spc, bus)); spc_setZN(spc, spc->a); break;
    case 0xF5: spc->a = bus.read(spc_adrAbx(spc, bus)); spc_setZN(spc, spc->a); break;
    case 0xF6: spc->a = bus.read(spc_adrAby(spc, bus)); spc_setZN(spc, spc->a); break;
    case 0xF7: spc->a = bus.read(spc_adrIdy(spc, bus)); spc_setZN(spc, spc->a); break;
    case 0xBF:  // MOV A, (X)+: the increment takes an internal cycle after the read
      spc->a = bus.read(spc_adrX(spc, bus));
      spc->x++;
      bus.idle();
      spc_setZN(spc, spc->a);
      break;
    case 0xCD: spc->x = spc_readOpcode(spc, bus); spc_setZN(spc, spc->x); break;
    case 0xE9: spc->x = bus.read(spc_adrAbs(spc, bus)); spc_setZN(spc, spc->x); break;
    case 0xF8: spc->x = bus.read(spc_adrDp(spc, bus)); spc_setZN(spc, spc->x); break;
    case 0xF9: spc->x = bus.read(spc_adrDpy(spc, bus)); spc_setZN(spc, spc->x); break;
    case 0x8D: spc->y = spc_readOpcode(spc, bus); spc_setZN(spc, spc->y); break;
    case 0xEB: spc->y = bus.read(spc_adrDp(spc, bus)); spc_setZN(spc, spc->y); break;
    case 0xEC: spc->y = bus.read(spc_adrAbs(spc, bus)); spc_setZN(spc, spc->y); break;
    case 0xFB: spc->y = bus.read(spc_adrDpx(spc, bus)); spc_setZN(spc, spc->y); break;

    // Stores.
    case 0xC4: spc_movs(spc, bus, spc_adrDp(spc, bus)); break;
    case 0xC5: spc_movs(spc, bus, spc_adrAbs(spc, bus)); break;
    case 0xC6: spc_movs(spc, bus, spc_adrX(spc, bus)); break;
    case 0xC7: spc_movs(spc, bus, spc_adrIdx(spc, bus)); break;
    case 0xD4: spc_movs(spc, bus, spc_adrDpx(spc, bus)); break;
    case 0xD5: spc_movs(spc, bus, spc_adrAbx(spc, bus)); break;
    case 0xD6: spc_movs(spc, bus, spc_adrAby(spc, bus)); break;
    case 0xD7: spc_movs(spc, bus, spc_adrIdyStore(spc, bus)); break;
    case 0xC9: spc_movsx(spc, bus, spc_adrAbs(spc, bus)); break;
    case 0xD8: spc_movsx(spc, bus, spc_adrDp(spc, bus)); break;
    case 0xD9: spc_movsx(spc, bus, spc_adrDpy(spc, bus)); break;
    case 0xCB: spc_movsy(spc, bus, spc_adrDp(spc, bus)); break;
    case 0xCC: spc_movsy(spc, bus, spc_adrAbs(spc, bus)); break;
    case 0xDB: spc_movsy(spc, bus, spc_adrDpx(spc, bus)); break;
    case 0x8F: { u8 imm; u16 dst = spc_adrDpImm(spc, bus, &imm); spc_store(bus, dst, imm); break; }
    // These two store without reading the destination first.
    case 0xAF:  // MOV (X)+, A
      spc_dummyFetch(spc, bus);
      bus.idle();
      bus.write(spc_dp(spc, spc->x++), spc->a);
      break;
    case 0xFA: { u8 src; u16 dst = spc_adrDpDp(spc, bus, &src); bus.write(dst, src); break; }

    // Register transfers.
    case 0x5D: spc_dummyFetch(spc, bus); spc->x = spc->a; spc_setZN(spc, spc->x); break;
    case 0x7D: spc_dummyFetch(spc, bus); spc->a = spc->x; spc_setZN(spc, spc->a); break;
    case 0xDD: spc_dummyFetch(spc, bus); spc->a = spc->y; spc_setZN(spc, spc->a); break;
    case 0xFD: spc_dummyFetch(spc, bus); spc->y = spc->a; spc_setZN(spc, spc->y); break;
    case 0x9D: spc_dummyFetch(spc, bus); spc->x = spc->sp; spc_setZN(spc, spc->x); break;
    case 0xBD: spc_dummyFetch(spc, bus); spc->sp = spc->x; break;

    // Stack.
    case 0x0D: spc_dummyFetch(spc, bus); spc_pushByte(spc, bus, spc_getFlags(spc)); break;
    case 0x2D: spc_dummyFetch(spc, bus); spc_pushByte(spc, bus, spc->a); break;
    case 0x4D: spc_dummyFetch(spc, bus); spc_pushByte(spc, bus, spc->x); break;
    case 0x6D: spc_dummyFetch(spc, bus); spc_pushByte(spc, bus, spc->y); break;
    case 0x8E: spc_dummyFetch(spc, bus); spc_setFlags(spc, spc_pullByte(spc, bus)); break;
    case 0xAE: spc_dummyFetch(spc, bus); spc->a = spc_pullByte(spc, bus); break;
    case 0xCE: spc_dummyFetch(spc, bus); spc->x = spc_pullByte(spc, bus); break;
    case 0xEE: spc_dummyFetch(spc, bus); spc->y = spc_pullByte(spc, bus); break;

    // Single bits of the direct page: the bit number is opcode >> 5.
    case 0x02: case 0x22: case 0x42: case 0x62: case 0x82: case 0xA2: case 0xC2: case 0xE2:
      spc_set1(spc, bus, opcode >> 5);
      break;
    case 0x12: case 0x32: case 0x52: case 0x72: case 0x92: case 0xB2: case 0xD2: case 0xF2:
      spc_clr1(spc, bus, opcode >> 5);
      break;
    case 0x03: case 0x23: case 0x43: case 0x63: case 0x83: case 0xA3: case 0xC3: case 0xE3:
      spc_bbs(spc, bus, opcode >> 5);
      break;
    case 0x13: case 0x33: case 0x53: case 0x73: case 0x93: case 0xB3: case 0xD3: case 0xF3:
      spc_bbc(spc, bus, opcode >> 5);
      break;
    case 0x0E: case 0x4E: {  // TSET1 / TCLR1 !abs: N and Z as CMP A would set them
      u16 adr = spc_adrAbs(spc, bus);
      u8 value = bus.read(adr);
      bus.read(adr);  // the operand is read a second time before the write
      spc_setZN(spc, (u8)(spc->a - value));
      bus.write(adr, opcode == 0x0E ? (value | spc->a) : (value & ~spc->a));
      break;
    }

    // Carry and mem.bit.
    // OR1 and EOR1 take an internal cycle after the read; AND1 and MOV1 do not.
    case 0x0A: { bool bit = spc_readBit(spc, bus); bus.idle(); spc->c = spc->c || bit; break; }   // OR1 C, m.b
    case 0x2A: { bool bit = spc_readBit(spc, bus); bus.idle(); spc->c = spc->c || !bit; break; }  // OR1 C, /m.b
    case 0x4A: { bool bit = spc_readBit(spc, bus); spc->c = spc->c && bit; break; }   // AND1 C, m.b
    case 0x6A: { bool bit = spc_readBit(spc, bus); spc->c = spc->c && !bit; break; }  // AND1 C, /m.b
    case 0x8A: { bool bit = spc_readBit(spc, bus); bus.idle(); spc->c = spc->c != bit; break; }   // EOR1 C, m.b
    case 0xAA: spc->c = spc_readBit(spc, bus); break;                                 // MOV1 C, m.b
    case 0xCA: {  // MOV1 m.b, C
      u8 bit;
      u16 adr = spc_adrAbsBit(spc, bus, &bit);
      u8 value = bus.read(adr);
      bus.idle();
      bus.write(adr, (value & ~(1 << bit)) | ((spc->c ? 1 : 0) << bit));
      break;
    }
    case 0xEA: {  // NOT1 m.b
      u8 bit;
      u16 adr = spc_adrAbsBit(spc, bus, &bit);
      bus.write(adr, bus.read(adr) ^ (1 << bit));
      break;
    }

    // Flags.
    case 0x20: spc_dummyFetch(spc, bus); spc->p = false; break;
    case 0x40: spc_dummyFetch(spc, bus); spc->p = true; break;
    case 0x60: spc_dummyFetch(spc, bus); spc->c = false; break;
    case 0x80: spc_dummyFetch(spc, bus); spc->c = true; break;
    case 0xA0: spc_dummyFetch(spc, bus); bus.idle(); spc->i = true; break;
    case 0xC0: spc_dummyFetch(spc, bus); bus.idle(); spc->i = false; break;
    case 0xE0: spc_dummyFetch(spc, bus); spc->v = false; spc->h = false; break;
    case 0xED: spc_dummyFetch(spc, bus); bus.idle(); spc->c = !spc->c; break;

    // Branches; only the conditional ones cost extra when taken.
    case 0x10: spc_branchFlag(spc, bus, !spc->n); break;
    case 0x30: spc_branchFlag(spc, bus, spc->n); break;
    case 0x50: spc_branchFlag(spc, bus, !spc->v); break;
    case 0x70: spc_branchFlag(spc, bus, spc->v); break;
    case 0x90: spc_branchFlag(spc, bus, !spc->c); break;
    case 0xB0: spc_branchFlag(spc, bus, spc->c); break;
    case 0xD0: spc_branchFlag(spc, bus, !spc->z); break;
    case 0xF0: spc_branchFlag(spc, bus, spc->z); break;
    case 0x2F: {  // BRA
      i8 rel = (i8)spc_readOpcode(spc, bus);
      spc_idle(spc, bus, 2);
      spc->pc = (u16)(spc->pc + rel);
      break;
    }
    case 0x2E: {  // CBNE dp, rel (no flags); the compare takes an internal cycle
      u8 value = bus.read(spc_adrDp(spc, bus));
      bus.idle();
      spc_branch(spc, bus, spc->a != value);
      break;
    }
    case 0xDE: {  // CBNE dp+X, rel
      u8 value = bus.read(spc_adrDpx(spc, bus));
      bus.idle();
      spc_branch(spc, bus, spc->a != value);
      break;
    }
    case 0x6E: {  // DBNZ dp, rel (no flags)
      u16 adr = spc_adrDp(spc, bus);
      u8 value = bus.read(adr) - 1;
      bus.write(adr, value);
      spc_branch(spc, bus, value != 0);
      break;
    }
    case 0xFE:  // DBNZ Y, rel
      spc_dummyFetch(spc, bus);
      bus.idle();
      spc->y--;
      spc_branch(spc, bus, spc->y != 0);
      break;

    // Jumps, calls and returns.
    case 0x5F: spc->pc = spc_readOpcodeWord(spc, bus); break;
    case 0x1F: {  // JMP [!abs+X]: the pointer wraps at 64 KB
      u16 adr = spc_adrAbx(spc, bus);
      spc->pc = spc_readWord(bus, adr, (u16)(adr + 1));
      break;
    }
    case 0x3F: {  // CALL !abs
      u16 target = spc_readOpcodeWord(spc, bus);
      bus.idle();
      spc_pushWord(spc, bus, spc->pc);
      spc_idle(spc, bus, 2);
      spc->pc = target;
      break;
    }
    case 0x4F: {  // PCALL
      u8 offset = spc_readOpcode(spc, bus);
      bus.idle();
      spc_pushWord(spc, bus, spc->pc);
      bus.idle();
      spc->pc = 0xFF00 | offset;
      break;
    }
    case 0x01: case 0x11: case 0x21: case 0x31: case 0x41: case 0x51: case 0x61: case 0x71:
    case 0x81: case 0x91: case 0xA1: case 0xB1: case 0xC1: case 0xD1: case 0xE1: case 0xF1:
      spc_tcall(spc, bus, opcode >> 4);
      break;
    case 0x0F:  // BRK
      spc_dummyFetch(spc, bus);
      spc_pushWord(spc, bus, spc->pc);
      spc_pushByte(spc, bus, spc_getFlags(spc));
      spc->b = true;
      spc->i = false;
      spc->pc = spc_readWord(bus, 0xFFDE, 0xFFDF);
      break;
    case 0x6F:  // RET
      spc_dummyFetch(spc, bus);
      bus.idle();
      spc->pc = spc_pullWord(spc, bus);
      break;
    case 0x7F:  // RETI
      spc_dummyFetch(spc, bus);
      spc_setFlags(spc, spc_pullByte(spc, bus));
      spc->pc = spc_pullWord(spc, bus);
      break;

    case 0x00: spc_dummyFetch(spc, bus); break;  // NOP
    case 0xEF: case 0xFF:                          // SLEEP / STOP
      spc_dummyFetch(spc, bus);
      bus.idle();
      spc->stopped = true;
      break;
  }
}

// ---- One instruction ----

static void spc_trace_record(u16 pc, u8 opcode) {
  s_spc_trace_pc[s_spc_trace_head] = pc;
  s_spc_trace_op[s_spc_trace_head] = opcode;
  s_spc_trace_head = (s_spc_trace_head + 1) & 0xFFFF;
  if (s_spc_trace_count < 65536) s_spc_trace_count++;
}

static void spc_trace_dump_halt(u16 pc, u8 opcode) {
  fprintf(stderr, "[spc] HALT at pc=%04x opcode=%02x (%s) after %u traced insns\n", pc, opcode,
          opcode == 0xEF ? "SLEEP" : opcode == 0xFF ? "STOP" : "other", s_spc_trace_count);
  u32 start = (s_spc_trace_head - s_spc_trace_count) & 0xFFFF;
  for (u32 k = 0; k < s_spc_trace_count; k++) {
    u32 slot = (start + k) & 0xFFFF;
    fprintf(stderr, "[spc] %04x: %02x\n", s_spc_trace_pc[slot], s_spc_trace_op[slot]);
  }
  s_spc_trace_count = 0;
}

template <class Bus>
static u8 spc_run(Spc* spc, Bus& bus) {
  spc->cyclesUsed = 0;
  if (spc->stopped) return 1;
  u16 opcodePc = spc->pc;
  u8 opcode = spc_readOpcode(spc, bus);
  if (s_spc_trace_on != 0) [[unlikely]] {
    if (s_spc_trace_on < 0) s_spc_trace_on = env_switch_set("VELMORA_SPC_TRACE");
    if (s_spc_trace_on) spc_trace_record(opcodePc, opcode);
  }
  spc->cyclesUsed = (u8)cyclesPerOpcode[opcode];
  spc_doOpcode(spc, bus, opcode);
  if (s_spc_trace_on && spc->stopped) [[unlikely]] spc_trace_dump_halt(opcodePc, opcode);
  return spc->cyclesUsed;
}

// The unit times the instruction from its bus cycles: how many went to RAM and
// how many elsewhere (a stopped processor idles one cycle per call).
u8 spc_runOpcode(Spc* spc) {
  ApuBus bus{spc->apu};
  const u8 cycles = spc_run(spc, bus);
  spc->apu->instrRamCycles = (u8)bus.ram;
  spc->apu->instrOtherCycles = (u8)(cycles - bus.ram);
  return cycles;
}

// Code bytes as the SPC700 would fetch them; false for the register window,
// whose reads can have side effects.
static inline bool spc_peekCode(const Apu* apu, u16 adr, u8* value) {
  if ((adr & 0xFFF0) == 0x00F0) return false;
  *value = adr >= 0xFFC0 && apu->iplVisible ? bootRom[adr - 0xFFC0] : apu->audioRam[adr];
  return true;
}

bool spc_waitLoop(const Spc* spc, SpcWaitLoop* loop) {
  if (spc->stopped || s_spc_trace_on != 0) return false;
  const Apu* apu = spc->apu;
  const u16 pc = spc->pc;
  if (pc > 0xFFFF - 5) return false;
  u8 code[5];
  if (!spc_peekCode(apu, pc, &code[0])) return false;
  // Operand bytes of the reading instruction: 1 for dp, 2 for !abs and dp,#imm.
  u32 operands;
  switch (code[0]) {
    case 0x64: case 0x3E: case 0x7E: case 0xE4: case 0xF8: case 0xEB: operands = 1; break;
    case 0x65: case 0x1E: case 0x5E: case 0xE5: case 0xE9: case 0xEC: case 0x78: operands = 2; break;
    default: return false;
  }
  for (u32 k = 1; k <= operands + 2; k++)
    if (!spc_peekCode(apu, (u16)(pc + k), &code[k])) return false;
  u16 adr;
  if (code[0] == 0x78) adr = spc_dp(spc, code[2]);
  else if (operands == 1) adr = spc_dp(spc, code[1]);
  else adr = (u16)(code[1] | (code[2] << 8));
  u8 value;
  if (adr >= 0x00F4 && adr <= 0x00F7) {
    value = apu->cpuToApuPorts[adr - 0xF4];
  } else if (adr >= 0x00FD && adr <= 0x00FF) {
    if (apu->timers[adr - 0xFD].counter != 0) return false;  // the read would clear it
    value = 0;
  } else {
    return false;
  }
  Spc after = *spc;
  switch (code[0]) {
    case 0x78: spc_compare(&after, value, code[1]); break;
    case 0x64: case 0x65: spc_cmp(&after, value); break;
    case 0x3E: case 0x1E: spc_cmpx(&after, value); break;
    case 0x7E: case 0x5E: spc_cmpy(&after, value); break;
    case 0xE4: case 0xE5: after.a = value; spc_setZN(&after, value); break;
    case 0xF8: case 0xE9: after.x = value; spc_setZN(&after, value); break;
    case 0xEB: case 0xEC: after.y = value; spc_setZN(&after, value); break;
  }
  const u8 branch = code[operands + 1];
  bool taken;
  switch (branch) {
    case 0x10: taken = !after.n; break;
    case 0x30: taken = after.n; break;
    case 0x50: taken = !after.v; break;
    case 0x70: taken = after.v; break;
    case 0x90: taken = !after.c; break;
    case 0xB0: taken = after.c; break;
    case 0xD0: taken = !after.z; break;
    case 0xF0: taken = after.z; break;
    default: return false;
  }
  const u32 length = operands + 3;
  if (!taken || (u16)(pc + length + (i8)code[operands + 2]) != pc) return false;
  if (after.a != spc->a || after.x != spc->x || after.y != spc->y || after.n != spc->n || after.z != spc->z ||
      after.c != spc->c)
    return false;
  loop->start = pc;
  loop->length = (u8)length;
  loop->cycles = (u8)(cyclesPerOpcode[code[0]] + cyclesPerOpcode[branch] + 2);
  loop->readCycle = (u8)(operands + 1);  // after the opcode and its operand bytes
  loop->address = adr;
  return true;
}

u8 spc_runOpcodeFlat(Spc* spc, u8* memory, SpcBusTrace* trace) {
  if (trace) trace->count = 0;
  FlatBus bus{memory, trace};
  return spc_run(spc, bus);
}
