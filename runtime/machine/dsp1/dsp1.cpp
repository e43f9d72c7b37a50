// DSP-1 record, firmware search, the uPD77C25 interpreter, clocking and the
// host port as the 65816 sees it when firmware runs.
#include "runtime/machine/dsp1/dsp1.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/ini_text.h"
#include "base/env_switch.h"

// calloc zeroes the whole record, so it starts with neither firmware nor HLE in charge until
// dsp1_load_firmware settles which. Null comes back when memory runs out; dsp1_sync, dsp1_read and
// dsp1_write accept that.
Dsp1* dsp1_create() { return static_cast<Dsp1*>(calloc(1, sizeof(Dsp1))); }

void dsp1_destroy(Dsp1* dsp1) { free(dsp1); }

// Registers, stack and every flag: the span stack .. flagsB.
static void clear_registers(Dsp1* d) {
  // The wipe covers whatever the struct declares between these two members, so moving a field
  // across either end changes what a reset clears.
  u8* from = reinterpret_cast<u8*>(&d->stack);
  u8* to = reinterpret_cast<u8*>(&d->flagsB) + sizeof(d->flagsB);
  memset(from, 0, (size_t)(to - from));
}

void dsp1_reset(Dsp1* dsp1) {
  if (!dsp1) return;
  dsp1->owedCycles = 0;
  dsp1->clockRemainder = 0;
  dsp1->lastMasterClock = 0;
  clear_registers(dsp1);
  // hleActive is read after the wipe, so it has to stay outside the span clear_registers covers,
  // or the HLE state would not be reset.
  if (dsp1->hleActive) dsp1_hle_reset(dsp1);
}

// ---------------------------------------------------------------------------
// Firmware image

int dsp1_load_firmware_file(Dsp1* dsp1, const char* path) {
  // Returns 1 only once a whole image is in. Each failure leaves before the record is touched, so
  // dsp1_load_firmware can simply go on to the next candidate.
  if (!dsp1 || !path || !*path) return 0;
  FileReadOutcome how;
  FILE* f = OpenRegularFile(path, "rb", &how);
  if (!f) {
    if (const char* refusal = FileReadRefusal(how)) fprintf(stderr, "[dsp1] %s %s - ignoring\n", path, refusal);
    return 0;
  }
  u8* image = static_cast<u8*>(malloc(kDsp1FirmwareSize + 1));
  if (!image) {
    fclose(f);
    return 0;
  }
  size_t got = fread(image, 1, kDsp1FirmwareSize, f);
  // The spare byte detects files that are too long: an exact image leaves got at 8192, a longer
  // one makes it 8193 whatever its real length, and both short and long files are refused.
  if (got == kDsp1FirmwareSize && fread(image + kDsp1FirmwareSize, 1, 1, f) == 1) got++;
  fclose(f);
  if (got != kDsp1FirmwareSize) {
    fprintf(stderr, "[dsp1] %s is %u bytes, expected 8192 - ignoring\n", path, (unsigned)got);
    free(image);
    return 0;
  }
  // Images come in two byte orders; the first word is normally the chip's
  // wait-while-RQM jump (0x97C000), which decides. Otherwise the top bits of
  // the first word's outer bytes tell which one holds the format field.
  u32 le = (u32)image[0] | (u32)image[1] << 8 | (u32)image[2] << 16;
  u32 be = (u32)image[0] << 16 | (u32)image[1] << 8 | image[2];
  bool reversed;
  // First bytes 00 C0 97 give le = 0x97C000, and 97 C0 00 give be = 0x97C000. In the fallback only
  // a first byte with both top bits set, beside a third byte without them, means reversed; a tie
  // is read low byte first.
  if (le == 0x97C000) reversed = false;
  else if (be == 0x97C000) reversed = true;
  else reversed = (image[2] & 0xC0) != 0xC0 && (image[0] & 0xC0) == 0xC0;
  for (int i = 0; i < 2048; i++) {
    const u8* w = image + 3 * i;
    dsp1->programRom[i] = reversed ? ((u32)w[0] << 16 | (u32)w[1] << 8 | w[2])
                                   : ((u32)w[0] | (u32)w[1] << 8 | (u32)w[2] << 16);
  }
  // The 2048 program words of 3 bytes take up bytes 0 to 6143, so the 1024 data words of 2 bytes
  // start at 6144 and end exactly at 8192.
  for (int i = 0; i < 1024; i++) {
    const u8* w = image + 6144 + 2 * i;
    dsp1->dataRom[i] = reversed ? (u16)(w[0] << 8 | w[1]) : (u16)(w[0] | w[1] << 8);
  }
  free(image);
  dsp1->firmwareLoaded = 1;
  // The new program must not carry on with the old one's registers or owed time, so a load ends
  // with the same clearing as dsp1_reset.
  dsp1->owedCycles = 0;
  dsp1->clockRemainder = 0;
  dsp1->lastMasterClock = 0;
  clear_registers(dsp1);
  if (dsp1->hleActive) dsp1_hle_reset(dsp1);
  fprintf(stderr, "[dsp1] loaded %s (%s firmware byte order)\n", path, reversed ? "reversed" : "ares");
  return 1;
}

int dsp1_load_firmware(Dsp1* dsp1, const char* rom_path) {
  if (!dsp1) return 0;
  // The first file that loads wins: the environment's path, the bare names, the firmware
  // directory, then the ROM's own directory. Both mode flags drop first, so a repeated call
  // chooses afresh. The result is 0 when HLE takes over, although the chip is then usable.
  dsp1->firmwareLoaded = 0;
  dsp1->hleActive = 0;
  static const char* const kNames[] = {"dsp1b.rom", "dsp1.rom", "dsp1.bin"};
  const char* env = env_switch_text("VELMORA_DSP1_ROM");
  if (env && dsp1_load_firmware_file(dsp1, env)) return 1;
  for (const char* name : kNames)
    if (dsp1_load_firmware_file(dsp1, name)) return 1;
  char path[1024];
  for (const char* name : kNames) {
    snprintf(path, sizeof(path), "firmware/%s", name);
    if (dsp1_load_firmware_file(dsp1, path)) return 1;
  }
  size_t len = rom_path ? strlen(rom_path) : 0;
  // The directory part is at most 1003 characters and the longest name has 9, so with the
  // terminator 1013 of the 1024 bytes are enough and snprintf cannot cut the path.
  if (len > 0 && len <= 1003) {
    size_t dir = 0;  // length of the directory part, separator included
    // Keeps the position after the last separator: "games/a.sfc" gives 6 and so "games/dsp1b.rom".
    // Without a separator dir stays 0 and the bare names are tried again.
    for (size_t i = 0; i < len; i++)
      if (rom_path[i] == '/' || rom_path[i] == '\\') dir = i + 1;
    for (const char* name : kNames) {
      snprintf(path, sizeof(path), "%.*s%s", (int)dir, rom_path, name);
      if (dsp1_load_firmware_file(dsp1, path)) return 1;
    }
  }
  // Set before the reset, because dsp1_reset sets up the HLE state only when this flag is on.
  dsp1->hleActive = 1;
  dsp1_reset(dsp1);
  fprintf(stderr,
          "[dsp1] no firmware found; using firmware-free HLE. Unverified commands stop execution and request "
          "firmware.\n");
  return 0;
}

// ---------------------------------------------------------------------------
// Timing trace

static int s_timing_trace = -1;

static bool timing_trace_on() {
  // -1 means the switch has not been read yet. The answer is then kept for the whole process and
  // shared by all records, so changing the environment later has no effect.
  if (s_timing_trace < 0) {
    s_timing_trace = env_switch_first("VELMORA_DSP1_TIMING_TRACE") == '1';
  }
  return s_timing_trace != 0;
}

static void trace_transfer(Dsp1* d) {
  if (!timing_trace_on()) return;
  // Each traced transfer opens a new interval, and trace_rqm_rise later reports the instructions
  // run between this point and the chip's next request.
  d->traceStage++;
  d->traceStart = d->instructionsExecuted;
}

static void trace_rqm_rise(Dsp1* d) {
  unsigned long long cycles = (unsigned long long)(d->instructionsExecuted - d->traceStart);
  fprintf(stderr, "[dsp1-timing] command=%02x stage=%u dsp_cycles=%llu\n", d->traceCommand, d->traceStage, cycles);
  int params = 0;
  // The command byte is stage 1 and each parameter word adds one. With params = 2 the last word
  // makes stage 3, so the rise that follows it marks the end of the computation, not of a
  // parameter fetch.
  if (dsp1_hle_command_shape(d->traceCommand, &params, nullptr) && d->traceStage == params + 1) {
    fprintf(stderr, "[dsp1-compute] command=%02x input=", d->traceCommand);
    for (int i = 0; i < d->traceInputCount && i < 7; i++) fprintf(stderr, "%s%04x", i ? "," : "", d->traceInputs[i]);
    fprintf(stderr, " dsp_cycles=%llu\n", cycles);
  }
}

// ---------------------------------------------------------------------------
// Interpreter

static u16 read_sr(const Dsp1* d) {
  // Bits 2 to 6 have no field and read 0. The half-word flag drs appears at bit 12 only in 16-bit
  // mode, since in 8-bit mode one byte is a whole transfer.
  return (u16)(d->p0 | d->p1 << 1 | d->ei << 7 | d->sic << 8 | d->soc << 9 | d->drc << 10 | d->dma << 11 |
               (d->drc ? 0 : d->drs << 12) | d->usf0 << 13 | d->usf1 << 14 | d->rqm << 15);
}

static void write_sr(Dsp1* d, u16 v) {
  // Bits 12 and 15 of v are ignored: a program cannot set drs or rqm this way. If 8-bit mode was
  // on before the write, drs is cleared so that the next 16-bit transfer starts at its low byte;
  // otherwise a half-done transfer goes on.
  bool drcBefore = d->drc;
  d->p0 = v & 1;
  d->p1 = v >> 1 & 1;
  d->ei = v >> 7 & 1;
  d->sic = v >> 8 & 1;
  d->soc = v >> 9 & 1;
  d->drc = v >> 10 & 1;
  d->dma = v >> 11 & 1;
  d->usf0 = v >> 13 & 1;
  d->usf1 = v >> 14 & 1;
  if (drcBefore) d->drs = 0;
}

void dsp1_ld(Dsp1* d, u16 value, u8 dst) {
  switch (dst & 15) {
    case 0: break;
    case 1: d->a = value; break;
    case 2: d->b = value; break;
    case 3: d->tr = value; break;
    case 4: d->dp = value & 0xFF; break;
    case 5: d->rp = value & 0x3FF; break;
    case 6:
      d->dr = value;
      // Loading DR raises the request flag, which tells the host that data is waiting; it falls
      // again when dsp1_read or dsp1_write completes a transfer.
      d->rqm = 1;
      break;
    case 7: write_sr(d, value); break;
    case 8:
    case 9: d->so = value; break;
    case 10: d->k = (i16)value; break;
    case 11:
      d->k = (i16)value;
      d->l = (i16)d->dataRom[d->rp & 0x3FF];
      break;
    case 12:
      d->l = (i16)value;
      // Bit 6 of the address is forced on, so dp = 0x15 fetches word 0x55. One move thus fills
      // both factors for the multiplication at the end of step.
      d->k = (i16)d->dataRam[(d->dp | 0x40) & 0xFF];
      break;
    case 13: d->l = (i16)value; break;
    case 14: d->trb = value; break;
    case 15: d->dataRam[d->dp & 0xFF] = value; break;
  }
}

static u16 read_source(Dsp1* d, u8 src) {
  switch (src & 15) {
    case 0: return d->trb;
    case 1: return d->a;
    case 2: return d->b;
    case 3: return d->tr;
    case 4: return d->dp;
    case 5: return d->rp;
    case 6: return d->dataRom[d->rp & 0x3FF];
    // The saturation value for A. When an addition runs past +32767 the result looks negative, s1
    // becomes 1 and this gives 0x7FFF; an overflow the other way leaves s1 at 0 and gives 0x8000.
    case 7: return (u16)(0x8000 - d->flagsA.s1);
    // This source also raises rqm to ask the host for the next transfer; source 9 reads the same
    // register without that effect.
    case 8: d->rqm = 1; return d->dr;
    case 9: return d->dr;
    case 10: return read_sr(d);
    case 11:
    case 12: return d->si;
    case 13: return (u16)d->k;
    case 14: return (u16)d->l;
    default: return d->dataRam[d->dp & 0xFF];
  }
}

static void run_alu(Dsp1* d, u32 op, u16 source) {
  u8 alu = op >> 16 & 15;
  u8 pselect = op >> 20 & 3;
  bool useB = op >> 15 & 1;
  u16 p;
  switch (pselect) {
    case 0: p = d->dataRam[d->dp & 0xFF]; break;
    case 1: p = source; break;
    case 2: p = (u16)d->m; break;
    default: p = (u16)d->n; break;
  }
  u16& q = useB ? d->b : d->a;
  Dsp1Flags& f = useB ? d->flagsB : d->flagsA;
  // Carry comes in from the other accumulator's flags. A 32-bit sum can therefore add its low
  // words in B and then use operation 7 on A for the high words.
  u8 c = useB ? d->flagsA.c : d->flagsB.c;
  u16 r = 0;
  u16 pp = p;  // the operand the overflow rules see
  bool arith = false, subtract = false;
  switch (alu) {
    case 1: r = q | p; break;
    case 2: r = q & p; break;
    case 3: r = q ^ p; break;
    case 4: r = (u16)(q - p); arith = subtract = true; break;
    case 5: r = (u16)(q + p); arith = true; break;
    case 6: r = (u16)(q - (p + c)); arith = subtract = true; break;
    case 7: r = (u16)(q + p + c); arith = true; break;
    // The operand is an implied 1 whatever p holds, so the overflow rule must see 1: 0x8000 - 1 =
    // 0x7FFF gives (0xFFFF & 0x8001), whose top bit sets ov0.
    case 8: r = (u16)(q - 1); pp = 1; arith = subtract = true; break;
    case 9: r = (u16)(q + 1); pp = 1; arith = true; break;
    case 10: r = (u16)~q; break;
    case 11: r = (u16)(q >> 1 | (q & 0x8000)); break;
    case 12: r = (u16)(q << 1 | c); break;
    case 13: r = (u16)(q << 2 | 3); break;
    case 14: r = (u16)(q << 4 | 0xF); break;
    case 15: r = (u16)(q << 8 | q >> 8); break;
  }
  u8 ov1Old = f.ov1, s1Old = f.s1;
  f.z = r == 0;
  f.s0 = r >> 15;
  // While an overflow is pending in ov1, s1 keeps the sign from when it happened, so a run of
  // additions can still be saturated in the right direction.
  f.s1 = ov1Old ? s1Old : f.s0;
  if (arith) {
    u16 ov = subtract ? (u16)((q ^ r) & (q ^ pp)) : (u16)((q ^ r) & (r ^ pp));
    f.ov0 = ov >> 15;
    // The carry or borrow is recovered from the top bits: 0xFFFF + 1 = 0 has ov0 = 0 and 1 ^
    // 0xFFFF ^ 0 = 0xFFFE, so c = 1. With 0x7FFF + 1, ov0 is 1 and c comes out 0.
    f.c = f.ov0 ^ ((pp ^ q ^ r) >> 15 & 1);
    // A second overflow in the opposite direction cancels the first. 0x7FFF + 1 sets ov1 and s1;
    // adding 0xFFFF then overflows back to 0x7FFF with s0 = 0, which differs from s1, so ov1
    // returns to 0.
    if (f.ov0) f.ov1 = ov1Old ? (f.s0 == s1Old) : 1;
  } else {
    f.ov0 = f.ov1 = 0;
    f.c = alu == 11 ? (q & 1) : alu == 12 ? (q >> 15) : 0;
  }
  q = r;
}

void dsp1_op(Dsp1* d, u32 op) {
  u8 dst = op & 15;
  // The source is read before the ALU runs and stored after it. Incrementing A = 5 while moving A
  // to TR leaves TR = 5 and A = 6; a move into the accumulator being computed replaces the ALU
  // result.
  u16 source = read_source(d, op >> 4 & 15);
  if (op >> 16 & 15) run_alu(d, op, source);
  dsp1_ld(d, source, dst);
  // A DP loaded by this same instruction is left as loaded. Otherwise the low nibble steps without
  // carrying into the high one, which is then XORed: dp = 0x1F with an increment and a high mask
  // of 3 becomes 0x10, then 0x20.
  if (dst != 4) {
    u8 dpl = d->dp & 15;
    switch (op >> 13 & 3) {
      case 1: dpl = (dpl + 1) & 15; break;
      case 2: dpl = (dpl - 1) & 15; break;
      case 3: dpl = 0; break;
    }
    d->dp = (u16)(((d->dp & 0xF0) | dpl) ^ ((op >> 9 & 15) << 4)) & 0xFF;
  }
  // Runs after the move, so a K/L pair load still reads the ROM word at the old RP. RP wraps from
  // 0 to 0x3FF, and a value just loaded into it is not stepped.
  if ((op >> 8 & 1) && dst != 5) d->rp = (d->rp - 1) & 0x3FF;
}

static bool jump_taken(const Dsp1* d, u16 cond) {
  // These four codes test DP's low nibble and use bit 1 to choose between 0 and 15, so they cannot
  // share the flag table below, where bit 1 has another role.
  if (cond >= 0x0B0 && cond <= 0x0B3) {
    u8 dpl = d->dp & 15;
    switch (cond) {
      case 0x0B0: return dpl == 0;
      case 0x0B1: return dpl != 0;
      case 0x0B2: return dpl == 15;
      default: return dpl != 15;
    }
  }
  u8 flag;
  const Dsp1Flags& fa = d->flagsA;
  const Dsp1Flags& fb = d->flagsB;
  // Bit 1 selects the wanted state: 0x080 jumps when A's carry is clear, 0x082 when it is set.
  // Dropping the bit lets one case serve both; odd codes match nothing and do not jump.
  switch (cond & ~2) {
    case 0x080: flag = fa.c; break;
    case 0x084: flag = fb.c; break;
    case 0x088: flag = fa.z; break;
    case 0x08C: flag = fb.z; break;
    case 0x090: flag = fa.ov0; break;
    case 0x094: flag = fb.ov0; break;
    case 0x098: flag = fa.ov1; break;
    case 0x09C: flag = fb.ov1; break;
    case 0x0A0: flag = fa.s0; break;
    case 0x0A4: flag = fb.s0; break;
    case 0x0A8: flag = fa.s1; break;
    case 0x0AC: flag = fb.s1; break;
    case 0x0B4: flag = d->siack; break;
    case 0x0B8: flag = d->soack; break;
    case 0x0BC: flag = d->rqm; break;
    default: return false;
  }
  return (cond & 2) ? flag != 0 : flag == 0;
}

static void run_jump(Dsp1* d, u32 op) {
  u16 cond = op >> 13 & 0x1FF;
  u16 target = op >> 2 & 0x7FF;
  if (cond == 0x000) {
    d->pc = d->so & 0x7FF;
  } else if (cond == 0x100 || cond == 0x101) {
    d->pc = target;
  } else if (cond == 0x140 || cond == 0x141) {
    // step has already advanced pc, so this saves the instruction after the call. The stack has 16
    // entries and wraps: a seventeenth nested call overwrites the oldest return address.
    d->stack[d->sp & 15] = d->pc;
    d->sp = (d->sp + 1) & 15;
    d->pc = target;
  } else if (cond >= 0x080 && cond <= 0x0BE && (cond & 1) == 0 && jump_taken(d, cond)) {
    d->pc = target;
  } else if (cond >= 0x0B0 && cond <= 0x0B3 && jump_taken(d, cond)) {
    // Taken for 0x0B1 and 0x0B3, which the even-code test above turns away.
    d->pc = target;
  }
}

static void step(Dsp1* d) {
  u32 op = d->programRom[d->pc & 0x7FF];
  d->pc = (d->pc + 1) & 0x7FF;
  if ((op & 0xFF000000u) == 0) {
    switch (op >> 22) {
      case 0: dsp1_op(d, op); break;
      case 1:
        dsp1_op(d, op);
        // The return form performs its whole operation first and only then pops the address that
        // run_jump pushed.
        d->sp = (d->sp - 1) & 15;
        d->pc = d->stack[d->sp] & 0x7FF;
        break;
      case 2: run_jump(d, op); break;
      default: dsp1_ld(d, (u16)(op >> 6), op & 15); break;
    }
  }
  // The multiplier runs after each instruction, so new factors give their product to the next one.
  // k = l = 0x4000 yields 0x10000000, hence m = 0x2000 and n = 0; n holds the low 15 product bits
  // shifted up by one.
  i32 product = (i32)d->k * d->l;
  d->m = (i16)(product >> 15);
  d->n = (i16)((u32)product << 1);
  d->instructionsExecuted++;
}

// ---------------------------------------------------------------------------
// Clocking

void dsp1_sync(Dsp1* dsp1, u64 masterClock) {
  if (!dsp1 || dsp1->inSync) return;
  // A clock that stands still or goes back runs nothing; it only becomes the new starting point,
  // which keeps the unsigned subtraction below from wrapping.
  if (masterClock <= dsp1->lastMasterClock) {
    dsp1->lastMasterClock = masterClock;
    return;
  }
  u64 gap = masterClock - dsp1->lastMasterClock;
  u64 whole;
  // With a chip rate below 2^24 this product and its remainder fit in 64 bits; longer gaps take
  // the 128-bit path with the same arithmetic.
  if (gap < (1ull << 40)) {
    u64 total = gap * kDsp1ChipHz + dsp1->clockRemainder;
    whole = total / kDsp1MasterHz;
    // The leftover fraction is carried over so that short catch-ups add up exactly. With rates of
    // 3 and 8, a gap of 4 gives 12, so 1 cycle and remainder 4; the next gap of 4 gives 16, so 2
    // cycles.
    dsp1->clockRemainder = (u32)(total % kDsp1MasterHz);
  } else {
    unsigned __int128 total = (unsigned __int128)gap * kDsp1ChipHz + dsp1->clockRemainder;
    whole = (u64)(total / kDsp1MasterHz);
    dsp1->clockRemainder = (u32)(total % kDsp1MasterHz);
  }
  dsp1->lastMasterClock = masterClock;
  if (dsp1->hleActive) {
    dsp1_hle_elapse(dsp1, whole);
    return;
  }
  // A reset brings the chip's clock to 0 while the machine's runs on; the
  // first catch-up after it must not replay the whole session. One second of
  // the chip's time is more than any real gap between two catch-ups.
  dsp1->owedCycles += (i64)std::min<u64>(whole, kDsp1ChipHz);
  if (dsp1->owedCycles > (i64)kDsp1ChipHz) dsp1->owedCycles = kDsp1ChipHz;
  if (dsp1->owedCycles <= 0) return;
  dsp1->inSync = 1;
  i64 budget = dsp1->owedCycles + 4096;
  bool trace = timing_trace_on();
  for (;;) {
    if (budget <= 0) {
      static bool s_reported = false;
      if (!s_reported) fprintf(stderr, "[dsp1] sync guard tripped; DSP is not converging\n");
      s_reported = true;
      dsp1->owedCycles = 0;
      break;
    }
    if (!dsp1->firmwareLoaded) {
      if (dsp1->missingFirmwareReports++ == 0)
        fprintf(stderr,
                "[dsp1] firmware missing; DSP-1 will not execute. Set VELMORA_DSP1_ROM or place dsp1b.rom/dsp1.rom "
                "nearby.\n");
      dsp1->owedCycles = 0;
      break;
    }
    u8 rqmBefore = dsp1->rqm;
    step(dsp1);
    if (trace && !rqmBefore && dsp1->rqm) trace_rqm_rise(dsp1);
    budget--;
    // Each instruction costs one chip cycle, so the loop ends with nothing owed.
    if (--dsp1->owedCycles <= 0) break;
  }
  dsp1->inSync = 0;
}

// ---------------------------------------------------------------------------
// Host port

u8 dsp1_read(Dsp1* dsp1, int port) {
  if (!dsp1) return 0;
  dsp1->hostReads++;
  Dsp1* d = dsp1;
  // Odd ports return the high byte of the status word with the same bit places as read_sr. Polling
  // it alters no transfer state, and under HLE it still reads these fields.
  if (port & 1)
    return (u8)(d->rqm << 7 | d->usf1 << 6 | d->usf0 << 5 | (d->drs && !d->drc) << 4 | d->dma << 3 | d->drc << 2 |
                d->soc << 1 | d->sic);
  if (d->hleActive) return dsp1_hle_read(d);
  if (d->drc) {
    d->rqm = 0;
    return (u8)d->dr;
  }
  // In 16-bit mode the low byte goes first and rqm stays up until the high byte is taken: dr =
  // 0x1234 reads as 0x34, then 0x12.
  if (!d->drs) {
    d->drs = 1;
    return (u8)d->dr;
  }
  d->rqm = 0;
  d->drs = 0;
  trace_transfer(d);
  return (u8)(d->dr >> 8);
}

void dsp1_write(Dsp1* dsp1, int port, u8 value) {
  if (!dsp1 || (port & 1)) return;
  Dsp1* d = dsp1;
  d->hostWrites++;
  if (d->hleActive) {
    dsp1_hle_write(d, value);
    return;
  }
  if (d->drc) {
    // A byte counts as a command only if the chip was asking for one in 8-bit mode. Any other byte
    // still lands in DR but leaves the command count and trace fields alone.
    if (d->rqm) {
      d->commandCounts[value]++;
      d->traceCommand = value;
      d->traceStage = 0;
      d->traceInputCount = 0;
    }
    d->rqm = 0;
    d->dr = (u16)((d->dr & 0xFF00) | value);
    trace_transfer(d);
    return;
  }
  if (!d->drs) {
    d->drs = 1;
    d->dr = (u16)((d->dr & 0xFF00) | value);
    return;
  }
  d->rqm = 0;
  d->drs = 0;
  d->dr = (u16)(value << 8 | (d->dr & 0xFF));
  // The trace keeps the first seven words of a command; later ones still reach DR.
  if (d->traceInputCount < 7) d->traceInputs[d->traceInputCount++] = d->dr;
  trace_transfer(d);
}

u8 dsp1_read_data_ram(Dsp1* dsp1, u32 address) {
  if (!dsp1) return 0;
  // Byte addresses wrap at 512 and the even byte is the low half, so address 0x201 reads the high
  // byte of word 0.
  u16 word = dsp1->dataRam[(address & 0x1FF) >> 1];
  return (address & 1) ? (u8)(word >> 8) : (u8)word;
}

void dsp1_write_data_ram(Dsp1* dsp1, u32 address, u8 value) {
  if (!dsp1) return;
  u16& word = dsp1->dataRam[(address >> 1) & 0xFF];
  word = (address & 1) ? (u16)((word & 0x00FF) | value << 8) : (u16)((word & 0xFF00) | value);
}

// ---------------------------------------------------------------------------
// Save state

namespace {
// Moves fields to or from a block through one set of calls, so saving and loading share a single
// layout. pos is not checked against the block's size; the caller must supply a block that holds
// the whole walk.
struct BlockWalker {
  u8* block;
  bool load;
  size_t pos;
  void bytes(void* p, size_t n) {
    if (load) memcpy(p, block + pos, n);
    else memcpy(block + pos, p, n);
    pos += n;
  }
  void u16s(u16* p, size_t count) {
    for (size_t i = 0; i < count; i++) {
      u8 b[2] = {(u8)p[i], (u8)(p[i] >> 8)};
      // When saving, b already holds the word and is copied out; when loading, this overwrites b
      // and the next line rebuilds the word. The low byte comes first whatever the host's byte
      // order.
      bytes(b, 2);
      if (load) p[i] = (u16)(b[0] | b[1] << 8);
    }
  }
  void i16s(i16* p, size_t count) { u16s(reinterpret_cast<u16*>(p), count); }
  void zero(size_t n) {
    if (!load) memset(block + pos, 0, n);
    pos += n;
  }
  void u64le(u64* v) {
    u8 b[8];
    for (int i = 0; i < 8; i++) b[i] = (u8)(*v >> (8 * i));
    bytes(b, 8);
    if (load) {
      *v = 0;
      for (int i = 0; i < 8; i++) *v |= (u64)b[i] << (8 * i);
    }
  }
  void u32le(u32* v) {
    u64 w = *v;
    u8 b[4] = {(u8)w, (u8)(w >> 8), (u8)(w >> 16), (u8)(w >> 24)};
    bytes(b, 4);
    if (load) *v = (u32)b[0] | (u32)b[1] << 8 | (u32)b[2] << 16 | (u32)b[3] << 24;
  }
};
}  // namespace

// The order and widths of these calls are the saved format, so inserting, dropping or swapping one
// makes existing states load into the wrong fields.
static void walk_block(Dsp1* d, BlockWalker& w) {
  w.u16s(d->dataRam, 256);
  w.u16s(d->stack, 16);
  w.u16s(&d->pc, 1);
  w.u16s(&d->rp, 1);
  w.u16s(&d->dp, 1);
  w.bytes(&d->sp, 1);
  w.zero(1);
  w.u16s(&d->si, 1);
  w.u16s(&d->so, 1);
  w.i16s(&d->k, 1);
  w.i16s(&d->l, 1);
  w.i16s(&d->m, 1);
  w.i16s(&d->n, 1);
  w.u16s(&d->a, 1);
  w.u16s(&d->b, 1);
  w.u16s(&d->tr, 1);
  w.u16s(&d->trb, 1);
  w.u16s(&d->dr, 1);
  w.bytes(&d->p0, 13);  // P0 .. SOACK
  w.zero(1);
  w.bytes(&d->flagsA, 6);
  w.bytes(&d->flagsB, 6);
  // The signed count passes through an unsigned copy with its bits unchanged. When saving, the
  // copy back stores the same value.
  u64 owed = (u64)d->owedCycles;
  w.u64le(&owed);
  d->owedCycles = (i64)owed;
  w.u32le(&d->clockRemainder);
  Dsp1HleBlock& h = d->hle;
  // Starts at sinAas and runs over the 18 consecutive words there. With valid, input and output
  // that makes 36 + 2 + 14 + 8 = 60 bytes, the offset asserted for phase.
  w.i16s(&h.proj.sinAas, 18);
  w.bytes(&h.proj.valid, 2);
  w.i16s(h.input, 7);
  w.i16s(h.output, 4);
  w.bytes(&h.phase, 8);
  w.u32le(&h.countdown);
  w.i16s(h.saved, 7);
  w.bytes(h.zero0, 2);
  w.u64le(&h.accessClock);
  w.bytes(&h.accessSeen, 8);
}

static_assert(offsetof(Dsp1, soack) - offsetof(Dsp1, p0) == 12, "status bytes are consecutive");
static_assert(offsetof(Dsp1HleBlock, phase) == 60 && offsetof(Dsp1HleBlock, countdown) == 68 &&
                  offsetof(Dsp1HleBlock, saved) == 72 && offsetof(Dsp1HleBlock, accessClock) == 88 &&
                  offsetof(Dsp1HleBlock, accessSeen) == 96,
              "firmware-free block layout");

static u8 as_bit(u8 v) { return v ? 1 : 0; }

// A loaded block may come from a damaged file: pointers are kept inside their
// memories and every flag byte to 0 or 1 before anything indexes with them.
static void sanitize_loaded(Dsp1* d) {
  d->pc &= 0x7FF;
  d->rp &= 0x3FF;
  d->dp &= 0xFF;
  d->sp &= 15;
  for (u8* p : {&d->p0, &d->p1, &d->ei, &d->sic, &d->soc, &d->drc, &d->dma, &d->drs, &d->usf0, &d->usf1, &d->rqm,
                &d->siack, &d->soack})
    *p = as_bit(*p);
  for (Dsp1Flags* f : {&d->flagsA, &d->flagsB})
    for (u8* p : {&f->ov0, &f->ov1, &f->z, &f->c, &f->s0, &f->s1}) *p = as_bit(*p);
  // The remainder must stay below the master rate, as the modulo in dsp1_sync leaves it; a larger
  // one would add cycles that never passed.
  d->clockRemainder %= kDsp1MasterHz;
  // A sync always leaves nothing owed; a wild count would stall the machine.
  const i64 kOwedLimit = kDsp1ChipHz;
  if (d->owedCycles > kOwedLimit || d->owedCycles < -kOwedLimit) d->owedCycles = 0;
  dsp1_hle_sanitize(d);
}

void dsp1_saveload(Dsp1* dsp1, SaveLoadInfo* stream) {
  if (!dsp1 || !stream) return;
  static_assert(kDsp1StateBlockSize == 512 + 76 + 12 + 8 + 4 + sizeof(Dsp1HleBlock), "DSP-1 block size");
  u8 block[kDsp1StateBlockSize];
  // Packing, streaming and unpacking happen in both directions, so the direction need not be
  // asked: bytes the stream leaves alone restore the same values, and bytes it replaces become the
  // new state.
  BlockWalker pack{block, false, 0};
  walk_block(dsp1, pack);
  saveload_bytes(stream, block, sizeof(block));
  BlockWalker unpack{block, true, 0};
  walk_block(dsp1, unpack);
  sanitize_loaded(dsp1);
}

void dsp1_saveload_clock(Dsp1* dsp1, SaveLoadInfo* stream) {
  // The clock travels apart from the block, whose size is fixed. It belongs with the same state,
  // because the next dsp1_sync measures its gap from it.
  if (dsp1 && stream) saveload_bytes(stream, &dsp1->lastMasterClock, sizeof(dsp1->lastMasterClock));
}

// ---------------------------------------------------------------------------
// Queries

int dsp1_firmware_loaded(Dsp1* dsp1) { return dsp1 && dsp1->firmwareLoaded ? 1 : 0; }
int dsp1_hle_active(Dsp1* dsp1) { return dsp1 && dsp1->hleActive ? 1 : 0; }
u64 dsp1_instructions_executed(Dsp1* dsp1) { return dsp1 ? dsp1->instructionsExecuted : 0; }
u64 dsp1_host_reads(Dsp1* dsp1) { return dsp1 ? dsp1->hostReads : 0; }
u64 dsp1_host_writes(Dsp1* dsp1) { return dsp1 ? dsp1->hostWrites : 0; }
u64 dsp1_command_count(Dsp1* dsp1, u8 command) { return dsp1 ? dsp1->commandCounts[command] : 0; }
