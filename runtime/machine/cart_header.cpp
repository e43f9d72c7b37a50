// ROM header reading, board detection and ROM loading.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/runtime_hooks.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/snes.h"

// Images above this size are refused; no SNES board maps more than 8 MB.
static const int kMaxRomImage = 16 << 20;

// Header sizes are 1024 << exponent; large exponents saturate instead of
// overflowing the shift.
static u32 size_from_exponent(u8 byte) {
  u32 e = byte & 31;
  return e >= 21 ? 0x80000000u : 1024u << e;
}

void readHeader(const u8* data, int length, int base, CartHeader* out) {
  auto at = [&](int i) -> u8 { return (data && i >= 0 && i < length) ? data[i] : 0; };
  auto at16 = [&](int i) -> u16 { return (u16)(at(i) | at(i + 1) << 8); };
  CartHeader h;
  memset(&h, 0, sizeof(h));
  for (int i = 0; i < 21; i++) {
    u8 c = at(base + i);
    h.name[i] = (c >= 0x20 && c <= 0x7E) ? (char)c : '.';
  }
  h.name[21] = 0;
  u8 map = at(base + 21), chipset = at(base + 22);
  h.speed = map >> 4;
  h.mapMode = map & 0xF;
  h.coprocessor = chipset >> 4;
  h.chips = chipset & 0xF;
  h.romSizeByte = at(base + 23);
  h.ramSizeByte = at(base + 24);
  h.romSize = size_from_exponent(h.romSizeByte);
  // A RAM exponent byte of 0 means the board has no RAM.
  h.ramSize = h.ramSizeByte ? size_from_exponent(h.ramSizeByte) : 0;
  h.region = at(base + 25);
  h.maker = at(base + 26);
  h.version = at(base + 27);
  h.checksumComplement = at16(base + 28);
  h.checksum = at16(base + 30);
  if (h.maker == 0x33) {
    h.headerVersion = 3;
    h.makerCode[0] = (char)at(base - 16);
    h.makerCode[1] = (char)at(base - 15);
    for (int i = 0; i < 4; i++) h.gameCode[i] = (char)at(base - 14 + i);
    h.flashSize = size_from_exponent(at(base - 4));
    h.exRamSize = size_from_exponent(at(base - 3));
    h.specialVersion = at(base - 2);
    h.chipSubtype = at(base - 1);
  } else if (at(base + 20) == 0) {
    h.headerVersion = 2;
    h.chipSubtype = at(base - 1);
  } else {
    h.headerVersion = 1;
  }
  h.pal = h.region == 17 || (h.region >= 2 && h.region <= 12);
  h.cartType = base < 0x9000 ? 1 : 2;

  int score = 0;
  score += (h.mapMode < 4 || h.mapMode == 5) ? 5 : -2;
  score += (map & 0xE0) == 0x20 ? 5 : -4;
  score += (chipset < 0x60 || chipset > 0xDF) ? 5 : -2;
  score += (h.chips <= 6 || h.chips == 9 || h.chips == 10) ? 5 : -2;
  score += h.region < 0x15 ? 5 : -2;
  score += (u16)(h.checksum + h.checksumComplement) == 0xFFFF ? 8 : -6;
  u16 reset = at16(base + 60);
  score += reset >= 0x8000 ? 8 : -20;
  int op_at = (reset & 0x7FFF) + (base - 0x7FC0);
  u8 opcode;
  if (data && op_at >= 0 && op_at < length) {
    opcode = data[op_at];
    if (opcode == 0x78 || opcode == 0x18) score += 6;
  } else {
    score -= 14;
    opcode = 0xFF;
  }
  if (opcode == 0x4C || opcode == 0x5C || opcode == 0x9C) score += 3;
  if (opcode == 0x00 || opcode == 0xFF || opcode == 0xDB) score -= 6;
  h.score = (i16)score;
  *out = h;
}

// Battery-RAM size a plug-in asked for, accepted only as the documented
// power of two from 1 KB to 128 KB.
static u32 synthetic_sram_size() {
  int n = snes_mod_runtime_synthetic_sram_size_hook();
  if (n < 1024 || n > 0x20000 || (n & (n - 1))) return 0;
  return (u32)n;
}

static u32 sram_size_for(u8 kind, const CartHeader& h) {
  u32 size;
  switch (kind) {
    case kCartSuperFx:
      if (h.headerVersion == 3 && h.exRamSize >= 1025 && h.exRamSize <= 262144) size = h.exRamSize;
      else if (h.ramSize > 1024) size = h.ramSize;
      else size = 65536;
      break;
    case kCartCx4:
      size = synthetic_sram_size();
      break;
    case kCartDsp1LoRom:
    case kCartDsp1HiRom:
    case kCartSa1:
    case kCartSdd1:
      size = h.ramSize > 1024 ? h.ramSize : synthetic_sram_size();
      break;
    default:
      size = (h.chips != 0 && h.ramSize != 0) ? h.ramSize : synthetic_sram_size();
      break;
  }
  // No board decodes more battery RAM than this; a wild header byte must not
  // turn into a huge allocation.
  return size > kCartMaxSramSize ? kCartMaxSramSize : size;
}

// LoROM, LoROM behind a copier header, HiROM, HiROM behind a copier header,
// and the header of an image above 4 MB at $40FFC0.
static const int kHeaderBases[5] = {0x7FC0, 0x81C0, 0xFFC0, 0x101C0, 0x40FFC0};

int cart_pickHeader(const u8* data, int length, CartHeader* out, int scores_out[5]) {
  CartHeader headers[5];
  int scores[5] = {-50, -50, -50, -50, -50};
  memset(headers, 0, sizeof(headers));
  readHeader(data, length, kHeaderBases[0], &headers[0]);
  scores[0] = headers[0].score;
  if (length > 0x81FF) {
    readHeader(data, length, kHeaderBases[1], &headers[1]);
    scores[1] = headers[1].score;
    if (length > 0xFFFF) {
      readHeader(data, length, kHeaderBases[2], &headers[2]);
      scores[2] = headers[2].score;
      if (length > 0x101FF) {
        readHeader(data, length, kHeaderBases[3], &headers[3]);
        scores[3] = headers[3].score;
      }
    }
  }
  if (length > 0x40FFFF) {
    readHeader(data, length, kHeaderBases[4], &headers[4]);
    scores[4] = headers[4].score;
  }
  if (scores_out) memcpy(scores_out, scores, sizeof scores);
  int used = 0;
  int best = scores[0] > 0 ? scores[0] : 0;
  // A later candidate must beat every earlier score; ties keep the earlier one.
  for (int i = 1; i < 5; i++) {
    if (scores[i] > best) {
      used = i;
      best = scores[i];
    }
  }
  if (scores[used] <= 0) return -1;
  if (out) *out = headers[used];
  return used;
}

bool snes_loadRom(Snes* snes, const u8* data, int length) {
  if (!snes || !snes->cart) return false;
  // Reasons for refusing an image go to stderr, where a caller reports errors.
  if (!data || length < 32768) {
    fprintf(stderr, "Failed to load rom: rom to small (%d bytes)\n", data ? length : 0);
    return false;
  }
  if (length > kMaxRomImage) {
    fprintf(stderr, "Failed to load rom: rom too large (%d bytes)\n", length);
    return false;
  }

  CartHeader h;
  int scores[5];
  const int used = cart_pickHeader(data, length, &h, scores);
  // Nothing that looks like a header anywhere: not a ROM image (zeros, text, a
  // truncated or damaged file).
  if (used < 0) {
    // No later candidate beat the first one's floor of 0: the first stands.
    fprintf(stderr,
            "Failed to load rom: no plausible ROM header (best candidate at $%X scores %d; $7FC0 %d, $FFC0 %d)\n",
            kHeaderBases[0], scores[0], scores[0], scores[2]);
    return false;
  }


  // Candidates 1 and 3 sit behind a 512-byte copier header.
  if (used & 1) {
    data += 512;
    length -= 512;
  }

  u8 kind = h.cartType;
  if (h.coprocessor == 0 && (h.chips == 3 || h.chips == 5)) {
    if (h.speed == 2 && h.chips == 3 && h.mapMode == 0) {
      kind = kCartDsp1LoRom;
    } else if (memcmp(h.name, "SUPER MARIO KART     ", 21) == 0 && h.speed == 3 && h.mapMode == 1 &&
               h.chips == 5) {
      kind = kCartDsp1HiRom;
    } else {
      fprintf(stderr, "Failed to load rom: unsupported NEC DSP board (map=%x, cartridge type=%02x)\n", h.speed << 4 | h.mapMode,
             h.chips);
      return false;
    }
  } else if (h.coprocessor == 1) {
    kind = kCartSuperFx;
  } else if (h.coprocessor == 3) {
    kind = kCartSa1;
  } else if (h.coprocessor == 15) {
    if (h.chipSubtype == 0x10) {
      kind = kCartCx4;
    } else {
      printf("Warning! Unmodelled custom coprocessor ($FFBF sub-type %02x) \xE2\x80\x94 its register window is "
             "unbacked; expect off-rails reads.\n",
             h.chipSubtype);
    }
  }
  if (memcmp(h.name, "STAR OCEAN", 10) == 0 || memcmp(h.name, "STREET FIGHTER ALPHA2", 21) == 0 ||
      memcmp(h.name, "STREET FIGHTER ZERO2", 20) == 0 ||
      (h.coprocessor == 4 && (h.chips == 3 || h.chips == 5) && h.maker == 0x33)) {
    kind = kCartSdd1;
  }
  printf("[snes_load] name=%s coproc=%d chips=%d maker=%02x -> cartType=%d\n", h.name, h.coprocessor, h.chips, h.maker,
         kind);

  // Pad to a power of two by mirroring the image's trailing part, as the
  // address decoder of a board with a non-power-of-two ROM does.
  u32 size = 32768;
  while (size < (u32)length) size <<= 1;
  u8* image = static_cast<u8*>(malloc(size));
  if (!image) {
    fprintf(stderr, "Failed to load rom: out of memory (%u bytes)\n", size);
    return false;
  }
  memcpy(image, data, (size_t)length);
  u32 m = (u32)length;
  for (u32 n = 1; n < size && m < size; n <<= 1) {
    if (m & n) {
      memcpy(image + m, image + m - n, n);
      m += n;
    }
  }

  cart_load(snes->cart, kind, image, (int)size, (int)sram_size_for(kind, h));
  snes->cart->romSizeUnpadded = (u32)length;
  free(image);
  return snes->cart->rom != nullptr;
}
