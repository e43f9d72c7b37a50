// Cx4 interface: lifecycle, data ROM, the 65816's register window, catch-up
// to the master clock, DMA, the save block and the statistics.
#include "runtime/machine/cx4/cx4.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/ini_text.h"
#include "base/env_switch.h"
#include "runtime/machine/cx4/hg51b.h"

static constexpr u32 kMask24 = 0xFFFFFF;

// Sets the fields whose start value is not zero. It needs an otherwise zeroed block, which calloc
// provides in cx4_create and memset in cx4_reset.
static void power_on_interface(Cx4* cx4) {
  cx4->io.halt = 1;
  cx4->io.oneRom = 1;
  // cx4_bus_wait adds 1 to a wait count, so 3 makes each access cost four chip cycles.
  cx4->io.romWait = 3;
  cx4->io.ramWait = 3;
}

Cx4* cx4_create(const u8* rom, u32 romSize, u8* ram, u32 ramSize) {
  // Everything power_on_interface does not set relies on starting at zero, including the run
  // count, the statistics and dataRomPresent.
  Cx4* cx4 = static_cast<Cx4*>(calloc(1, sizeof(Cx4)));
  if (!cx4) return nullptr;
  cx4->rom = rom;
  cx4->romSize = romSize;
  cx4->ram = ram;
  cx4->ramSize = ramSize;
  power_on_interface(cx4);
  return cx4;
}

// Keeps the data ROM, the owed cycles, the run ring and the statistics.
void cx4_reset(Cx4* cx4) {
  if (!cx4) return;
  memset(cx4->cache, 0, sizeof(cx4->cache));
  memset(cx4->dataRam, 0, sizeof(cx4->dataRam));
  memset(&cx4->r, 0, sizeof(cx4->r));
  memset(&cx4->io, 0, sizeof(cx4->io));
  memset(cx4->stack, 0, sizeof(cx4->stack));
  power_on_interface(cx4);
  cx4->irqPending = 0;
  // The next cx4_sync measures its span from master clock 0.
  cx4->lastMasterClock = 0;
  cx4->clockRemainder = 0;
}

void cx4_destroy(Cx4* cx4) { free(cx4); }

// ---------------------------------------------------------------------------
// Data ROM

static u32 isqrt(u64 v) {
  // The double root may be rounded to either side of the true one, so the two loops step x to the
  // exact floor. The largest argument here is 255 << 40, so the squares stay far inside 64 bits.
  u64 x = (u64)std::sqrt((double)v);
  while (x * x > v) x--;
  while ((x + 1) * (x + 1) <= v) x++;
  return (u32)x;
}

// Fills eight blocks of 128 entries: reciprocals and square roots take two each, then sine,
// arcsine, tangent and cosine one each. It needs no file, and it is the step that sets
// dataRomPresent.
void cx4_synthesize_data_rom(Cx4* cx4) {
  if (!cx4) return;
  const double pi = 3.14159265358979323846;
  u32* t = cx4->dataRom;
  // The reciprocal of 0 has no value, so the entry holds the 24-bit maximum and the loop starts at
  // 1.
  t[0] = 0xFFFFFF;
  // Reciprocals with 0x800000 standing for 1: entry 2 is 0x400000.
  for (u32 i = 1; i < 256; i++) t[i] = 0x800000 / i;
  // The root of n << 40 is the root of n scaled by 2^20: for n = 4 the entry is 0x200000.
  for (u32 i = 256; i < 512; i++) t[i] = isqrt((u64)(i - 256) << 40);
  for (u32 k = 0; k < 128; k++) {
    // The angle k * pi / 256 runs from 0 to just under a quarter turn, scaled by 2^24: k = 64
    // gives 0xB504F3.
    t[512 + k] = (u32)(i64)std::floor(std::sin(k * pi / 256) * 16777216.0);
    // The factor is 2^24 / pi, so a right angle would be 0x800000. For k = 64 the arcsine of 0.5
    // is pi / 6, which gives 0x2AAAAA.
    t[640 + k] = (u32)(i64)std::floor(std::asin(k / 128.0) * 5340353.715440872);
    // The tangent of pi / 4 can come out just below 1 in double arithmetic and floor to 0xFFFF, so
    // k = 64 is pinned to the exact value.
    t[768 + k] = k == 64 ? 0x10000 : (u32)(i64)std::floor(std::tan(k * pi / 256) * 65536.0);
    double c = std::floor(std::cos(k * pi / 256) * 16777216.0);
    // The cosine of 0 scales to 0x1000000, which the 24-bit mask below would turn into 0, so it is
    // held at 0xFFFFFF.
    t[896 + k] = c > 16777215.0 ? 0xFFFFFF : (u32)(i64)c;
  }
  for (u32& v : cx4->dataRom) v &= kMask24;
  cx4->dataRomPresent = 1;
}

// Compares the table already in the record with the file, so cx4_synthesize_data_rom has to run
// first. A result of 0 (no record, no path, unopened or short file) lets cx4_load_firmware try the
// next place; 1 ends the search, whether the file agreed or replaced the table.
int cx4_verify_against_file(Cx4* cx4, const char* path) {
  if (!cx4 || !path) return 0;
  FILE* f = OpenRegularFile(path, "rb");
  if (!f) return 0;
  // Three bytes for each entry, 3072 in all. Bytes beyond that in a longer file are not read and
  // do not reject it.
  u8 bytes[3 * kCx4DataRomSize];
  size_t got = fread(bytes, 1, sizeof(bytes), f);
  fclose(f);
  if (got < sizeof(bytes)) {
    fprintf(stderr, "[cx4] %s is %u bytes, expected 3072 — ignoring\n", path, (unsigned)got);
    return 0;
  }
  u32 file[kCx4DataRomSize];
  u32 differ = 0, first = 0;
  for (u32 i = 0; i < kCx4DataRomSize; i++) {
    // The lowest byte comes first: 01 02 03 becomes 0x030201.
    file[i] = bytes[3 * i] | bytes[3 * i + 1] << 8 | (u32)bytes[3 * i + 2] << 16;
    // The increment sits behind the && so that it counts mismatches only, and its old value of 0
    // marks the first one.
    if (file[i] != cx4->dataRom[i] && differ++ == 0) first = i;
  }
  if (differ == 0) {
    fprintf(stderr, "[cx4] data ROM synthesis VERIFIED bit-exact against %s (1024/1024)\n", path);
    return 1;
  }
  fprintf(stderr,
          "\n[cx4] ***  SYNTHESIS MISMATCH  ***\n"
          "[cx4] %u of 1024 synthesized entries differ from %s (first at %u:\n"
          "[cx4] synth=%#08x file=%#08x). Trusting the FILE and continuing.\n"
          "[cx4] The closed forms disagree with this platform's maths library here;\n"
          "[cx4] please report this with the platform and the file above.\n\n",
          differ, path, first, cx4->dataRom[first], file[first]);
  memcpy(cx4->dataRom, file, sizeof(file));
  return 1;
}

int cx4_load_firmware(Cx4* cx4, const char* rom_path) {
  if (!cx4) return 0;
  // Comes before the search because each check compares against this table, and because the table
  // stands when no file is usable.
  cx4_synthesize_data_rom(cx4);
  const char* env = env_switch_text("VELMORA_CX4_ROM");
  if (env && cx4_verify_against_file(cx4, env)) return 1;
  for (const char* name : {"cx4.rom", "cx4.data.rom", "firmware/cx4.rom"})
    if (cx4_verify_against_file(cx4, name)) return 1;
  // A missing, empty or longer path only skips this last place to look; the call still returns 1.
  if (rom_path && rom_path[0] && strlen(rom_path) <= 1007) {
    std::string dir(rom_path);
    size_t slash = dir.find_last_of("/\\");
    // Keeps the separator: "roms/game.sfc" becomes "roms/". A path without one leaves an empty
    // prefix, which means the working directory.
    dir.resize(slash == std::string::npos ? 0 : slash + 1);
    if (cx4_verify_against_file(cx4, (dir + "cx4.rom").c_str())) return 1;
  }
  fprintf(stderr,
          "[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check against; none is "
          "required)\n");
  return 1;
}

// ---------------------------------------------------------------------------
// Register window

static bool busy(const Cx4* cx4) { return cx4->io.cacheEnable || cx4->io.dmaEnable || cx4->io.busEnable; }

static u8 byte_of(u32 v, u32 n) { return (u8)(v >> (8 * n)); }
// Byte 0 is the lowest: putting 0xAB into byte 1 of 0x123456 gives 0x12AB56.
static u32 set_byte(u32 v, u32 n, u8 b) { return (v & ~(0xFFu << (8 * n))) | (u32)b << (8 * n); }

// GPR bytes at $7F80-$7FAF and $7FC0-$7FEF; false elsewhere.
static bool gpr_byte(u32 reg, u32* gpr, u32* byte) {
  if ((reg >= 0x380 && reg < 0x3B0) || (reg >= 0x3C0 && reg < 0x3F0)) {
    // Both ranges reduce to 0-0x2F, three bytes for each of the 16 registers. 0x3C5 gives n = 5,
    // which is byte 2 of GPR 1.
    u32 n = reg & 0x3F;
    *gpr = n / 3;
    *byte = n % 3;
    return true;
  }
  return false;
}

// Serves the 65816 and the chip's own bus reads alike. It changes no state, and it needs a valid
// record because it does not test the pointer.
u8 cx4_io_read(Cx4* cx4, u32 reg) {
  const Cx4Io& io = cx4->io;
  reg &= 0x3FF;
  u32 gpr, byte;
  if (gpr_byte(reg, &gpr, &byte)) return byte_of(cx4->r.gpr[gpr], byte);
  if (reg >= 0x360 && reg < 0x380) return io.vectors[reg & 0x1F];
  switch (reg) {
    case 0x340: case 0x341: case 0x342: return byte_of(io.dmaSource, reg - 0x340);
    case 0x343: case 0x344: return byte_of(io.dmaLength, reg - 0x343);
    case 0x345: case 0x346: case 0x347: return byte_of(io.dmaTarget, reg - 0x345);
    case 0x348: return io.cachePage;
    case 0x349: case 0x34A: case 0x34B: return byte_of(io.cacheBase, reg - 0x349);
    case 0x34C: return (u8)(io.pageLock[1] << 1 | io.pageLock[0]);
    case 0x34D: case 0x34E: return byte_of(io.cachePb, reg - 0x34D);
    case 0x34F: return io.cachePc;
    case 0x350: return (u8)(io.romWait << 4 | io.ramWait);
    case 0x351: return io.irqDisable;
    case 0x352: return io.oneRom;
    // These two lie inside the status range tested below, so they have to be answered here to read
    // 0.
    case 0x358: case 0x35A: return 0;
    default: break;
  }
  if (reg >= 0x353 && reg <= 0x35F) {
    // Bit 0 is the suspend flag and bit 1 the IRQ flag. Bits 6 and 7 are both set while busy, bit
    // 6 alone while running, and neither when halted with nothing pending.
    u8 status = (u8)((io.suspendEnable & 1) | (cx4->r.i & 1) << 1);
    if (busy(cx4)) status |= 0xC0;
    else if (!io.halt) status |= 0x40;
    return status;
  }
  return 0;
}

// Only moves the program position and clears the halt; cx4_execute later fetches the program page
// through cx4_cache. cx4_io_write calls it for a halted chip only.
static void start_chip(Cx4* cx4, u8 pc) {
  Cx4Io& io = cx4->io;
  io.halt = 0;
  cx4->r.pb = io.cachePb;
  cx4->r.pc = pc;
  // The ring size is a power of two, so the mask wraps the index: run 4097 lands in slot 1 over
  // the older entry. The start field keeps the unwrapped number.
  Cx4RunEntry& e = cx4->runRing[cx4->runCount & (kCx4RunRingSize - 1)];
  e.start = cx4->runCount;
  e.pb = io.cachePb;
  e.pc = pc;
  e.reserved = 0;
  e.cacheBase = io.cacheBase;
  cx4->runCount++;
}

// Also reached from cx4_bus_write, so the chip and its DMA can write these registers too. Cache
// and DMA requests only set flags here; cx4_sync does the work later.
void cx4_io_write(Cx4* cx4, u32 reg, u8 value) {
  Cx4Io& io = cx4->io;
  reg &= 0x3FF;
  u32 gpr, byte;
  if (gpr_byte(reg, &gpr, &byte)) {
    cx4->r.gpr[gpr] = set_byte(cx4->r.gpr[gpr], byte, value);
    return;
  }
  if (reg >= 0x360 && reg < 0x380) {
    io.vectors[reg & 0x1F] = value;
    return;
  }
  switch (reg) {
    case 0x340: case 0x341: case 0x342: io.dmaSource = set_byte(io.dmaSource, reg - 0x340, value); break;
    case 0x343: case 0x344: io.dmaLength = (u16)set_byte(io.dmaLength, reg - 0x343, value); break;
    case 0x345: case 0x346: io.dmaTarget = set_byte(io.dmaTarget, reg - 0x345, value); break;
    // The top byte of the target is the trigger, so source, length and the lower target bytes have
    // to be written before it. While the chip runs the byte is stored but starts nothing.
    case 0x347:
      io.dmaTarget = set_byte(io.dmaTarget, 2, value);
      if (io.halt) io.dmaEnable = 1;
      break;
    case 0x348:
      io.cachePage = value & 1;
      if (io.halt) io.cacheEnable = 1;
      break;
    case 0x349: case 0x34A: case 0x34B: io.cacheBase = set_byte(io.cacheBase, reg - 0x349, value); break;
    case 0x34C:
      io.pageLock[0] = value & 1;
      io.pageLock[1] = (value >> 1) & 1;
      break;
    // The two halves of the program bank are replaced separately, and the high one is cut to 7
    // bits so that the bank stays within 15.
    case 0x34D: io.cachePb = (u16)((io.cachePb & 0x7F00) | value); break;
    case 0x34E: io.cachePb = (u16)((io.cachePb & 0xFF) | (value & 0x7F) << 8); break;
    // Starts a halted chip, so the bank and the cache base must already be set: start_chip copies
    // them at this moment.
    case 0x34F:
      io.cachePc = value;
      if (io.halt) start_chip(cx4, value);
      break;
    case 0x350:
      // The low digit is the RAM wait and the high digit the ROM wait: 0x35 sets ROM to 3 and RAM
      // to 5.
      io.ramWait = value & 7;
      io.romWait = (value >> 4) & 7;
      break;
    case 0x351:
      io.irqDisable = value & 1;
      // Disabling also withdraws an IRQ that was already raised, not just later ones.
      if (io.irqDisable) {
        cx4->r.i = 0;
        cx4->irqPending = 0;
      }
      break;
    case 0x352: io.oneRom = value & 1; break;
    // Releases the lock that run_dma may set, and stops the chip without the IRQ that cx4_halt can
    // raise.
    case 0x353:
      io.lock = 0;
      io.halt = 1;
      break;
    case 0x355: case 0x356: case 0x357: case 0x358: case 0x359: case 0x35A: case 0x35B: case 0x35C:
      io.suspendEnable = 1;
      // 0x355 gives 0, which has no time limit; 0x356 gives 32 cycles and 0x35C gives 224.
      io.suspendDuration = (u8)((reg - 0x355) * 32);
      break;
    case 0x35D: io.suspendEnable = 0; break;
    case 0x35E: cx4->r.i = 0; break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// 65816 side

// Offset of a window address with bits 12 and 16-23 dropped: $6000-$6FFF, or
// 0 outside the window.
static u32 window_address(u32 address) {
  u32 a = address & 0xFFFF;
  if (a < 0x6000 || a >= 0x8000) return 0;
  // $7C48 becomes $6C48. No window address maps to 0, so 0 can serve as the outside mark.
  return a & ~0x1000u;
}

// Reads the state as it stands and does not advance the chip, so a caller that needs current
// values has to run cx4_sync first.
u8 cx4_read(Cx4* cx4, u32 address) {
  if (!cx4) return 0;
  u32 a = window_address(address);
  if (!a) return 0;
  // Below $6C00 the low 12 bits reach at most 0xBFF, the last byte of the 3072-byte data RAM.
  if (a < 0x6C00) return cx4->dataRam[a & 0xFFF];
  return cx4_io_read(cx4, a & 0x3FF);
}

void cx4_write(Cx4* cx4, u32 address, u8 value) {
  if (!cx4) return;
  u32 a = window_address(address);
  if (!a) return;
  if (a < 0x6C00) cx4->dataRam[a & 0xFFF] = value;
  else cx4_io_write(cx4, a & 0x3FF, value);
}

// Gives a direct pointer for data RAM only. Register addresses yield null because their reads are
// assembled and their writes have side effects.
u8* cx4_ram_ptr(Cx4* cx4, u32 address) {
  if (!cx4) return nullptr;
  u32 a = window_address(address);
  return a && a < 0x6C00 ? &cx4->dataRam[a & 0xFFF] : nullptr;
}

bool cx4_owns_bus(Cx4* cx4) { return cx4 && busy(cx4); }

u8 cx4_read_vector_override(Cx4* cx4, u32 address) {
  // The low six address bits pick the register: $FFEA gives 0x340 + 0x2A = 0x36A, which is
  // vectors[0x0A].
  return cx4 ? cx4_io_read(cx4, 0x340 + (address & 0x3F)) : 0;
}

int cx4_irq_pending(Cx4* cx4) { return cx4 ? cx4->irqPending : 0; }
void cx4_irq_acknowledge(Cx4* cx4) {
  if (cx4) cx4->irqPending = 0;
}
int cx4_firmware_loaded(Cx4* cx4) { return cx4 ? (int)cx4->dataRomPresent : 0; }
int cx4_locked(Cx4* cx4) { return cx4 ? cx4->io.lock : 0; }

// ---------------------------------------------------------------------------
// Catch-up

// The whole transfer at once; a copy within ROM or within cartridge RAM locks
// the chip and leaves the DMA flag set.
static void run_dma(Cx4* cx4) {
  Cx4Io& io = cx4->io;
  // A length of 0 copies nothing and just clears the flag. The address check runs for each byte,
  // so a transfer that strays into a forbidden pair keeps what it had already copied.
  for (u32 offset = 0; offset < io.dmaLength; offset++) {
    u32 source = (io.dmaSource + offset) & kMask24;
    u32 target = (io.dmaTarget + offset) & kMask24;
    if ((cx4_bus_is_rom(source) && cx4_bus_is_rom(target)) || (cx4_bus_is_ram(source) && cx4_bus_is_ram(target))) {
      io.lock = 1;
      return;
    }
    // Each byte pays for its read and its write: from ROM at wait 3 into data RAM that is 4 + 1 =
    // 5 cycles.
    cx4_step(cx4, cx4_bus_wait(cx4, source));
    u8 b = cx4_bus_read(cx4, source);
    cx4_step(cx4, cx4_bus_wait(cx4, target));
    cx4_bus_write(cx4, target, b);
  }
  io.dmaEnable = 0;
}

void cx4_sync(Cx4* cx4, u64 masterClock) {
  // inSync blocks a nested call from running the chip inside its own loop.
  if (!cx4 || cx4->inSync) return;
  // A clock that stands still or has gone back only sets a new base; no chip time is added.
  if (masterClock <= cx4->lastMasterClock) {
    cx4->lastMasterClock = masterClock;
    return;
  }
  // Wide enough for any span (the master clock may be far ahead after a reset).
  unsigned __int128 total = (unsigned __int128)(masterClock - cx4->lastMasterClock) * kCx4ChipHz + cx4->clockRemainder;
  // The remainder carries the lost fraction into the next call, so rounding does not build up.
  // With none carried in, 100 master clocks give 93 chip cycles and leave 2613704.
  cx4->owed += (i64)(u64)(total / kCx4MasterHz);
  cx4->clockRemainder = (u32)(total % kCx4MasterHz);
  cx4->lastMasterClock = masterClock;
  // An instruction, page load or DMA can spend more than was owed. The negative balance is paid
  // off here by later spans before the chip runs again.
  if (cx4->owed <= 0) return;
  Cx4Io& io = cx4->io;
  // An idle chip does not bank time.
  if (!busy(cx4) && io.halt && !io.lock && !io.suspendEnable) {
    cx4->owed = 0;
    return;
  }
  cx4->inSync = 1;
  // Some passes cost no cycles, such as a cache request that finds its page loaded. The 4096 spare
  // passes leave room for those while still bounding the loop.
  u64 budget = (u64)cx4->owed + 4096;
  while (cx4->owed >= 1) {
    if (budget-- == 0) {
      static bool warned = false;
      if (!warned) {
        warned = true;
        fprintf(stderr, "[cx4] sync guard tripped — DSP is not converging\n");
      }
      cx4->owed = 0;
      break;
    }
    // The order of these tests is the priority: lock, suspension, cache load, DMA, halt, and only
    // then an instruction.
    if (io.lock) {
      cx4_step(cx4, 1);
    } else if (io.suspendEnable) {
      if (io.suspendDuration == 0) {
        // Without a time limit the chip idles one cycle at a time, and cx4_step can still finish a
        // pending bus access.
        cx4_step(cx4, 1);
      } else {
        cx4_step(cx4, io.suspendDuration);
        io.suspendEnable = 0;
      }
    } else if (io.cacheEnable) {
      // A load fails when both pages are locked. That stops a running chip, while a halted one
      // stays as it is and raises no IRQ.
      if (!cx4_cache(cx4) && !io.halt) cx4_halt(cx4);
    } else if (io.dmaEnable) {
      run_dma(cx4);
    } else if (io.halt) {
      cx4_step(cx4, 1);
    } else {
      cx4_execute(cx4);
    }
  }
  cx4->inSync = 0;
}

// ---------------------------------------------------------------------------
// Save state

// Forces every saved index and field into its range so that a damaged or
// foreign block cannot reach outside the record.
static void mask_loaded_state(Cx4* cx4) {
  Cx4Regs& r = cx4->r;
  Cx4Io& io = cx4->io;
  r.pb &= 0x7FFF;
  for (u8* flag : {&r.n, &r.z, &r.c, &r.v, &r.i}) *flag &= 1;
  for (u32* v : {&r.a, &r.mdr, &r.rom, &r.ram, &r.mar, &r.dpr}) *v &= kMask24;
  for (u32& v : r.gpr) v &= kMask24;
  r.p &= 0x7FFF;
  r.mul &= 0xFFFFFFFFFFFFull;
  memset(r.reserved108, 0, sizeof(r.reserved108));
  for (u8* flag : {&io.lock, &io.halt, &io.irqDisable, &io.oneRom, &io.suspendEnable, &io.cacheEnable,
                   &io.cachePage, &io.pageLock[0], &io.pageLock[1], &io.dmaEnable, &io.busEnable, &io.busReading,
                   &io.busWriting})
    *flag &= 1;
  io.romWait &= 7;
  io.ramWait &= 7;
  for (u32* v : {&io.pageAddress[0], &io.pageAddress[1], &io.cacheBase, &io.dmaSource, &io.dmaTarget,
                 &io.busAddress})
    *v &= kMask24;
  io.cachePb &= 0x7FFF;
  for (u32& v : cx4->stack) v &= 0x7FFFFF;
  cx4->irqPending &= 1;
  // cx4_sync adds this to its product before dividing, and expects it below one full second of
  // master clocks.
  cx4->clockRemainder %= (u32)kCx4MasterHz;
}

// The order and sizes of these blocks are the save format: 1024 + 3072 + 112 + 84 + 32 + 1 + 8 + 4
// = 4337 bytes, the value of kCx4StateBlockSize. The data ROM, the run ring and the statistics are
// not part of it.
void cx4_saveload(Cx4* cx4, SaveLoadInfo* stream) {
  if (!cx4 || !stream) return;
  saveload_bytes(stream, cx4->cache, sizeof(cx4->cache));
  saveload_bytes(stream, cx4->dataRam, sizeof(cx4->dataRam));
  saveload_bytes(stream, &cx4->r, sizeof(cx4->r));
  saveload_bytes(stream, &cx4->io, sizeof(cx4->io));
  saveload_bytes(stream, cx4->stack, sizeof(cx4->stack));
  saveload_bytes(stream, &cx4->irqPending, sizeof(cx4->irqPending));
  saveload_bytes(stream, &cx4->owed, sizeof(cx4->owed));
  saveload_bytes(stream, &cx4->clockRemainder, sizeof(cx4->clockRemainder));
  // Runs whichever way the stream goes, since the direction is not tested here.
  mask_loaded_state(cx4);
  cx4->inSync = 0;
}

void cx4_saveload_clock(Cx4* cx4, SaveLoadInfo* stream) {
  if (cx4 && stream) saveload_bytes(stream, &cx4->lastMasterClock, sizeof(cx4->lastMasterClock));
}

// ---------------------------------------------------------------------------
// Statistics

u32 cx4_run_ring_count(Cx4* cx4) { return cx4 ? cx4->runCount : 0; }

// Copies the latest runs, oldest first, and returns how many were written. With 5000 runs and a
// count of 3 it takes runs 4997 to 4999 from slots 901 to 903.
u32 cx4_run_ring_copy(Cx4* cx4, Cx4RunEntry* out, u32 count) {
  if (!cx4 || !out || count == 0) return 0;
  u32 n = count;
  if (n > cx4->runCount) n = cx4->runCount;
  if (n > kCx4RunRingSize) n = kCx4RunRingSize;
  for (u32 k = 0; k < n; k++) out[k] = cx4->runRing[(cx4->runCount - n + k) & (kCx4RunRingSize - 1)];
  return n;
}

u64 cx4_instructions_executed(Cx4* cx4) { return cx4 ? cx4->instructions : 0; }
u32 cx4_rdrom_hits(Cx4* cx4) { return cx4 ? cx4->rdromCount : 0; }
u32 cx4_rdrom_block_hits(Cx4* cx4, u32 block) { return cx4 && block < 4 ? cx4->rdromBlocks[block] : 0; }

// The bitmap has one bit for each of the 1024 entries, so the set bits count the different entries
// read.
u32 cx4_rdrom_distinct(Cx4* cx4) {
  if (!cx4) return 0;
  u32 n = 0;
  for (u8 b : cx4->rdromBitmap) n += (u32)std::popcount(b);
  return n;
}

void cx4_rdrom_index_range(Cx4* cx4, i32* lowest, i32* highest) {
  // Until the first data-ROM read both results are 0; either output pointer may be null.
  bool valid = cx4 && cx4->rdromRangeValid;
  if (lowest) *lowest = valid ? cx4->rdromLowest : 0;
  if (highest) *highest = valid ? cx4->rdromHighest : 0;
}
