// General DMA and HDMA over the machine buses.
#include "runtime/machine/dma.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/env_switch.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/sdd1/sdd1.h"
#include "runtime/machine/snes.h"
#include "runtime/machine/snes_core_hooks.h"
#include "runtime/ppu/ppu.h"
#include "runtime/ppu/ppu_run_write.h"

DmaVramNotifyHook g_vram_notify_hook;

static u32 dma_cfg_log, dma_cfg2_log, dma_cfg3_log, dma_sdd1_log, dma_all_log, sdd1_vram_log, cgram_dma_log;
static bool s_reported;

static bool dma_debug_enabled() {
  static struct { int v = -1; } cached;
  if (cached.v < 0) cached.v = env_switch_set("VELMORA_DMA_DEBUG") ? 1 : 0;
  return cached.v == 1;
}

Dma* dma_init(Snes* snes) {
  Dma* dma = static_cast<Dma*>(calloc(1, sizeof(Dma)));
  if (dma) dma->snes = snes;
  return dma;
}

void dma_free(Dma* dma) { free(dma); }

void dma_reset(Dma* dma) {
  if (!dma) return;
  for (DmaChannel& ch : dma->channels) {
    memset(&ch, 0, sizeof(ch));
    ch.bAdr = 0xFF;
    ch.aAdr = 0xFFFF;
    ch.aBank = 0xFF;
    ch.size = 0xFFFF;
    ch.indBank = 0xFF;
    ch.tableAdr = 0xFFFF;
    ch.repCount = 0xFF;
    ch.spareByte = 0xFF;
    ch.mode = 7;
    ch.fixed = ch.decrement = ch.indirect = ch.fromB = ch.spareBit = 1;
  }
  dma->hdmaPendingInit = 0;
  dma->cycleCounter = 0;
  dma->busy = 0;
  dma->openBus = 0;
}

u8 dma_read(Dma* dma, u16 adr) {
  if (!dma) return 0;
  const DmaChannel& ch = dma->channels[(adr >> 4) & 7];
  switch (adr & 0xF) {
    case 0x0:
      return (u8)((ch.mode & 7) | (ch.fixed & 1) << 3 | (ch.decrement & 1) << 4 | (ch.spareBit & 1) << 5 |
                  (ch.indirect & 1) << 6 | (ch.fromB & 1) << 7);
    case 0x1: return ch.bAdr;
    case 0x2: return ch.aAdr & 0xFF;
    case 0x3: return ch.aAdr >> 8;
    case 0x4: return ch.aBank;
    case 0x5: return ch.size & 0xFF;
    case 0x6: return ch.size >> 8;
    case 0x7: return ch.indBank;
    case 0x8: return ch.tableAdr & 0xFF;
    case 0x9: return ch.tableAdr >> 8;
    case 0xA: return ch.repCount;
    case 0xB:
    case 0xF: return ch.spareByte;
    default: return 0;
  }
}

void dma_write(Dma* dma, u16 adr, u8 value) {
  if (!dma) return;
  int c = (adr >> 4) & 7;
  int reg = adr & 0xF;
  DmaChannel& ch = dma->channels[c];
  switch (reg) {
    case 0x0:
      ch.mode = value & 7;
      ch.fixed = (value >> 3) & 1;
      ch.decrement = (value >> 4) & 1;
      ch.spareBit = (value >> 5) & 1;
      ch.indirect = (value >> 6) & 1;
      ch.fromB = (value >> 7) & 1;
      break;
    case 0x1: ch.bAdr = value; break;
    case 0x2:
      ch.aAdr = (ch.aAdr & 0xFF00) | value;
      if (dma_debug_enabled() && dma_cfg_log < 40) {
        dma_cfg_log++;
        fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_lo)=$%02X -> aAdr=$%04X\n", c, reg, value, ch.aAdr);
      }
      break;
    case 0x3:
      ch.aAdr = (ch.aAdr & 0x00FF) | value << 8;
      if (dma_debug_enabled() && dma_cfg2_log < 40) {
        dma_cfg2_log++;
        fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_hi)=$%02X -> aAdr=$%04X\n", c, reg, value, ch.aAdr);
      }
      break;
    case 0x4: {
      u8 was = ch.aBank;
      ch.aBank = value;
      if (dma_debug_enabled() && dma_cfg3_log < 40) {
        dma_cfg3_log++;
        fprintf(stderr, "[DMA_CFG] ch%d $43%01X(bank)=$%02X (was $%02X) src=$%02X:%04X\n", c, reg, value, was,
                ch.aBank, ch.aAdr);
      }
      break;
    }
    case 0x5: ch.size = (ch.size & 0xFF00) | value; break;
    case 0x6: ch.size = (ch.size & 0x00FF) | value << 8; break;
    case 0x7: ch.indBank = value; break;
    case 0x8: ch.tableAdr = (ch.tableAdr & 0xFF00) | value; break;
    case 0x9: ch.tableAdr = (ch.tableAdr & 0x00FF) | value << 8; break;
    case 0xA: ch.repCount = value; break;
    case 0xB:
    case 0xF: ch.spareByte = value; break;
    default: break;
  }
}

static inline Sdd1* sdd1_of(const Dma* dma) {
  Cart* cart = snes_cart(dma->snes);
  return (cart && cart->kind == kCartSdd1) ? cart->sdd1 : nullptr;
}

bool dma_source_is_offmap(u8 kind, bool fromB, u8 bank, u16 address) {
  return (kind == kCartLoRom || kind == kCartDsp1LoRom) && !fromB && bank >= 0x80 && address < 0x8000;
}

bool dma_a_bus_blocked(u8 bank, u16 address) {
  if (bank & 0x40) return false;
  return (address >= 0x2100 && address < 0x2200) || (address >= 0x4000 && address < 0x4400);
}

// Work RAM on the A bus: banks $7E/$7F and the low 8 KiB mirrored in the
// system banks.
static bool a_bus_is_wram(u8 bank, u16 address) {
  return (bank & 0xFE) == 0x7E || ((bank & 0x40) == 0 && address < 0x2000);
}

void dma_set_vram_notify_hook(DmaVramNotifyHook fn) { g_vram_notify_hook = fn; }

void dma_startDma(Dma* dma, u8 value, bool hdma) {
  if (!dma) return;
  if (hdma) {
    // A channel enabled during the frame is not initialised: it carries on
    // from its table address and line counter as they stand.
    dma->hdmaPendingInit &= value;
    for (int c = 0; c < 8; c++) dma->channels[c].hdmaActive = (value >> c) & 1;
    return;
  }
  Cart* cart = snes_cart(dma->snes);
  if (!s_reported && cart) {
    for (int c = 0; c < 8; c++) {
      const DmaChannel& ch = dma->channels[c];
      if (!((value >> c) & 1) || !dma_source_is_offmap(cart->kind, ch.fromB, ch.aBank, ch.aAdr)) continue;
      s_reported = true;
      fprintf(stderr, "[dma] channel %d armed from $%02X:%04X, which is not ROM on this cartridge (%u bytes to $21%02X)\n",
              c, ch.aBank, ch.aAdr, ch.size ? (unsigned)ch.size : 0x10000u, ch.bAdr);
      break;
    }
  }
  for (int c = 0; c < 8; c++) dma->channels[c].dmaActive = (value >> c) & 1;
  dma->busy = value != 0;
  dma->openBus = value;
  if (value) dma->cycleCounter += 16;

  Sdd1* sdd1 = sdd1_of(dma);
  if (dma_debug_enabled() && cart && cart->kind == kCartSdd1) {
    for (int c = 0; c < 8 && dma_sdd1_log <= 19; c++) {
      if (!((value >> c) & 1)) continue;
      const DmaChannel& ch = dma->channels[c];
      dma_sdd1_log++;
      fprintf(stderr, "[DMA_SDD1_ARM] ch%d mode=%d bAdr=$%02X src=%02X:%04X size=$%04X r4800=$%02X r4801=$%02X\n", c,
              ch.mode, ch.bAdr, ch.aBank, ch.aAdr, ch.size, sdd1_read(sdd1, 0x4800), sdd1_read(sdd1, 0x4801));
    }
  }
  if (sdd1) {
    for (int c = 0; c < 8; c++) {
      const DmaChannel& ch = dma->channels[c];
      if (((value >> c) & 1) && !ch.fromB && ch.aBank >= 0xC0)
        sdd1_dma_init(sdd1, c, (u32)ch.aBank << 16 | ch.aAdr, ch.size);
    }
  }
  Ppu* ppu = dma->snes ? dma->snes->ppu : nullptr;
  if (value && ppu) {
    for (int c = 0; c < 8; c++) {
      if (!((value >> c) & 1)) continue;
      const DmaChannel& ch = dma->channels[c];
      if ((ch.bAdr == 0x18 || ch.bAdr == 0x19) && g_vram_notify_hook)
        g_vram_notify_hook(ch.aBank, ch.aAdr, ppu->vram_pointer, ch.size);
      if (dma_debug_enabled() && dma_all_log < 50 &&
          (ch.bAdr == 0x18 || ch.bAdr == 0x19 || ch.bAdr == 0x21 || ch.bAdr == 0x22)) {
        dma_all_log++;
        fprintf(stderr,
                "[DMA_CH%d] mode=%d bAdr=$%02X src=%02X:%04X size=$%04X vmadd=$%04X fixed=%d dec=%d fromB=%d\n", c,
                ch.mode, ch.bAdr, ch.aBank, ch.aAdr, ch.size, ppu->vram_pointer, ch.fixed, ch.decrement, ch.fromB);
      }
    }
  }
}

// An A-bus read of the unit. Work RAM and the ROM of the boards without a
// coprocessor are read straight from memory (what the bus decode would give
// there, with nothing else to update); the rest goes through the decode.
// Where the unit finds A-bus byte bank:address straight in memory: in work
// RAM or in the ROM window `rom`; null elsewhere.
static inline const u8* direct_source(Snes* snes, const DmaRomWindow& rom, u8 bank, u16 address) {
  u32 adr24 = (u32)bank << 16 | address;
  if (adr24 - rom.first < rom.end - rom.first) return rom.p + (adr24 - rom.first);
  if ((bank & 0xFE) == 0x7E) return &snes->ram[adr24 & 0x1FFFF];
  if ((bank & 0x40) == 0 && address < 0x2000) return &snes->ram[address];
  return nullptr;
}

// Where `count` A-bus bytes from bank:address on, `step` apart (the address
// wrapping within the bank), lie one after another in memory from the first
// on (backwards for a negative step); null where they do not all lie in work
// RAM or in the ROM window `rom`, or the address would wrap.
static inline const u8* direct_span(Snes* snes, const DmaRomWindow& rom, u8 bank, u16 address, int step, int count) {
  int last = (int)address + step * (count - 1);
  if (last < 0 || last > 0xFFFF) return nullptr;
  u16 lo = (u16)std::min<int>(address, last), hi = (u16)std::max<int>(address, last);
  u32 first24 = (u32)bank << 16 | lo, last24 = (u32)bank << 16 | hi;
  if (first24 - rom.first < rom.end - rom.first && last24 - rom.first < rom.end - rom.first)
    return rom.p + (((u32)bank << 16 | address) - rom.first);
  if ((bank & 0xFE) == 0x7E) return &snes->ram[((u32)bank << 16 | address) & 0x1FFFF];
  if ((bank & 0x40) == 0 && hi < 0x2000) return &snes->ram[address];
  return nullptr;
}

static inline u8 a_bus_read(Snes* snes, DmaRomWindow& rom, u8 bank, u16 address) {
  if (const u8* p = direct_source(snes, rom, bank, address)) return *p;
  u32 adr24 = (u32)bank << 16 | address;
  u32 count;
  if (const u8* p = cart_plainRomRun(snes->cart, bank, address, &count)) {
    rom = {adr24, adr24 + count, p};
    return *p;
  }
  return snes_read(snes, adr24);
}

// A B-bus write of the unit; the PPU's registers directly.
static inline void b_bus_write(Snes* snes, u8 bAdr, u8 value) {
  if (bAdr < 0x40) ppu_write(snes->ppu, bAdr, value);
  else snes_writeBBus(snes, bAdr, value);
}

// The byte a transfer from the A bus to the B bus moves (the unit's open bus
// after it); shared by DMA and HDMA. `sdd1` is the board's S-DD1, if any.
[[gnu::noinline, gnu::cold]] static u8 sdd1_value(Sdd1* sdd1, int channel, u8 bAdr) {
  u8 value = sdd1_dma_get_byte(sdd1, channel);
  if (dma_debug_enabled() && sdd1_vram_log < 30) {
    sdd1_vram_log++;
    fprintf(stderr, "[SDD1_DMA] ch%d bAdr=$%02X val=$%02X\n", channel, bAdr, value);
  }
  return value;
}

[[gnu::noinline, gnu::cold]] static void log_cgram_byte(int channel, u8 bAdr, u8 value, u8 bank, u16 address) {
  cgram_dma_log++;
  fprintf(stderr, "[DMA_CGRAM] ch%d bAdr=$%02X val=$%02X src=%02X:%04X fullAddr=%06X\n", channel, bAdr, value, bank,
          address, (u32)bank << 16 | address);
}

static inline u8 a_to_b_value(Dma* dma, Snes* snes, Sdd1* sdd1, DmaRomWindow& rom, int channel, u8 bank, u16 address,
                              u8 bAdr) {
  u8 value;
  if (sdd1 && sdd1_dma_active(sdd1, channel)) [[unlikely]] {
    value = sdd1_value(sdd1, channel, bAdr);
  } else if (dma_a_bus_blocked(bank, address)) [[unlikely]] {
    // The A bus cannot reach the B-bus window or the S-CPU registers, so a
    // transfer can neither start another DMA nor rewrite its own count.
    value = dma->openBus;
  } else {
    value = a_bus_read(snes, rom, bank, address);
    if ((bAdr == 0x21 || bAdr == 0x22) && dma_debug_enabled() && cgram_dma_log < 30) [[unlikely]]
      log_cgram_byte(channel, bAdr, value, bank, address);
  }
  dma->openBus = value;
  return value;
}

// Work RAM cannot answer on both buses at once: with it on the A bus its own
// data port is neither read nor written, and WMADD stays put. (From the B bus
// to the A bus the A-bus write still happens, of what the data bus holds.)
static inline bool wram_port_idle(u8 bAdr, u8 bank, u16 address) {
  return bAdr == 0x80 && a_bus_is_wram(bank, address);
}

// One byte from the A bus to the B bus.
static inline void transfer_a_to_b(Dma* dma, Snes* snes, DmaRomWindow& rom, int channel, u8 bank, u16 address,
                                   u8 bAdr) {
  u8 value = a_to_b_value(dma, snes, sdd1_of(dma), rom, channel, bank, address, bAdr);
  if (wram_port_idle(bAdr, bank, address)) return;
  b_bus_write(snes, bAdr, value);
}

// One byte between the A bus and the B bus; shared by DMA and HDMA.
static inline void transfer_byte(Dma* dma, DmaRomWindow& rom, int channel, u8 bank, u16 address, u8 bAdr, bool fromB) {
  Snes* snes = dma->snes;
  if (!snes) return;
  if (!fromB) {
    transfer_a_to_b(dma, snes, rom, channel, bank, address, bAdr);
    return;
  }
  // With work RAM on the A bus its data port gives nothing: no chip drives
  // the B read, and work RAM takes what the bus still holds.
  u8 value = wram_port_idle(bAdr, bank, address) ? dma->openBus : snes_readBBus(snes, bAdr, dma->openBus);
  if (!dma_a_bus_blocked(bank, address)) snes_write(snes, (u32)bank << 16 | address, value);
  dma->openBus = value;
}

int dma_generalChannel(const Dma* dma) {
  for (int c = 0; c < 8; c++)
    if (dma->channels[c].dmaActive) return c;
  return -1;
}

// Moves the next byte of channel c; true when that ended its transfer.
static inline bool general_byte(Dma* dma, DmaRomWindow& rom, int c) {
  DmaChannel& ch = dma->channels[c];
  u8 b = (u8)(ch.bAdr + bAdrOffsets[ch.mode & 7][ch.offIndex & 3]);
  transfer_byte(dma, rom, c, ch.aBank, ch.aAdr, b, ch.fromB);
  ch.offIndex = (ch.offIndex + 1) & 3;
  if (!ch.fixed) ch.aAdr = (u16)(ch.decrement ? ch.aAdr - 1 : ch.aAdr + 1);
  ch.size--;
  if (ch.size != 0) return false;
  ch.offIndex = 0;
  ch.dmaActive = 0;
  return true;
}

bool dma_generalByte(Dma* dma, int c) {
  DmaRomWindow rom = {};
  g_ppu_wlog_src = 1;
  bool ended = general_byte(dma, rom, c);
  g_ppu_wlog_src = 0;
  return ended;
}

// A channel whose every byte goes from the A bus to a PPU register.
static bool reaches_ppu_only(const DmaChannel& ch) {
  if (ch.fromB) return false;
  const u8* offsets = bAdrOffsets[ch.mode & 7];
  for (int j = 0; j < 4; j++)
    if ((u8)(ch.bAdr + offsets[j]) >= 0x40) return false;
  return true;
}

// A channel some of whose bytes go to B-bus address `reg`.
static bool writes_b_address(const DmaChannel& ch, u8 reg) {
  const u8* offsets = bAdrOffsets[ch.mode & 7];
  for (int j = 0; j < 4; j++)
    if ((u8)(ch.bAdr + offsets[j]) == reg) return true;
  return false;
}

// Moves up to `count` bytes of channel c to the PPU, where the slot of a byte
// changes nothing it does there: the PPU takes them in runs (the A bus cannot
// reach the PPU, so a run's reads may come first). Returns the bytes moved.
static u32 general_run_to_ppu(Dma* dma, Snes* snes, int c, u32 count, u32 clocks) {
  DmaChannel& ch = dma->channels[c];
  Sdd1* sdd1 = sdd1_of(dma);
  // Work RAM and ROM are read straight unless the reads take the general way.
  const bool general = sdd1 || dma_debug_enabled();
  DmaRomWindow rom = {};
  const u8* offsets = bAdrOffsets[ch.mode & 7];
  const u8 bank = ch.aBank, bAdr = ch.bAdr;
  const int step = ch.fixed ? 0 : ch.decrement ? -1 : 1;
  const bool one_register = offsets[1] == 0 && offsets[2] == 0 && offsets[3] == 0;
  u8 regs[kPpuHdmaMaxBytes], values[kPpuHdmaMaxBytes];
  u32 moved = 0;
  bool ended = false;
  while (moved < count && !ended) {
    int n = 0;
    u16 address = ch.aAdr, size = ch.size;
    u8 index = ch.offIndex;
    // The whole piece at once where its bytes lie one after another in memory.
    u32 left = size ? size : 0x10000u;
    int piece = (int)std::min<u32>({(u32)kPpuHdmaMaxBytes, count - moved, left});
    if (const u8* p = general ? nullptr : direct_span(snes, rom, bank, address, step, piece)) {
      if (!one_register) {
        for (int i = 0; i < 4; i++) regs[i] = (u8)(bAdr + offsets[(index + i) & 3]);
        for (int i = 4; i < piece; i += 4) memcpy(regs + i, regs, 4);
      }
      if (step > 0) memcpy(values, p, (size_t)piece);
      else if (step < 0)
        for (int i = 0; i < piece; i++) values[i] = p[-i];
      else
        memset(values, *p, (size_t)piece);
      n = piece;
      moved += (u32)piece;
      dma->openBus = values[piece - 1];
      index = (u8)((index + piece) & 3);
      address = (u16)(address + step * piece);
      size = (u16)(size - piece);
      if ((u32)piece == left) {
        index = 0;
        ch.dmaActive = 0;
        ended = true;
      }
    }
    while (n < kPpuHdmaMaxBytes && moved < count && !ended) {
      u8 b = (u8)(bAdr + offsets[index & 3]);
      const u8* p = general ? nullptr : direct_source(snes, rom, bank, address);
      regs[n] = b;
      values[n++] = p ? (dma->openBus = *p) : a_to_b_value(dma, snes, sdd1, rom, c, bank, address, b);
      moved++;
      index = (index + 1) & 3;
      address = (u16)(address + step);
      if (--size == 0) {
        index = 0;
        ch.dmaActive = 0;
        ended = true;
        break;
      }
    }
    ch.aAdr = address;
    ch.size = size;
    ch.offIndex = index;
    dma->byteClocks = clocks + (moved - 1) * kDmaByteClocks;
    if (one_register) ppu_writeDmaRunTo(snes->ppu, bAdr, values, n);
    else ppu_writeDmaRun(snes->ppu, regs, values, n);
  }
  return moved;
}

u32 dma_generalRun(Dma* dma, int c, u32 count, u32 clocks) {
  DmaRomWindow rom = {};
  u32 moved = 0;
  g_ppu_wlog_src = 1;
  Snes* snes = dma->snes;
  bool runs = snes && reaches_ppu_only(dma->channels[c]);
  const bool writes_inidisp = runs && writes_b_address(dma->channels[c], 0x00);
  while (moved < count) {
    dma->byteClocks = clocks + moved * kDmaByteClocks;
    // Byte by byte until the PPU finds the rest of the run steady.
    if (runs && count - moved > 1) {
      PpuDmaRun run = ppu_dmaRun(snes->ppu, writes_inidisp);
      if (run == kPpuDmaRunSteady) {
        moved += general_run_to_ppu(dma, snes, c, count - moved, dma->byteClocks);
        break;
      }
      runs = run == kPpuDmaRunNotYet;
    }
    moved++;
    if (general_byte(dma, rom, c)) break;
  }
  g_ppu_wlog_src = 0;
  return moved;
}

void dma_doDma(Dma* dma) {
  if (dma->cycleCounter) {
    dma->cycleCounter = dma->cycleCounter >= 2 ? dma->cycleCounter - 2 : 0;
    return;
  }
  int c = dma_generalChannel(dma);
  if (c < 0) {
    dma->busy = 0;
    return;
  }
  if (dma->byteChannel != c) {
    dma->byteClocks += kDmaChannelClocks;  // each channel starts with its own set-up
    dma->byteChannel = (u8)c;
  }
  bool ended = dma_generalByte(dma, c);
  dma->byteClocks += kDmaByteClocks;
  dma->cycleCounter = ended ? 14 : dma->cycleCounter + 6;
}

u8 dma_cycle(Dma* dma) {
  if (!dma) return 0;
  u8 was = dma->busy;
  if (was) dma_doDma(dma);
  return was;
}

static u8 read_a(Dma* dma, u8 bank, u16 address) {
  if (!dma->snes) return 0;
  if (!dma_a_bus_blocked(bank, address)) dma->openBus = snes_read(dma->snes, (u32)bank << 16 | address);
  return dma->openBus;
}

// Master clocks the HDMA unit holds the bus: a pass (initialisation or a
// line) with any channel at work costs the unit's own overhead, each channel
// at work 8 (its line counter), each indirect address it loads 16 and each
// byte it moves 8.
constexpr u32 kHdmaOverheadClocks = 18;
constexpr u32 kHdmaChannelClocks = 8;
constexpr u32 kHdmaIndirectLoadClocks = 16;
constexpr u32 kHdmaByteClocks = 8;

// Whether a channel after c still has HDMA work in this pass: at the frame's
// initialisation every enabled channel has, on a line those not ended yet.
static bool later_channel_at_work(const Dma* dma, int c, bool init) {
  for (int k = c + 1; k < 8; k++) {
    const DmaChannel& ch = dma->channels[k];
    if (ch.hdmaActive && (init || !ch.terminated || (dma->hdmaPendingInit >> k & 1))) return true;
  }
  return false;
}

// Loads the next descriptor of channel c; returns the clocks of the indirect
// address read. An indirect channel reads its address even after a line
// count of 0 that ends it, but when no later channel has work in the pass
// it reads one byte only, which becomes the address's high byte (the low
// byte 0).
static u32 dma_hdmaLoadDescriptor(Dma* dma, DmaChannel& ch, int c, bool init) {
  u32 clocks = 0;
  ch.repCount = read_a(dma, ch.aBank, ch.tableAdr++);
  ch.terminated = ch.repCount == 0;
  if (ch.indirect) {
    if (ch.repCount || later_channel_at_work(dma, c, init)) {
      u8 lo = read_a(dma, ch.aBank, ch.tableAdr++);
      u8 hi = read_a(dma, ch.aBank, ch.tableAdr++);
      ch.size = (u16)(lo | hi << 8);
      clocks = kHdmaIndirectLoadClocks;
    } else {
      ch.size = (u16)(read_a(dma, ch.aBank, ch.tableAdr++) << 8);
      clocks = kHdmaIndirectLoadClocks / 2;
    }
  }
  ch.doTransfer = !ch.terminated;
  return clocks;
}

// HDMA taking a channel ends the general DMA running on it there.
static void hdma_takes_channel(DmaChannel& ch) {
  if (!ch.dmaActive) return;
  ch.dmaActive = 0;
  ch.offIndex = 0;
}

static u32 init_channel(Dma* dma, DmaChannel& ch, int c, bool init) {
  dma->hdmaPendingInit &= (u8)~(1 << c);
  hdma_takes_channel(ch);
  ch.tableAdr = ch.aAdr;
  u32 clocks = kHdmaChannelClocks + dma_hdmaLoadDescriptor(dma, ch, c, init);
  ch.offIndex = 0;
  return clocks;
}

u32 dma_initHdma(Dma* dma) {
  if (!dma) return 0;
  u32 clocks = 0;
  for (int c = 0; c < 8; c++) {
    DmaChannel& ch = dma->channels[c];
    ch.doTransfer = 0;
    ch.terminated = 0;
    if (ch.hdmaActive) clocks += init_channel(dma, ch, c, true);
  }
  return clocks ? kHdmaOverheadClocks + clocks : 0;
}

// The bytes of an HDMA line bound for the PPU, which it takes in one go (the
// A bus cannot reach the PPU, so the reads of the line may come first), and
// what the line's reads share: whether they take the general way (an S-DD1
// on the board, the diagnostics on) and the S-DD1.
struct HdmaLine {
  bool ready = false;
  bool general = false;
  Sdd1* sdd1 = nullptr;
  int count = 0;
  u8 regs[kPpuHdmaMaxBytes];
  u8 values[kPpuHdmaMaxBytes];
};

// Keeps the unit's ROM window only while the cartridge is as it was found.
static void hdma_check_rom_window(Dma* dma, const Cart* cart) {
  bool sram = cart && cart->sram;
  if (dma->hdmaRomCart == cart && cart && dma->hdmaRomImage == cart->rom && dma->hdmaRomSize == cart->romSize &&
      dma->hdmaRomKind == cart->kind && dma->hdmaRomSram == sram)
    return;
  for (DmaRomWindow& rom : dma->hdmaRom) rom = {};
  dma->hdmaRomCart = cart;
  dma->hdmaRomImage = cart ? cart->rom : nullptr;
  dma->hdmaRomSize = cart ? cart->romSize : 0;
  dma->hdmaRomKind = cart ? cart->kind : 0;
  dma->hdmaRomSram = sram;
}

static void hdma_line_begin(Dma* dma, Snes* snes, HdmaLine& line) {
  line.ready = true;
  line.sdd1 = sdd1_of(dma);
  line.general = line.sdd1 || dma_debug_enabled();
  hdma_check_rom_window(dma, snes->cart);
}

// Hands the PPU the bytes the line holds for it.
static void hdma_flush(Dma* dma, HdmaLine& line) {
  if (!line.count) return;
  g_ppu_wlog_src = kPpuWlogHdma;
  ppu_writeHdma(dma->snes->ppu, line.regs, line.values, line.count);
  g_ppu_wlog_src = kPpuWlogCpu;
  line.count = 0;
}

// The line's bytes of one channel one by one, from the A bus to the B bus;
// returns their clocks.
[[gnu::noinline]] static u32 hdma_transfer_bytes(Dma* dma, DmaChannel& ch, int c, HdmaLine& line) {
  u8 mode = ch.mode & 7;
  u8 length = transferLength[mode];
  // Nothing a byte reaches on the B bus changes the channel's registers.
  u8 bank = ch.indirect ? ch.indBank : ch.aBank;
  u16& address = ch.indirect ? ch.size : ch.tableAdr;
  Snes* snes = dma->snes;
  if (!snes) {
    address = (u16)(address + length);
    g_ppu_wlog_src = kPpuWlogCpu;
    return kHdmaByteClocks * length;
  }
  if (!line.ready) hdma_line_begin(dma, snes, line);
  const u8* offsets = bAdrOffsets[mode];
  u8 bAdr = ch.bAdr;
  DmaRomWindow& window = dma->hdmaRom[c];
  DmaRomWindow rom = window;
  for (int j = 0; j < length; j++) {
    u8 b = (u8)(bAdr + offsets[j]);
    u16 at = address++;
    // Work RAM and the ROM window are read straight, the rest the general way.
    const u8* p = line.general ? nullptr : direct_source(snes, rom, bank, at);
    u8 value;
    if (p) {
      value = dma->openBus = *p;
    } else {
      value = a_to_b_value(dma, snes, line.sdd1, window, c, bank, at, b);
      rom = window;
    }
    if (b < 0x40) {
      int n = line.count++;
      line.regs[n] = b;
      line.values[n] = value;
    } else {
      // The rest of the B bus takes its byte in turn.
      hdma_flush(dma, line);
      if (wram_port_idle(b, bank, at)) continue;
      g_ppu_wlog_src = kPpuWlogHdma;
      snes_writeBBus(snes, b, value);
      g_ppu_wlog_src = kPpuWlogCpu;
    }
  }
  return kHdmaByteClocks * length;
}

// The line's bytes of a channel whose direction is from the B bus to the A
// bus, one by one in their turn after the bytes the line holds for the PPU:
// a B-bus read the channel makes (a PPU port, the counter latch) sees them.
// `slot`: master clocks from the line's HDMA point to the channel's first byte.
[[gnu::noinline, gnu::cold]] static u32 hdma_transfer_from_b(Dma* dma, DmaChannel& ch, HdmaLine& line, u32 slot) {
  const u8 mode = ch.mode & 7;
  const u8 length = transferLength[mode];
  const u8 bank = ch.indirect ? ch.indBank : ch.aBank;
  u16& address = ch.indirect ? ch.size : ch.tableAdr;
  Snes* snes = dma->snes;
  hdma_flush(dma, line);
  const u8* offsets = bAdrOffsets[mode];
  g_ppu_wlog_src = kPpuWlogHdma;
  for (int j = 0; j < length; j++) {
    u8 b = (u8)(ch.bAdr + offsets[j]);
    u16 at = address++;
    dma->hdmaByteClocks = slot + j * kHdmaByteClocks;
    dma->hdmaReading = 1;
    u8 value = wram_port_idle(b, bank, at) ? dma->openBus : snes_readBBus(snes, b, dma->openBus);
    dma->hdmaReading = 0;
    if (!dma_a_bus_blocked(bank, at)) snes_write(snes, (u32)bank << 16 | at, value);
    dma->openBus = value;
  }
  g_ppu_wlog_src = kPpuWlogCpu;
  return kHdmaByteClocks * length;
}

// The line's bytes of one channel; returns their clocks. `slot` is the
// master clocks from the line's HDMA point to the channel's first byte. A
// unit bound for the PPU whose bytes all lie in work RAM or the channel's
// ROM window is moved in one go.
[[gnu::noinline]] static u32 hdma_transfer(Dma* dma, DmaChannel& ch, int c, HdmaLine& line, u32 slot) {
  hdma_takes_channel(ch);
  Snes* snes = dma->snes;
  if (!snes) return hdma_transfer_bytes(dma, ch, c, line);
  if (ch.fromB) [[unlikely]]
    return hdma_transfer_from_b(dma, ch, line, slot);
  if (!line.ready) hdma_line_begin(dma, snes, line);
  if (line.general || ch.bAdr + 3 >= 0x40) return hdma_transfer_bytes(dma, ch, c, line);
  const u8 mode = ch.mode & 7;
  const int length = transferLength[mode];
  const u8 bank = ch.indirect ? ch.indBank : ch.aBank;
  u16& address = ch.indirect ? ch.size : ch.tableAdr;
  if (address + length > 0x10000) return hdma_transfer_bytes(dma, ch, c, line);
  const DmaRomWindow& rom = dma->hdmaRom[c];
  const u32 first = (u32)bank << 16 | address;
  const u8* p;
  if (first - rom.first < rom.end - rom.first && first + length - rom.first <= rom.end - rom.first)
    p = rom.p + (first - rom.first);
  else if ((bank & 0xFE) == 0x7E) p = &snes->ram[first & 0x1FFFF];
  else if ((bank & 0x40) == 0 && address + length <= 0x2000) p = &snes->ram[address];
  else return hdma_transfer_bytes(dma, ch, c, line);
  const u8* offsets = bAdrOffsets[mode];
  const u8 bAdr = ch.bAdr;
  u8* regs = line.regs + line.count;
  u8* values = line.values + line.count;
  for (int j = 0; j < length; j++) {
    regs[j] = (u8)(bAdr + offsets[j]);
    values[j] = p[j];
  }
  line.count += length;
  dma->openBus = p[length - 1];
  address = (u16)(address + length);
  return kHdmaByteClocks * length;
}

u32 dma_doHdma(Dma* dma) {
  if (!dma) return 0;
  u8 active = 0;
  for (const DmaChannel& ch : dma->channels) active |= ch.hdmaActive;
  if (!active) return 0;  // a line without HDMA takes no time
  u32 clocks = 0;
  HdmaLine line;
  for (int c = 0; c < 8; c++) {
    DmaChannel& ch = dma->channels[c];
    if (!ch.hdmaActive) continue;
    if (dma->hdmaPendingInit & (1 << c)) {
      // Marked by an execution record of an earlier build: this line only
      // loads the first descriptor.
      clocks += init_channel(dma, ch, c, false);
      continue;
    }
    if (ch.terminated) continue;
    clocks += kHdmaChannelClocks;
    if (ch.doTransfer) clocks += hdma_transfer(dma, ch, c, line, kHdmaOverheadClocks + clocks);
    ch.repCount--;
    ch.doTransfer = (ch.repCount >> 7) & 1;
    if ((ch.repCount & 0x7F) == 0) clocks += dma_hdmaLoadDescriptor(dma, ch, c, false);
  }
  hdma_flush(dma, line);
  return clocks ? kHdmaOverheadClocks + clocks : 0;
}

void dma_primeHdmaFirstLine(Dma* dma) {
  if (!dma) return;
  for (int c = 0; c < 8; c++) {
    DmaChannel& ch = dma->channels[c];
    // A channel that writes the A bus has nothing to show on the picture.
    if (!ch.hdmaActive || ch.terminated || !ch.doTransfer || ch.fromB) continue;
    DmaChannel saved = ch;
    HdmaLine line;
    hdma_transfer(dma, ch, c, line, 0);
    hdma_flush(dma, line);
    ch = saved;
  }
}

u32 dma_hdmaBusAddress(const Dma* dma) {
  if (!dma) return 0;
  for (const DmaChannel& ch : dma->channels) {
    if (!ch.hdmaActive || ch.terminated) continue;
    return ch.indirect ? (u32)ch.indBank << 16 | ch.size : (u32)ch.aBank << 16 | ch.tableAdr;
  }
  return 0;
}

u64 dma_hdmaMasterEstimate(const Dma* dma) {
  if (!dma) return 0;
  u64 per_line = 0;
  bool any = false;
  for (const DmaChannel& ch : dma->channels) {
    if (!ch.hdmaActive) continue;
    any = true;
    per_line += kHdmaChannelClocks + kHdmaByteClocks * bytesPerUnit[ch.mode & 7] + (ch.indirect ? kHdmaIndirectLoadClocks : 0);
  }
  return any ? 224 * per_line + 4160 : 0;
}

u8 dma_hdma_pending_init_get(const Dma* dma) { return dma ? dma->hdmaPendingInit : 0; }

void dma_hdma_pending_init_set(Dma* dma, u8 mask) {
  if (dma) dma->hdmaPendingInit = mask;
}

bool dma_sanitize(Dma* dma) {
  if (!dma) return true;
  bool in_range = dma->busy <= 1;
  for (DmaChannel& ch : dma->channels) {
    if (ch.mode > 7 || ch.offIndex > 3) in_range = false;
    ch.mode &= 7;
    ch.offIndex &= 3;
    ch.fixed = ch.fixed ? 1 : 0;
    ch.decrement = ch.decrement ? 1 : 0;
    ch.indirect = ch.indirect ? 1 : 0;
    ch.fromB = ch.fromB ? 1 : 0;
    ch.spareBit = ch.spareBit ? 1 : 0;
    ch.dmaActive = ch.dmaActive ? 1 : 0;
    ch.hdmaActive = ch.hdmaActive ? 1 : 0;
    ch.doTransfer = ch.doTransfer ? 1 : 0;
    ch.terminated = ch.terminated ? 1 : 0;
  }
  dma->busy = dma->busy ? 1 : 0;
  return in_range;
}

static bool legacy_block_follows(SaveLoadInfo* stream) {
  if (!stream->peek) return false;
  u8 probe[8];
  if (!stream->peek(stream, kDmaLegacyStateBlockSize, probe, sizeof(probe))) return false;
  static const u8 kPpuHeader[8] = {'P', 'P', 'U', '0', 0x20, 0x04, 0x01, 0x00};  // "PPU0", u32 66656
  return memcmp(probe, kPpuHeader, sizeof(probe)) == 0;
}

void dma_saveload(Dma* dma, SaveLoadInfo* stream) {
  if (!dma || !stream) return;
  bool legacy = legacy_block_follows(stream);
  u8 block[kDmaStateBlockSize];
  memset(block, 0, sizeof(block));
  memcpy(block, dma->channels, sizeof(dma->channels));
  size_t counter_at = legacy ? 208 : 210;
  size_t busy_at = legacy ? 212 : 214;
  memcpy(block + counter_at, &dma->cycleCounter, 4);
  block[busy_at] = dma->busy;
  saveload_bytes(stream, block, legacy ? kDmaLegacyStateBlockSize : kDmaStateBlockSize);
  memcpy(dma->channels, block, sizeof(dma->channels));
  memcpy(&dma->cycleCounter, block + counter_at, 4);
  dma->busy = block[busy_at];
  // A damaged stream must not be able to index the mode tables out of range.
  if (!dma_sanitize(dma) && g_snes_core_hooks.state_stream_fail) g_snes_core_hooks.state_stream_fail(stream);
}
