// S-DD1 registers, memory controller, DMA and read paths, and the
// decompressor: an input manager feeding a Golomb-code decoder, eight bit
// generators, a probability estimator over a 33-state evolution table, a
// context model over earlier bitplane bits and the output logic.
#include "runtime/machine/sdd1/sdd1.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/env_switch.h"

// ---------------------------------------------------------------------------
// Diagnostics

static int s_debug = -1;
// Negative means not asked yet; the first query stores the answer and later ones reuse it.
static int s_mmc_map = -1;
// Each counter caps one kind of message. They are shared by all Sdd1 records and a chip reset does
// not clear them.
static u32 s_write_log, s_decomp_log, s_mmc_log, s_ch_write_log, s_cpu_read_log, s_cpu_decomp_log, s_test_log;

static bool sdd1_debug_enabled() {
  if (s_debug < 0) s_debug = env_switch_set("VELMORA_SDD1_DEBUG");
  return s_debug != 0;
}

static bool mmc_map_enabled() {
  if (s_mmc_map < 0) {
    s_mmc_map = env_switch_on("VELMORA_MMC_MAP");
  }
  return s_mmc_map != 0;
}

static void log_first16(const u8* bytes, u32 count) {
  for (u32 i = 0; i < count && i < 16; i++) fprintf(stderr, "%02X ", bytes[i]);
  fprintf(stderr, "\n");
}

// ---------------------------------------------------------------------------
// Decoder

namespace {

// codeNumber (0..7) picks the bit generator and so the longest run, 1 << codeNumber; the other two
// are indices back into kEvolution.
struct EvolutionState {
  u8 codeNumber, nextIfMps, nextIfLps;
};

// State 0 is only a starting point: no entry leads back to it. It goes to 25, from where each run
// without an LPS raises the code number by one up to state 32, while an LPS drops into the slower
// ladder of states 1..24 (from 28 to 8, for example).
const EvolutionState kEvolution[33] = {
    {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},
    {1, 8, 6},   {1, 9, 7},   {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12},
    {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19},
    {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, {0, 26, 1},  {1, 27, 2},  {2, 28, 4},
    {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22},
};

// Entry k: the bits of k below its highest set bit, inverted, in reverse order.
struct RunCountTable {
  u8 v[256];
  RunCountTable() {
    v[0] = 0;
    // Example: k = 6 is 110 in binary; below the top bit stands 10, inverted 01, reversed 10, so
    // v[6] = 2. Index 0 is set apart because the search for its highest bit would never end.
    for (int k = 1; k < 256; k++) {
      int top = 7;
      while (!(k >> top & 1)) top--;
      int r = 0;
      for (int i = 0; i < top; i++) r |= ((~k >> i) & 1) << (top - 1 - i);
      v[k] = (u8)r;
    }
  }
};
const RunCountTable kRunCount;

}  // namespace

struct Sdd1Decoder;
typedef u8 (*Sdd1ReadByte)(Sdd1Decoder* dec, u32 position);

struct Sdd1Decoder {
  Sdd1ReadByte readByte;
  void* context;
  const u8* inputBuffer;
  u32 inputLength;
  Sdd1* sdd1;
  u32 byte_ptr;
  // Bits already used of the byte at byte_ptr; 0..7 between calls.
  u8 bit_count;
  // Per generator: the zeros left in its current run, and in LPSind whether a one follows them.
  // Both at zero means that a new run must be drawn.
  u8 MPScount[8];
  u8 LPSind[8];
  // Per context: the index into kEvolution, with the bit value now held more probable in
  // currentMPS.
  u8 currStatus[32];
  u8 currentMPS[32];
  u8 bitplane_type;
  u8 contextBitsInfo;
  u8 currBitplane;
  // Per plane, a shift register of decoded bits with the newest in bit 0.
  u16 previousBitplaneBits[8];
  // Wraps after 65536 bits, which changes nothing because only its low seven bits are looked at.
  u16 bit_number;
  u32 length;
  u32 addressMask;  // 24-bit wrap on the ROM path
};

// Positions past the end give 0, so a truncated stream still decodes to the full output length.
static u8 sdd1_read_from_buf(Sdd1Decoder* dec, u32 position) {
  return position < dec->inputLength ? dec->inputBuffer[position] : 0;
}

// Goes through the bank registers, so the same address can give another stream after a bank
// switch.
static u8 sdd1_read_from_stream(Sdd1Decoder* dec, u32 position) {
  return sdd1_mmc_read_byte(dec->sdd1, position & 0xFFFFFF);
}

// Decodes one bit in four steps: choose the plane, form a context from that plane's earlier bits,
// take a bit from the generator the context's state names, then update state and history. Each
// call depends on the ones before it, so bits can only be produced in order from the start of a
// stream.
static u8 sdd1_cm_getBit(Sdd1Decoder* d) {
  // Reads the cached flag directly; decoder_start has already queried the switch, so it is settled
  // by now.
  bool debug = s_debug > 0;
  switch (d->bitplane_type) {
    case 0x00: d->currBitplane ^= 1; break;
    case 0x40:
      d->currBitplane ^= 1;
      // Bits alternate within a pair of planes, and every 128 bits the next pair takes over: 0/1,
      // 2/3, 4/5, 6/7, then 0/1 again. Bit 0 also takes this branch, which the starting plane
      // allows for.
      if (!(d->bit_number & 0x7F)) d->currBitplane = (d->currBitplane + 2) & 7;
      break;
    case 0x80:
      d->currBitplane ^= 1;
      // The same with two pairs only: 0/1 and 2/3 swap every 128 bits.
      if (!(d->bit_number & 0x7F)) d->currBitplane ^= 2;
      break;
    default: d->currBitplane = d->bit_number & 7; break;
  }
  u16& p = d->previousBitplaneBits[d->currBitplane];
  // Bit 4 separates even from odd planes; the low four bits come from the history, which makes 32
  // contexts in all.
  u8 context = (u8)((d->currBitplane & 1) << 4);
  switch (d->contextBitsInfo) {
    // Bit n of p is the plane's bit from n + 1 steps back, so with eight pixels to a row bits 6..8
    // lie in the row above. Example: p = 0x181 on an odd plane gives 0x0C | 1 | 0x10 = 0x1D.
    case 0x00: context |= (u8)(((p & 0x1C0) >> 5) | (p & 1)); break;
    case 0x10: context |= (u8)(((p & 0x180) >> 5) | (p & 1)); break;
    case 0x20: context |= (u8)(((p & 0x0C0) >> 5) | (p & 1)); break;
    default: context |= (u8)(((p & 0x180) >> 5) | (p & 3)); break;
  }
  u8 status = d->currStatus[context];
  // Taken before the estimator below may flip currentMPS: the bit must be decoded against the old
  // value.
  u8 mps = d->currentMPS[context];
  u8 k = kEvolution[status].codeNumber;

  // Bit generator k, drawing a new run from the Golomb decoder when its last
  // one is used up.
  bool newRun = !d->MPScount[k] && !d->LPSind[k];
  if (debug)
    fprintf(stderr, "[SDD1_BG_PRE] code_num=%u MPScount(BEFORE)=%u LPSind(BEFORE)=%u will_call_getRunCount=%u\n", k,
            d->MPScount[k], d->LPSind[k], newRun);
  if (newRun) {
    u8 byte0 = d->readByte(d, d->byte_ptr);
    // Shifts out the used bits so that the next unread one stands in bit 7.
    u8 cw = (u8)(byte0 << d->bit_count);
    d->bit_count++;
    if (debug)
      fprintf(stderr, "[SDD1_GCR_DEBUG] byte_ptr=%u byte0=%02X bit_count=%u code_len=%u codeword_partial=%02X\n",
              d->byte_ptr, byte0, d->bit_count, k, cw);
    // A leading 0 is a whole codeword. A leading 1 is followed by k more bits, which may reach
    // into the next byte.
    if (cw & 0x80) {
      u8 byte1 = d->readByte(d, (d->byte_ptr + 1) & d->addressMask);
      // bit_count has already counted the leading bit, so this shift is 8 minus the old count and
      // fills just the places the first shift emptied. With an old count of 0 it shifts by 8 and
      // adds nothing.
      cw |= (u8)(byte1 >> (9 - d->bit_count));
      d->bit_count += k;
      if (debug)
        fprintf(stderr, "[SDD1_GCR] byte0=%02X byte1=%02X bit_count=%u code_len=%u codeword=%02X ESCAPE\n", byte0,
                byte1, d->bit_count, k, cw);
    } else if (debug) {
      fprintf(stderr, "[SDD1_GCR] byte0=%02X bit_count=%u code_len=%u codeword=%02X\n", byte0, d->bit_count, k, cw);
    }
    // At most 7 + 1 + 7 = 15 bits are counted here, so one byte step is always enough.
    if (d->bit_count >= 8) {
      d->byte_ptr = (d->byte_ptr + 1) & d->addressMask;
      d->bit_count &= 7;
    }
    if (cw & 0x80) {
      d->LPSind[k] = 1;
      // k ^ 7 equals 7 - k for k in 0..7, which leaves the leading 1 and its k bits as the index.
      // Example: k = 2 and a codeword starting 110 give index 6, so two zeros and then a one. The
      // count stays below 1 << k, as a full run has its own codeword.
      d->MPScount[k] = kRunCount.v[cw >> (k ^ 7)];
      if (debug)
        fprintf(stderr, "[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=1 MPScount=%u (table_idx=%u)\n", k, cw,
                d->MPScount[k], cw >> (k ^ 7));
    } else {
      d->LPSind[k] = 0;
      // The longest run, 1 << 7 = 128, still fits the u8 counter.
      d->MPScount[k] = (u8)(1 << k);
      if (debug)
        fprintf(stderr, "[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=0 MPScount=%u\n", k, cw, d->MPScount[k]);
    }
  }
  if (debug)
    fprintf(stderr, "[SDD1_BG_MID] code_num=%u MPScount(AFTER)=%u LPSind(AFTER)=%u\n", k, d->MPScount[k],
            d->LPSind[k]);
  u8 bit;
  // The zeros of a run go out first and the one that closes it last. A freshly drawn run has at
  // least one of the two, so the else branch always has a one to give.
  if (d->MPScount[k]) {
    bit = 0;
    d->MPScount[k]--;
  } else {
    bit = 1;
    d->LPSind[k] = 0;
  }
  // After the last zero of a run that ends in a one, LPSind is still set, so the run is not over
  // until that one is taken.
  bool endOfRun = !d->MPScount[k] && !d->LPSind[k];
  if (debug) {
    fprintf(stderr, "[SDD1_BG_POST] code_num=%u MPScount=%u LPSind=%u -> bit=%u\n", k, d->MPScount[k], d->LPSind[k],
            bit);
    fprintf(stderr, "[SDD1_BG] code_num=%u MPScount=%u LPSind=%u -> bit=%u endOfRun=%u\n", k, d->MPScount[k],
            d->LPSind[k], bit, endOfRun);
    fprintf(stderr, "[SDD1_PEM] context=%u currStatus=%u code_num=%u currentMPS=%u bit=%u endOfRun=%u\n", context,
            status, k, mps, bit, endOfRun);
  }

  // Probability estimation: the context moves through the evolution table at
  // the end of each run.
  if (endOfRun) {
    // Contexts with the same code number share a generator and its run; only the context that took
    // the run's last bit is moved.
    if (bit) {
      // In states 0 and 1 the guess is weakest, so an LPS there also swaps which bit value counts
      // as the probable one.
      if (status < 2) d->currentMPS[context] ^= 1;
      d->currStatus[context] = kEvolution[status].nextIfLps;
    } else {
      d->currStatus[context] = kEvolution[status].nextIfMps;
    }
  }
  // The generator's 0 means "as expected" and 1 means "the other value"; the XOR turns that into
  // the real bit.
  u8 out = bit ^ mps;
  p = (u16)(p << 1 | out);
  if (debug)
    fprintf(stderr,
            "[SDD1_CM] bitplane_type=%02X contextBitsInfo=%02X bit_number=%u currBitplane=%u currContext=%u -> "
            "bit=%u\n",
            d->bitplane_type, d->contextBitsInfo, d->bit_number, d->currBitplane, context, out);
  d->bit_number++;
  return out;
}

// Prepares a run over `start` and writes `length` bytes (0: 65536) to out.
static void sdd1_ol_launch(Sdd1Decoder* d, u8* out) {
  // byte_ptr is not moved: the low nibble of this byte already belongs to the coded bits. Example:
  // 0x9A selects plane type 0x80 and context type 0x10, and decoding starts with the bits 1010.
  u8 header = d->readByte(d, d->byte_ptr);
  d->bitplane_type = header & 0xC0;
  d->contextBitsInfo = header & 0x30;
  // Values from which the first sdd1_cm_getBit call lands on plane 0, for example (7 ^ 1) + 2 = 8,
  // & 7 = 0. The last entry is overwritten by that call.
  static const u8 kFirstPlane[4] = {1, 7, 3, 0};
  d->currBitplane = kFirstPlane[d->bitplane_type >> 6];
  u32 length = d->length ? d->length : 0x10000;
  if (d->bitplane_type == 0xC0) {
    for (u32 i = 0; i < length; i++) {
      u8 r = 0;
      // Plane 0 comes first here and is the lowest bit of the byte, so the byte is built upwards.
      for (u8 bit = 0x01; bit; bit <<= 1)
        if (sdd1_cm_getBit(d)) r |= bit;
      out[i] = r;
    }
    return;
  }
  for (u32 i = 0; i < length; i += 2) {
    u8 a = 0, b = 0;
    // Sixteen decoded bits make two bytes, the even plane in a and the odd plane in b, leftmost
    // pixel first.
    for (u8 bit = 0x80; bit; bit >>= 1) {
      if (sdd1_cm_getBit(d)) a |= bit;
      if (sdd1_cm_getBit(d)) b |= bit;
    }
    out[i] = a;
    // With an odd length the last pair is still decoded in full, but its second byte is dropped so
    // as not to write past out.
    if (i + 1 < length) out[i + 1] = b;
  }
}

static void decoder_start(Sdd1Decoder* d, u32 start, u32 length) {
  // Zero is the proper start for all contexts and generators. It also wipes the reader fields, so
  // callers must set readByte, its source and addressMask after this call.
  memset(d, 0, sizeof(*d));
  d->context = d;
  d->byte_ptr = start;
  d->bit_count = 4;  // the first nibble is the stream's header
  d->length = length;
  (void)sdd1_debug_enabled();
}

// Decompresses `length` bytes (0: 65536) of the ROM stream at address24;
// returns the address just past the input it used.
static u32 decompress_rom(Sdd1* sdd1, u32 address24, u32 length, u8* out) {
  Sdd1Decoder d;
  decoder_start(&d, address24 & 0xFFFFFF, length);
  d.readByte = sdd1_read_from_stream;
  d.sdd1 = sdd1;
  d.addressMask = 0xFFFFFF;
  sdd1_ol_launch(&d, out);
  return d.byte_ptr;
}

static void decompress_buf(const u8* input, u32 inputLength, u32 length, u8* out) {
  Sdd1Decoder d;
  decoder_start(&d, 0, length);
  d.readByte = sdd1_read_from_buf;
  d.inputBuffer = input;
  d.inputLength = inputLength;
  // No wrap here: the limit is inputLength, checked on every read.
  d.addressMask = 0xFFFFFFFF;
  sdd1_ol_launch(&d, out);
}

void sdd1_decompress(u8* out, const u8* input, u32 inputLength, u16 length) {
  if (!out) return;
  u32 n = length ? length : 0x10000;
  // Without input the length is 0, so the decoder sees only zero bytes; out is passed merely as a
  // pointer that is never read through.
  decompress_buf(input ? input : out, input ? inputLength : 0, n, out);
  if (sdd1_debug_enabled() && s_test_log < 10) {
    s_test_log++;
    fprintf(stderr, "[SDD1_DECOMP_TEST] len=%d first16: ", (int)n);
    log_first16(out, n);
  }
}

// ---------------------------------------------------------------------------
// Lifecycle

static void release_channel(Sdd1DmaChannel* ch) {
  free(ch->buffer);
  // Clearing the pointer along with the rest keeps a later release from freeing the buffer twice.
  memset(ch, 0, sizeof(*ch));
}

// Leaves address, size and armed alone, so the stream's setup outlives its buffer.
static void release_stream_buffer(Sdd1CpuStream* s) {
  free(s->buffer);
  s->buffer = nullptr;
  s->bufferSize = s->bufferPos = 0;
}

// The bank registers stay 0 until sdd1_reset, so before that all four windows show the first
// megabyte.
Sdd1* sdd1_create(const u8* rom, u32 romSize) {
  Sdd1* sdd1 = static_cast<Sdd1*>(calloc(1, sizeof(Sdd1)));
  if (!sdd1) return nullptr;
  sdd1->rom = rom;
  // With size 0 no offset passes the range checks.
  sdd1->romSize = rom ? romSize : 0;
  return sdd1;
}

void sdd1_reset(Sdd1* sdd1) {
  if (!sdd1) return;
  sdd1->dmaEnable = 0;
  sdd1->decompressEnable = 0;
  // Window i starts on megabyte i, a straight view of the first 4 MB.
  for (int i = 0; i < 4; i++) sdd1->bankSelect[i] = (u8)i;
  for (int c = 0; c < 8; c++) {
    release_channel(&sdd1->dmaChannels[c]);
    release_stream_buffer(&sdd1->cpuStreams[c]);
    // Must follow the release, or the buffer pointer would be lost while still allocated.
    memset(&sdd1->cpuStreams[c], 0, sizeof(Sdd1CpuStream));
  }
}

void sdd1_destroy(Sdd1* sdd1) {
  if (!sdd1) return;
  for (int c = 0; c < 8; c++) {
    free(sdd1->dmaChannels[c].buffer);
    free(sdd1->cpuStreams[c].buffer);
  }
  free(sdd1);
}

// Nothing runs by the clock: decompression happens in full at the first byte that is asked for.
void sdd1_sync(Sdd1*, u64) {}

// ---------------------------------------------------------------------------
// Registers

u8 sdd1_read(Sdd1* sdd1, u16 address) {
  if (!sdd1) return 0;
  // Only the low four bits are decoded; registers without a case read as 0.
  switch (address & 0xF) {
    case 0: return sdd1->dmaEnable;
    case 1: return sdd1->decompressEnable;
    case 4:
    case 5:
    case 6:
    case 7: return sdd1->bankSelect[(address & 0xF) - 4];
    default: return 0;
  }
}

void sdd1_write(Sdd1* sdd1, u16 address, u8 value) {
  if (!sdd1) return;
  u8 reg = address & 0xF;
  if (reg <= 1 && sdd1_debug_enabled() && s_write_log < 30) {
    s_write_log++;
    fprintf(stderr, "[SDD1_WRITE] $480%d=$%02X (raw=$%04X)\n", reg, value, address);
  }
  switch (reg) {
    case 0: sdd1->dmaEnable = value; break;
    case 1: {
      sdd1->decompressEnable = value;
      // A channel counts only when set in both masks: $4800 = 0x03 and $4801 = 0x02 arm channel 1
      // alone. The others lose their buffers, while a stream that stays enabled keeps its place. A
      // write to $4800 does not run this loop.
      u8 en = sdd1->decompressEnable & sdd1->dmaEnable;
      for (int c = 0; c < 8; c++) {
        Sdd1CpuStream* s = &sdd1->cpuStreams[c];
        if (en >> c & 1) {
          s->armed = 1;
        } else {
          s->armed = 0;
          release_stream_buffer(s);
        }
      }
      break;
    }
    case 4:
    case 5:
    case 6:
    // Keeps the megabyte number in bits 0..3 and bit 7, which sdd1_lorom_window_offset tests.
    case 7: sdd1->bankSelect[reg - 4] = value & 0x8F; break;
    default: break;
  }
}

void sdd1_dma_channel_write(Sdd1* sdd1, u16 address, u8 value) {
  if (!sdd1) return;
  // Bits 4..6 name the channel: $4325 is channel 2, register 5.
  Sdd1CpuStream* s = &sdd1->cpuStreams[(address >> 4) & 7];
  u8 reg = address & 0xF;
  if (reg >= 2 && reg <= 6 && sdd1_debug_enabled() && s_ch_write_log < 30) {
    s_ch_write_log++;
    fprintf(stderr, "[SDD1_CH_WRITE] ch%d $%04X=$%02X\n", (address >> 4) & 7, address, value);
  }
  // Each write replaces one byte and keeps the others, so the registers may be written in any
  // order.
  switch (reg) {
    case 2: s->address = (s->address & 0xFFFF00) | value; break;
    case 3: s->address = (s->address & 0xFF00FF) | (u32)value << 8; break;
    case 4: s->address = (s->address & 0x00FFFF) | (u32)value << 16; break;
    case 5: s->size = (u16)((s->size & 0xFF00) | value); break;
    case 6: s->size = (u16)((s->size & 0x00FF) | value << 8); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Memory controller

u32 sdd1_mmc_offset(Sdd1* sdd1, u32 address24) {
  if (!sdd1 || !sdd1->rom) return kSdd1NoOffset;
  // Bits 20..21 pick the window and the low 20 bits pass through. Example: bankSelect[1] = 5 and
  // address $D23456 give offset 0x523456.
  u32 off = (u32)(sdd1->bankSelect[(address24 >> 20) & 3] & 0x0F) << 20 | (address24 & 0xFFFFF);
  if (mmc_map_enabled()) {
    u32 page = address24 & 0xFFF000;
    if (page == 0xC20000 || page == 0xC2D000 || page == 0xCA6000)
      fprintf(stderr, "[MMC_MAP] addr24=%06X off=%06X p4=%02X p5=%02X p6=%02X p7=%02X\n", address24 & 0xFFFFFF, off,
              sdd1->bankSelect[0], sdd1->bankSelect[1], sdd1->bankSelect[2], sdd1->bankSelect[3]);
  }
  // A real offset is at most 0xFFFFFF, so it cannot be mistaken for kSdd1NoOffset.
  return off < sdd1->romSize ? off : kSdd1NoOffset;
}

u8 sdd1_mmc_read_byte(Sdd1* sdd1, u32 address24) {
  u32 off = sdd1_mmc_offset(sdd1, address24);
  u8 byte = off == kSdd1NoOffset ? 0 : sdd1->rom[off];
  if (sdd1_debug_enabled() && s_mmc_log < 50) {
    s_mmc_log++;
    // Worked out again because off may be the no-offset mark, while the log shows the raw
    // position.
    u32 linear = sdd1 ? (u32)(sdd1->bankSelect[(address24 >> 20) & 3] & 0x0F) << 20 | (address24 & 0xFFFFF) : 0;
    fprintf(stderr,
            "[SDD1_MMC_READ] addr24=%06X -> linear_off=%06X rom_size=%u byte=%02X (r4804=%02X r4805=%02X r4806=%02X "
            "r4807=%02X)\n",
            address24 & 0xFFFFFF, linear, sdd1 ? sdd1->romSize : 0, off == kSdd1NoOffset ? 0xFF : byte,
            sdd1 ? sdd1->bankSelect[0] : 0, sdd1 ? sdd1->bankSelect[1] : 0, sdd1 ? sdd1->bankSelect[2] : 0,
            sdd1 ? sdd1->bankSelect[3] : 0);
  }
  return byte;
}

u8 sdd1_mmc_read(Sdd1* sdd1, u32 address24) { return sdd1 ? sdd1_mmc_read_byte(sdd1, address24) : 0; }

u32 sdd1_lorom_window_offset(Sdd1* sdd1, u8 bank, u16 address16) {
  // Only the upper half of banks $00-$3F and $80-$BF belongs to this window.
  if (!sdd1 || !sdd1->rom || address16 < 0x8000 || (bank & 0x7F) >= 0x40) return kSdd1NoOffset;
  u32 b = bank & 0x7F;
  // Bit 7 of $4805 (or $4807 for the banks from $80) makes the upper 32 banks repeat the lower
  // ones. Example: $A1:8000 gives 0x108000 with the bit clear and 0x8000 with it set.
  if (b >= 0x20 && (sdd1->bankSelect[bank < 0x80 ? 1 : 3] & 0x80)) b &= 0x1F;
  u32 off = (address16 & 0x7FFFu) | b << 15;
  return off < sdd1->romSize ? off : kSdd1NoOffset;
}

// ---------------------------------------------------------------------------
// DMA path

void sdd1_dma_init(Sdd1* sdd1, int channel, u32 address24, u16 size) {
  if (!sdd1 || channel < 0 || channel >= 8 || !sdd1->rom) return;
  // A channel not set in both masks keeps its record as it is.
  if (!((sdd1->dmaEnable & sdd1->decompressEnable) >> channel & 1)) return;
  Sdd1DmaChannel* ch = &sdd1->dmaChannels[channel];
  release_channel(ch);
  ch->active = 1;
  ch->sourceAddress = ch->streamAddress = address24 & 0xFFFFFF;
  // Held in 32 bits because 65536 does not fit the 16-bit register.
  ch->remaining = size ? size : 0x10000;
  // The first sdd1_dma_get_byte call decompresses, so the bank registers as they stand then decide
  // the input.
  ch->prepared = 0;
}

bool sdd1_dma_active(Sdd1* sdd1, int channel) {
  if (!sdd1 || channel < 0 || channel >= 8) return false;
  const Sdd1DmaChannel* ch = &sdd1->dmaChannels[channel];
  return ch->active && ch->remaining > 0;
}

u8 sdd1_dma_get_byte(Sdd1* sdd1, int channel) {
  // This also rejects a null chip and a bad channel number, so the indexing below needs no check
  // of its own.
  if (!sdd1_dma_active(sdd1, channel)) return 0;
  Sdd1DmaChannel* ch = &sdd1->dmaChannels[channel];
  if (!ch->prepared) {
    u32 size = ch->remaining < 0x10000 ? ch->remaining : 0x10000;
    free(ch->buffer);
    ch->buffer = static_cast<u8*>(malloc(size));
    if (!ch->buffer) {
      // Without memory the transfer ends at once, exactly as if its last byte had been taken.
      ch->active = 0;
      sdd1->decompressEnable &= (u8)~(1 << channel);
      return 0;
    }
    ch->streamAddress = decompress_rom(sdd1, ch->streamAddress, size, ch->buffer);
    ch->bufferSize = size;
    ch->bufferPos = 0;
    ch->prepared = 1;
    if (sdd1_debug_enabled() && s_decomp_log < 10) {
      s_decomp_log++;
      fprintf(stderr, "[SDD1_DECOMP] ch%d src=%06X size=%u decomp=%u first16: ", channel, ch->sourceAddress,
              ch->remaining, size);
      log_first16(ch->buffer, size);
    }
  }
  // remaining goes down even when the buffer has run out, so the transfer still ends on its count.
  u8 value = ch->bufferPos < ch->bufferSize ? ch->buffer[ch->bufferPos++] : 0;
  if (--ch->remaining == 0) {
    ch->active = 0;
    // Clearing the enable bit means that the channel must be enabled again through $4801 before
    // another sdd1_dma_init takes effect.
    sdd1->decompressEnable &= (u8)~(1 << channel);
  }
  return value;
}

// Still valid after the transfer has ended, until the channel is set up again or reset.
u32 sdd1_dma_src_addr(Sdd1* sdd1, int channel) {
  if (!sdd1 || channel < 0 || channel >= 8) return 0;
  return sdd1->dmaChannels[channel].sourceAddress;
}

// ---------------------------------------------------------------------------
// Read path

bool sdd1_cpu_read(Sdd1* sdd1, u32 address24, u8* out) {
  if (!sdd1) return false;
  u8 en = sdd1->dmaEnable & sdd1->decompressEnable;
  if (sdd1_debug_enabled() && s_cpu_read_log < 20) {
    s_cpu_read_log++;
    fprintf(stderr, "[SDD1_CPU_READ] addr=%06X en=$%02X r4800=$%02X r4801=$%02X\n", address24, en, sdd1->dmaEnable,
            sdd1->decompressEnable);
  }
  if (!en) return false;
  for (int c = 0; c < 8; c++) {
    Sdd1CpuStream* s = &sdd1->cpuStreams[c];
    // The stream's address does not move: repeated reads of the same address deliver successive
    // bytes. When several channels match, the lowest one answers.
    if (!(en >> c & 1) || s->address != address24) continue;
    if (!s->buffer) {
      u32 size = s->size ? s->size : 0x10000;
      s->buffer = static_cast<u8*>(malloc(size));
      // The enable bit stays set, so a later read tries the allocation again.
      if (!s->buffer) return false;
      decompress_rom(sdd1, address24, size, s->buffer);
      s->bufferSize = size;
      s->bufferPos = 0;
      if (sdd1_debug_enabled() && s_cpu_decomp_log < 10) {
        s_cpu_decomp_log++;
        fprintf(stderr, "[SDD1_CPU_DECOMP] ch%d addr=%06X size=%u first16: ", c, address24, size);
        log_first16(s->buffer, size);
      }
    }
    if (s->bufferPos < s->bufferSize) {
      // A null out still uses up the byte.
      if (out) *out = s->buffer[s->bufferPos];
      s->bufferPos++;
      if (s->bufferPos == s->bufferSize) {
        release_stream_buffer(s);
        // Once the last byte is taken, this channel no longer answers at its address.
        sdd1->decompressEnable &= (u8)~(1 << c);
        s->armed = 0;
      }
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Stand-alone decompression from ROM

u32 sdd1_decompress_to_buf(Sdd1* sdd1, u32 address24, u32 maxLength, u8* out, u32 outCapacity) {
  // Zero sizes must stop here, because the decoder takes length 0 as 65536 and would write far
  // past out.
  if (!sdd1 || !sdd1->rom || !out || !maxLength || !outCapacity) return 0;
  u32 n = maxLength < outCapacity ? maxLength : outCapacity;
  if (n > 0xFFFF) n = 0xFFFF;
  decompress_rom(sdd1, address24, n, out);
  return n;
}

u32 sdd1_test_decompress(Sdd1* sdd1, u32 address24, u32 maxLength, u8* out, u32 outCapacity) {
  if (!sdd1 || !sdd1->rom || !out || !maxLength || !outCapacity) return 0;
  // Only the start address passes through the bank registers; from there the input is read
  // straight on in the ROM, unlike in sdd1_decompress_to_buf, which maps every byte.
  u32 off = sdd1_mmc_offset(sdd1, address24);
  if (off == kSdd1NoOffset) return 0;
  u32 n = maxLength < outCapacity ? maxLength : outCapacity;
  if (n > 0xFFFF) n = 0xFFFF;
  u32 scratchSize = n + 256;
  u8* scratch = static_cast<u8*>(calloc(1, scratchSize));
  if (!scratch) return 0;
  // Cannot be zero, since a valid offset lies below romSize. Whatever the ROM does not fill stays
  // zero from calloc.
  u32 avail = sdd1->romSize - off;
  memcpy(scratch, sdd1->rom + off, avail < scratchSize ? avail : scratchSize);
  decompress_buf(scratch, scratchSize, n, out);
  free(scratch);
  return n;
}

// ---------------------------------------------------------------------------
// Save state

void sdd1_saveload(Sdd1* sdd1, SaveLoadInfo* stream) {
  if (!sdd1 || !stream) return;
  // The layout fills the block exactly: 2 enables and 4 banks, then 14 bytes for each of 8
  // channels, 6 + 112 = 118. A field added here changes the size of the state.
  u8 block[kSdd1StateBlockSize];
  u8* p = block;
  *p++ = sdd1->dmaEnable;
  *p++ = sdd1->decompressEnable;
  for (int i = 0; i < 4; i++) *p++ = sdd1->bankSelect[i];
  auto put32 = [&](u32 v) {
    // Lowest byte first whatever the host, matching get32 below.
    for (int i = 0; i < 4; i++) *p++ = (u8)(v >> (8 * i));
  };
  for (const Sdd1DmaChannel& ch : sdd1->dmaChannels) {
    *p++ = ch.active;
    put32(ch.sourceAddress);
    put32(ch.streamAddress);
    put32(ch.remaining);
    *p++ = ch.prepared;
  }
  saveload_bytes(stream, block, sizeof(block));
  // Loading: take the block back, keeping every value in its range.
  const u8* q = block;
  auto get32 = [&]() {
    u32 v = (u32)q[0] | (u32)q[1] << 8 | (u32)q[2] << 16 | (u32)q[3] << 24;
    q += 4;
    return v;
  };
  // This runs when saving too; the values are already in range then, so they come back unchanged.
  sdd1->dmaEnable = *q++;
  sdd1->decompressEnable = *q++;
  for (int i = 0; i < 4; i++) sdd1->bankSelect[i] = *q++ & 0x8F;
  for (Sdd1DmaChannel& ch : sdd1->dmaChannels) {
    ch.active = *q++ ? 1 : 0;
    ch.sourceAddress = get32() & 0xFFFFFF;
    ch.streamAddress = get32() & 0xFFFFFF;
    u32 remaining = get32();
    // Caps the later allocation and the number of bytes a transfer can deliver.
    ch.remaining = remaining > 0x10000 ? 0x10000 : remaining;
    ch.prepared = *q++ ? 1 : 0;
  }
}

// Rebuilds a buffer of `size` decompressed bytes from the stream at `address`
// (the output is a function of the ROM and the bank registers alone); false
// when it cannot be allocated.
static bool rebuild_buffer(Sdd1* sdd1, u8** buffer, u32 address, u32 size) {
  // The old buffer goes first, so on failure the caller's pointer is null rather than stale.
  free(*buffer);
  *buffer = size ? static_cast<u8*>(malloc(size)) : nullptr;
  if (!*buffer) return false;
  decompress_rom(sdd1, address, size, *buffer);
  return true;
}

// A loaded buffer of `size` bytes read up to `pos`, decompressed again (at
// most 64 KB); with no size, or no memory for it, there is no buffer.
static bool take_buffer_on(Sdd1* sdd1, u8** buffer, u32* buffer_size, u32* buffer_pos, u32 address, u32 size,
                           u32 pos) {
  // The size comes from the loaded state, so it is limited before it reaches malloc.
  if (size > 0x10000) size = 0x10000;
  if (size && rebuild_buffer(sdd1, buffer, address, size)) {
    *buffer_size = size;
    *buffer_pos = pos < size ? pos : size;
    return true;
  }
  // Reached with size 0 while an old buffer may still exist; after a failed rebuild the pointer is
  // already null.
  free(*buffer);
  *buffer = nullptr;
  *buffer_size = *buffer_pos = 0;
  return false;
}

// What the decompressed output has reached: per DMA channel the buffer's size
// and position (8 bytes), per read stream its address, size, armed and
// buffered flags, buffer size and position (16 bytes). The buffers themselves
// are decompressed again from the ROM on loading.
void sdd1_saveload_streams(Sdd1* sdd1, SaveLoadInfo* stream) {
  if (!sdd1 || !stream) return;
  // 8 channels of 8 bytes and 8 streams of 16 make 192. These fields are copied in the host's byte
  // order, unlike those in sdd1_saveload.
  u8 block[kSdd1StreamBlockSize] = {};
  u8* p = block;
  auto put = [&](const void* v, size_t n) {
    memcpy(p, v, n);
    p += n;
  };
  for (const Sdd1DmaChannel& ch : sdd1->dmaChannels) {
    u32 size = ch.buffer ? ch.bufferSize : 0;
    put(&size, 4);
    put(&ch.bufferPos, 4);
  }
  for (const Sdd1CpuStream& cs : sdd1->cpuStreams) {
    put(&cs.address, 4);
    put(&cs.size, 2);
    *p++ = cs.armed;
    *p++ = cs.buffer ? 1 : 0;
    u32 size = cs.buffer ? cs.bufferSize : 0;
    put(&size, 4);
    put(&cs.bufferPos, 4);
  }
  u8 before[kSdd1StreamBlockSize];
  memcpy(before, block, sizeof block);
  saveload_bytes(stream, block, sizeof block);
  // An unchanged block means there is nothing to restore, and the live buffers stay. With peek set
  // the restore runs even when the bytes are equal.
  if (!stream->peek && !memcmp(before, block, sizeof block)) return;  // saving
  const u8* q = block;
  auto get = [&](void* v, size_t n) {
    memcpy(v, q, n);
    q += n;
  };
  for (Sdd1DmaChannel& ch : sdd1->dmaChannels) {
    u32 size, pos;
    get(&size, 4);
    get(&pos, 4);
    // Uses sourceAddress because streamAddress has already moved past the input. This address, the
    // prepared flag and the bank registers come from sdd1_saveload, so that block must be loaded
    // first.
    if (!take_buffer_on(sdd1, &ch.buffer, &ch.bufferSize, &ch.bufferPos, ch.sourceAddress, ch.prepared ? size : 0, pos))
      ch.prepared = 0;
  }
  for (Sdd1CpuStream& cs : sdd1->cpuStreams) {
    u32 size, pos;
    get(&cs.address, 4);
    // Kept to 24 bits, as the channel registers would build it, because sdd1_cpu_read compares it
    // for equality.
    cs.address &= 0xFFFFFF;
    get(&cs.size, 2);
    cs.armed = *q++ ? 1 : 0;
    const bool buffered = *q++ != 0;
    get(&size, 4);
    get(&pos, 4);
    // The result is not needed: a null buffer is itself the sign that makes sdd1_cpu_read
    // decompress at the next read.
    take_buffer_on(sdd1, &cs.buffer, &cs.bufferSize, &cs.bufferPos, cs.address, buffered ? size : 0, pos);
  }
}
