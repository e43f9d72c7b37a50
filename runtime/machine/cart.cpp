// Cartridge record, coprocessor ownership and the per-board address decode.
#include "runtime/machine/cart.h"

#include <cstdlib>
#include <cstring>

#include "runtime/machine/cx4/cx4.h"
#include "runtime/machine/dsp1/dsp1.h"
#include "runtime/machine/msu1/msu1.h"
#include "runtime/machine/sa1/sa1.h"
#include "runtime/machine/sdd1/sdd1.h"
#include "runtime/machine/snes.h"
#include "runtime/machine/superfx/superfx.h"

// Runs over all five chips whatever the board kind, so it passes null for each chip the board
// lacks. The pointers are cleared afterwards because the other functions here decide by a null
// test which chip to reset, sync or save, and cart_load fills in just the one its board needs.
static void destroy_coprocessors(Cart* cart) {
  superfx_destroy(cart->superfx);
  cx4_destroy(cart->cx4);
  dsp1_destroy(cart->dsp1);
  sa1_destroy(cart->sa1);
  sdd1_destroy(cart->sdd1);
  cart->superfx = nullptr;
  cart->cx4 = nullptr;
  cart->dsp1 = nullptr;
  cart->sa1 = nullptr;
  cart->sdd1 = nullptr;
}

// The zeroed allocation is what makes a fresh record valid: kind is kCartNone, and ROM, RAM and
// chip pointers are null until cart_load.
Cart* cart_init(Snes* snes) {
  Cart* cart = static_cast<Cart*>(calloc(1, sizeof(Cart)));
  if (!cart) return nullptr;
  cart->snes = snes;
  // Keeps a pointer into the Snes rather than a copy of the time, so each chip access reads the
  // clock as it stands at that moment.
  cart->masterClockSource = snes ? &snes->masterClock : nullptr;
  return cart;
}

void cart_free(Cart* cart) {
  if (!cart) return;
  destroy_coprocessors(cart);
  free(cart->rom);
  free(cart->sram);
  free(cart);
}

// Replaces whatever was loaded before. The chips go first, since they were created with the old
// ROM and RAM pointers, then the buffers, and the new chip comes last because it is given the new
// buffers.
void cart_load(Cart* cart, int kind, const u8* rom, int romSize, int sramSize) {
  if (!cart) return;
  destroy_coprocessors(cart);
  cart->kind = (u8)kind;
  free(cart->rom);
  free(cart->sram);
  cart->rom = nullptr;
  cart->sram = nullptr;
  cart->romSize = cart->romSizeUnpadded = 0;
  cart->sramSize = 0;
  // The image is copied, so the caller keeps ownership of its own buffer; snes_loadRom frees it
  // right after this call. If the allocation fails, rom stays null and romSize 0, which the decode
  // treats as no ROM.
  if (rom && romSize > 0) {
    cart->rom = static_cast<u8*>(malloc((size_t)romSize));
    if (cart->rom) {
      memcpy(cart->rom, rom, (size_t)romSize);
      // Both sizes start equal. snes_loadRom then sets romSizeUnpadded to the image length before
      // mirroring.
      cart->romSize = cart->romSizeUnpadded = (u32)romSize;
    }
  }
  if (sramSize > 0) {
    // Battery RAM starts as zeros. On failure sram stays null and the board is decoded as one
    // without RAM.
    cart->sram = static_cast<u8*>(calloc(1, (size_t)sramSize));
    if (cart->sram) cart->sramSize = (u32)sramSize;
  }
  switch (cart->kind) {
    case kCartCx4:
      cart->cx4 = cx4_create(cart->rom, cart->romSize, cart->sram, cart->sramSize);
      cx4_load_firmware(cart->cx4, nullptr);
      break;
    case kCartSuperFx:
      cart->superfx = superfx_create(cart->rom, cart->romSize, cart->sram, cart->sramSize);
      break;
    case kCartDsp1LoRom:
    case kCartDsp1HiRom:
      cart->dsp1 = dsp1_create();
      dsp1_load_firmware(cart->dsp1, nullptr);
      break;
    case kCartSa1:
      cart->sa1 = sa1_create(cart->rom, cart->romSize, cart->sram, cart->sramSize);
      break;
    case kCartSdd1:
      cart->sdd1 = sdd1_create(cart->rom, cart->romSize);
      break;
    default:
      break;
  }
}

// Resets the chip alone; ROM, battery RAM and the noted CPU bus address keep their contents.
void cart_reset(Cart* cart) {
  if (!cart) return;
  if (cart->superfx) superfx_reset(cart->superfx);
  if (cart->cx4) cx4_reset(cart->cx4);
  if (cart->dsp1) dsp1_reset(cart->dsp1);
  if (cart->sa1) sa1_reset(cart->sa1);
  if (cart->sdd1) sdd1_reset(cart->sdd1);
}

// The order of the calls is the layout of the state stream, and the version tests decide which
// blocks a stream holds. Moving a call, or adding one without a version test, makes existing
// streams read back wrongly.
void cart_saveload(Cart* cart, SaveLoadInfo* stream) {
  if (!cart || !stream) return;
  const u32 v = snes_saveload_get_version();
  if (cart->sram && cart->sramSize) saveload_bytes(stream, cart->sram, cart->sramSize);
  if (cart->superfx && v >= 9) {
    superfx_saveload(cart->superfx, stream);
    if (v >= 12) superfx_saveload_jobs(cart->superfx, stream);
  }
  if (cart->cx4) cx4_saveload(cart->cx4, stream);
  if (cart->dsp1) {
    dsp1_saveload(cart->dsp1, stream);
    if (v >= 12) dsp1_saveload_clock(cart->dsp1, stream);
  }
  if (cart->sdd1) {
    sdd1_saveload(cart->sdd1, stream);
    if (v >= 12) sdd1_saveload_streams(cart->sdd1, stream);
  }
  // Tests the kind and not the chip pointer, so the bus address has its place in the stream even
  // if the chip could not be created.
  if (cart->kind == kCartSa1) {
    saveload_bytes(stream, &cart->cpuBusAddress, sizeof(cart->cpuBusAddress));
    if (cart->sa1) {
      sa1_saveload(cart->sa1, stream);
      if (v >= 12) sa1_saveload_bus(cart->sa1, stream);
    }
  }
  // The MSU-1 is not on the board, but a game drives it like a chip of its own.
  if (v >= 12) msu1_saveload(stream);
}

// Brings the board's chip up to the given absolute master clock time; boards without a chip pass
// through with nothing done.
void cart_sync_coprocessors(Cart* cart, u64 masterClock) {
  if (!cart) return;
  if (cart->superfx) superfx_sync(cart->superfx, masterClock);
  if (cart->cx4) cx4_sync(cart->cx4, masterClock);
  if (cart->dsp1) dsp1_sync(cart->dsp1, masterClock);
  if (cart->sdd1) sdd1_sync(cart->sdd1, masterClock);
  if (cart->kind == kCartSa1 && cart->sa1) {
    // The SA-1 must know which address the S-CPU last put on the bus before it catches up, so this
    // comes ahead of the sync.
    sa1_set_cpu_bus_address(cart->sa1, cart->cpuBusAddress);
    sa1_sync(cart->sa1, masterClock);
  }
}

void cart_note_dma_bus(Cart* cart, u64 from, u64 until, u32 address) {
  if (cart && cart->kind == kCartSa1) sa1_note_dma_bus(cart->sa1, from, until, address);
}

// The pointer is read again on each synced access, so its target must outlive the cartridge or be
// replaced. With null, those accesses sync to time 0.
void cart_set_master_clock_source(Cart* cart, u64* source) {
  if (cart) cart->masterClockSource = source;
}

// ---------------------------------------------------------------------------
// Address decode

static bool low_bank(u8 bank) { return (bank & 0x40) == 0; }
static bool in_window(u16 address) { return address >= 0x6000 && address < 0x8000; }
// The lower halves of banks $70-$7D and $F0-$FF. Banks $7E and $7F are left out because they are
// the console's work RAM.
static bool lorom_sram_area(u8 bank, u16 address) {
  return address < 0x8000 && ((bank >= 0x70 && bank <= 0x7D) || bank >= 0xF0);
}
// DSP-1 boards: the chip answers in the window of the first quarter of each
// half of the map, their battery RAM in the second.
static bool dsp1_port_window(u8 bank, u16 address) { return (bank & 0x60) == 0x00 && in_window(address); }
// Bit 7 of the bank is ignored, so this matches banks $20-$3F and $A0-$BF.
static bool dsp1_sram_window(u8 bank, u16 address) { return (bank & 0x60) == 0x20 && in_window(address); }

// Each bank holds 32 KB, and bit 15 of the address is dropped: $81:9234 gives $8000 + $1234 =
// $9234, and $C0:0000 reads the same byte as $C0:8000.
static u32 lorom_offset(u8 bank, u16 address) { return (u32)(bank & 0x7F) << 15 | (address & 0x7FFF); }
// Each bank holds 64 KB, so $C1:2345 gives $012345.
static u32 hirom_offset(u8 bank, u16 address) { return (u32)(bank & 0x3F) << 16 | address; }
// The mask wraps only if sramSize is a nonzero power of two. The address must be below $8000, as
// lorom_sram_area ensures, or it would run into the bank bits. With 8 KB of RAM, $71:0010 gives
// $8010, masked to $0010.
static u32 lorom_sram_offset(const Cart* cart, u8 bank, u16 address) {
  return ((u32)(bank & 0x0F) << 15 | address) & (cart->sramSize - 1);
}
// Each bank adds 8 KB, wrapped by the same power-of-two mask. With 32 KB of RAM, $21:6005 gives
// $42005, masked to $2005.
static u32 hirom_sram_offset(const Cart* cart, u8 bank, u16 address) {
  return ((u32)(bank & 0x3F) << 13 | (address & 0x1FFF)) & (cart->sramSize - 1);
}

// Offsets past the end repeat the ROM: with 512 KB, $81234 reads $1234. romSize must not be 0,
// which rom_ptr_decode checks first.
static u8* rom_at(Cart* cart, u32 offset) { return &cart->rom[offset % cart->romSize]; }

// Full decode of one address. Null means the bus finds no directly readable ROM there; SuperFX
// boards get null throughout, as cart_read goes through the chip for them.
static u8* rom_ptr_decode(Cart* cart, u8 bank, u16 address) {
  if (!cart || !cart->rom || cart->romSize == 0 || bank == 0x7E || bank == 0x7F) return nullptr;
  bool has_sram = cart->sram != nullptr;
  switch (cart->kind) {
    case kCartLoRom:
      // Battery RAM is tested before ROM, since these banks have bit 6 set and would pass the next
      // test. Without RAM, the same area shows ROM.
      if (has_sram && lorom_sram_area(bank, address)) return nullptr;
      if (low_bank(bank) && address < 0x8000) return nullptr;
      return rom_at(cart, lorom_offset(bank, address));
    case kCartCx4:
      if (low_bank(bank) && address < 0x8000) return nullptr;
      return rom_at(cart, lorom_offset(bank, address));
    case kCartDsp1LoRom:
      if (dsp1_port_window(bank, address) || (has_sram && dsp1_sram_window(bank, address))) return nullptr;
      // The board reads battery RAM here (see cart_read), so no ROM pointer.
      if (has_sram && lorom_sram_area(bank, address)) return nullptr;
      if (low_bank(bank) && address < 0x8000) return nullptr;
      return rom_at(cart, lorom_offset(bank, address));
    case kCartDsp1HiRom:
      if (dsp1_port_window(bank, address) || (has_sram && dsp1_sram_window(bank, address))) return nullptr;
      [[fallthrough]];
    case kCartHiRom:
      // Banks with bit 6 set show ROM over all 64 KB, the others only in their upper half.
      if (address >= 0x8000 || !low_bank(bank)) return rom_at(cart, hirom_offset(bank, address));
      return nullptr;
    case kCartSa1:
      return sa1_cpu_memory_ptr(cart->sa1, bank, address);
    case kCartSdd1: {
      if (low_bank(bank) && address >= 0x4800 && address <= 0x4807) return nullptr;
      // The chip maps the upper banks itself; $FFFFFFFF from either of its look-ups means it gives
      // no ROM offset for the address.
      if (bank >= 0xC0) {
        u32 off = sdd1_mmc_offset(cart->sdd1, (u32)bank << 16 | address);
        return off == 0xFFFFFFFFu ? nullptr : rom_at(cart, off);
      }
      // The chip's own window takes precedence; addresses outside it fall back to the plain LoROM
      // layout.
      u32 off = sdd1_lorom_window_offset(cart->sdd1, bank, address);
      if (off != 0xFFFFFFFFu) return rom_at(cart, off);
      if (low_bank(bank) && address < 0x8000) return nullptr;
      return rom_at(cart, lorom_offset(bank, address));
    }
    default:
      return nullptr;
  }
}

// ROM pointer look-up by 8 KB page. On the boards with a fixed map every
// window edge lies on an 8 KB boundary, so inside one page the decode above is
// either no pointer or consecutive ROM bytes; with a ROM size that is a
// multiple of 8 KB the wrap-around keeps a page in one piece as well. The
// pages depend only on the board kind, the ROM size and whether the board has
// battery RAM, and are decoded once for that combination.
enum : u32 { kRomPageShift = 13, kRomPageSize = 1u << kRomPageShift, kRomPages = 256u << (16 - kRomPageShift) };
// Cannot clash with a real offset, because ROM sizes come from a positive int.
static const u32 kNoRomPage = 0xFFFFFFFFu;
// Holds offsets and not pointers, so the map stays valid when another ROM of the same kind, size
// and RAM presence is loaded at a different place in memory.
struct RomPageMap {
  u32 romSize;  // not a multiple of the page size until a map is built
  u8 kind;
  bool hasSram;
  u32 offset[kRomPages];  // ROM offset of the page's first byte, or kNoRomPage
};
// One map serves the whole program. Carts that differ in kind, size or RAM presence would rebuild
// it each time they take turns.
static RomPageMap s_rom_pages = {1, 0, false, {}};

// The SA-1 and S-DD1 are left out because their decode asks the chip, so a map built once could
// not stand for it.
static bool fixed_map(u8 kind) {
  return kind == kCartLoRom || kind == kCartHiRom || kind == kCartCx4 || kind == kCartDsp1LoRom ||
         kind == kCartDsp1HiRom;
}

// Builds the page map for the cartridge when its board allows one, else decodes
// the address directly.
[[gnu::noinline]] static u8* rom_ptr_slow(Cart* cart, u8 bank, u16 address) {
  if (cart && cart->rom && fixed_map(cart->kind) && cart->romSize != 0 && cart->romSize % kRomPageSize == 0) {
    RomPageMap* m = &s_rom_pages;
    for (u32 page = 0; page < kRomPages; page++) {
      // The page number is split back into bank and address; the cast to 16 bits drops the bank
      // part. Page 12 becomes bank 1 and $18000, cut to $8000.
      u8* p = rom_ptr_decode(cart, (u8)(page >> (16 - kRomPageShift)), (u16)(page << kRomPageShift));
      m->offset[page] = p ? (u32)(p - cart->rom) : kNoRomPage;
    }
    m->kind = cart->kind;
    m->hasSram = cart->sram != nullptr;
    m->romSize = cart->romSize;
  }
  // Decodes directly even when the map was just built; later calls with the same key use the map.
  return rom_ptr_decode(cart, bank, address);
}

u8* cart_getRomPtr(Cart* cart, u8 bank, u16 address) {
  const RomPageMap* m = &s_rom_pages;
  // All three key fields must match, or the offsets belong to another layout. The map is never
  // marked stale by cart_load; this comparison alone detects a change.
  if (cart && cart->romSize == m->romSize && cart->kind == m->kind && (cart->sram != nullptr) == m->hasSram &&
      cart->rom) {
    // For $81:9234 the index is $408 + 4 = $40C. On a LoROM board of at least 64 KB that page
    // starts at $8000, and the low 13 bits add $1234, giving $9234.
    u32 off = m->offset[(u32)bank << (16 - kRomPageShift) | address >> kRomPageShift];
    return off == kNoRomPage ? nullptr : cart->rom + off + (address & (kRomPageSize - 1));
  }
  return rom_ptr_slow(cart, bank, address);
}

// The run stops at the next 8 KB page edge, so a caller with more to read must ask again: $9F00
// gives a count of $100. When null is returned, *count is left unset.
const u8* cart_plainRomRun(Cart* cart, u8 bank, u16 address, u32* count) {
  if (!cart || (cart->kind != kCartLoRom && cart->kind != kCartHiRom)) return nullptr;
  // These boards put no ROM in banks $7E/$7F or below $8000 of the system
  // banks, and none where they read battery RAM: a pointer is what the bus reads.
  const u8* p = cart_getRomPtr(cart, bank, address);
  if (!p) return nullptr;
  // Within a page the bytes are consecutive when the ROM is whole pages.
  *count = cart->romSize % kRomPageSize == 0 ? kRomPageSize - (address & (kRomPageSize - 1)) : 1;
  return p;
}

// Addresses without ROM read as 0.
static u8 rom_byte(Cart* cart, u8 bank, u16 address) {
  u8* p = cart_getRomPtr(cart, bank, address);
  return p ? *p : 0;
}

static bool needs_sync(const Cart* cart) {
  return cart->kind != kCartLoRom && cart->kind != kCartHiRom && cart->kind != kCartSuperFx;
}

// Runs the chip up to the present before the S-CPU reads or changes its state, so that the access
// falls at the right point in the chip's own work.
static void sync_for_access(Cart* cart) {
  if (needs_sync(cart)) cart_sync_coprocessors(cart, cart->masterClockSource ? *cart->masterClockSource : 0);
}

// Boards that need no sync are answered in the first switch and return there; the rest are synced
// once and decoded in the second. Within a board the order of the tests matters, as chip registers
// and RAM overlie the ROM.
u8 cart_read(Cart* cart, u8 bank, u16 address) {
  if (!cart) return 0;
  switch (cart->kind) {
    case kCartLoRom:
      if (cart->sram && lorom_sram_area(bank, address)) return cart->sram[lorom_sram_offset(cart, bank, address)];
      return rom_byte(cart, bank, address);
    case kCartHiRom:
      if (cart->sram && low_bank(bank) && in_window(address))
        return cart->sram[hirom_sram_offset(cart, bank, address)];
      return rom_byte(cart, bank, address);
    case kCartSuperFx: {
      SuperFx* gsu = cart->superfx;
      if (low_bank(bank) && address >= 0x3000 && address < 0x3300) return superfx_cpu_read_io(gsu, address);
      // Two 64 KB banks of RAM: bit 0 of the bank becomes bit 16 of the offset, so $71:0000 is
      // $10000.
      if (bank == 0x70 || bank == 0x71) return superfx_cpu_read_ram(gsu, (u32)(bank & 1) << 16 | address, 0);
      // The window shows the first 8 KB of the same RAM in each low bank.
      if (low_bank(bank) && in_window(address)) return superfx_cpu_read_ram(gsu, address & 0x1FFF, 0);
      // Dropping bit 7 folds $C0 and up onto $40 and up: $41:1234 and $C1:1234 both give $11234.
      if (bank & 0x40) return superfx_cpu_read_rom(gsu, ((u32)((bank & 0x7F) - 0x40) << 16) + address);
      if (address >= 0x8000) return superfx_cpu_read_rom(gsu, lorom_offset(bank, address));
      return 0;
    }
    default:
      break;
  }
  // Relies on the coprocessor kinds being numbered without gaps from kCartCx4 to kCartSdd1; a new
  // kind outside that range would read 0 here and lose its writes in cart_write.
  if (cart->kind < kCartCx4 || cart->kind > kCartSdd1) return 0;
  sync_for_access(cart);
  switch (cart->kind) {
    case kCartCx4:
      if (low_bank(bank) && in_window(address)) return cx4_read(cart->cx4, (u32)bank << 16 | address);
      // While the chip owns the bus, it supplies the top of bank $00 and $80, where the S-CPU
      // fetches its vectors, in place of the ROM.
      if ((bank == 0x00 || bank == 0x80) && address >= 0xFFC0 && cx4_owns_bus(cart->cx4))
        return cx4_read_vector_override(cart->cx4, (u32)bank << 16 | address);
      if (cart->sram && lorom_sram_area(bank, address)) return cart->sram[lorom_sram_offset(cart, bank, address)];
      return rom_byte(cart, bank, address);
    case kCartDsp1LoRom:
    case kCartDsp1HiRom:
      // Address bit 12 picks the port: $6000-$6FFF gives 0, $7000-$7FFF gives 1.
      if (dsp1_port_window(bank, address)) return cart->dsp1 ? dsp1_read(cart->dsp1, (address >> 12) & 1) : 0;
      // The bank takes no part in the offset, so each bank of the window shows the same RAM, at
      // most 8 KB. With 2 KB, $6800 wraps to 0.
      if (cart->sram && dsp1_sram_window(bank, address))
        return cart->sram[address & 0x1FFF & (cart->sramSize - 1)];
      if (cart->kind == kCartDsp1LoRom && cart->sram && lorom_sram_area(bank, address))
        return cart->sram[lorom_sram_offset(cart, bank, address)];
      return rom_byte(cart, bank, address);
    case kCartSa1:
      return sa1_cpu_read(cart->sa1, bank, address, 0xFF);
    case kCartSdd1: {
      if (low_bank(bank) && address >= 0x4800 && address <= 0x4807)
        return cart->sdd1 ? sdd1_read(cart->sdd1, address) : 0;
      if (bank >= 0xC0) {
        u32 adr24 = (u32)bank << 16 | address;
        u8 byte;
        // The chip is asked first and returns true when it supplied the byte; otherwise the byte
        // comes through its bank mapping.
        if (address >= 0x8000 && sdd1_cpu_read(cart->sdd1, adr24, &byte)) return byte;
        return sdd1_mmc_read(cart->sdd1, adr24);
      }
      if (cart->sram && lorom_sram_area(bank, address)) return cart->sram[lorom_sram_offset(cart, bank, address)];
      return rom_byte(cart, bank, address);
    }
    default:
      return 0;
  }
}

// Follows the same decode as cart_read. Writes that hit neither a chip nor battery RAM are
// dropped, so ROM stays unchanged.
void cart_write(Cart* cart, u8 bank, u16 address, u8 value) {
  if (!cart) return;
  switch (cart->kind) {
    case kCartLoRom:
      if (cart->sram && lorom_sram_area(bank, address)) cart->sram[lorom_sram_offset(cart, bank, address)] = value;
      return;
    case kCartHiRom:
      if (cart->sram && low_bank(bank) && in_window(address))
        cart->sram[hirom_sram_offset(cart, bank, address)] = value;
      return;
    case kCartSuperFx: {
      SuperFx* gsu = cart->superfx;
      if (low_bank(bank) && address >= 0x3000 && address < 0x3300) superfx_cpu_write_io(gsu, address, value);
      else if (bank == 0x70 || bank == 0x71) superfx_cpu_write_ram(gsu, (u32)(bank & 1) << 16 | address, value);
      else if (low_bank(bank) && in_window(address)) superfx_cpu_write_ram(gsu, address & 0x1FFF, value);
      return;
    }
    default:
      break;
  }
  if (cart->kind < kCartCx4 || cart->kind > kCartSdd1) return;
  // The chip must finish the time before this write with its old state, then see the new value.
  sync_for_access(cart);
  switch (cart->kind) {
    case kCartCx4:
      if (low_bank(bank) && in_window(address)) cx4_write(cart->cx4, (u32)bank << 16 | address, value);
      else if (cart->sram && lorom_sram_area(bank, address))
        cart->sram[lorom_sram_offset(cart, bank, address)] = value;
      return;
    case kCartDsp1LoRom:
    case kCartDsp1HiRom:
      if (dsp1_port_window(bank, address)) {
        if (cart->dsp1) dsp1_write(cart->dsp1, (address >> 12) & 1, value);
      } else if (cart->sram && dsp1_sram_window(bank, address)) {
        cart->sram[address & 0x1FFF & (cart->sramSize - 1)] = value;
      } else if (cart->kind == kCartDsp1LoRom && cart->sram && lorom_sram_area(bank, address)) {
        cart->sram[lorom_sram_offset(cart, bank, address)] = value;
      }
      return;
    case kCartSa1:
      sa1_cpu_write(cart->sa1, bank, address, value);
      return;
    case kCartSdd1:
      if (low_bank(bank) && address >= 0x4800 && address <= 0x4807) {
        if (cart->sdd1) sdd1_write(cart->sdd1, address, value);
      } else if (cart->sram && lorom_sram_area(bank, address)) {
        cart->sram[lorom_sram_offset(cart, bank, address)] = value;
      }
      return;
    default:
      return;
  }
}

// Does not sync, so the answer is as of each chip's last catch-up.
bool cart_irq_pending(const Cart* cart) {
  if (!cart) return false;
  if (cart->superfx && superfx_irq_pending(cart->superfx)) return true;
  if (cart->cx4 && cx4_irq_pending(cart->cx4)) return true;
  if (cart->sa1 && sa1_cpu_irq_pending(cart->sa1)) return true;
  return false;
}
