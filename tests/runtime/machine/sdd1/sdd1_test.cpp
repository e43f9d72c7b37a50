// S-DD1: registers, memory controller, the decompressor against hand-derived
// streams and a compressor of its own, the DMA and read paths, the state block.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/machine/sdd1/sdd1.h"
#include "tests/runtime/machine/sdd1/sdd1_encoder.h"

namespace {

// A length of 0 asks for 65,536 bytes, since the size parameter has only 16 bits, so the buffer is
// sized to match. It starts as $EE so that a byte the decompressor fails to write shows up in the
// comparison.
std::vector<u8> decode(const std::vector<u8>& stream, u32 length) {
  std::vector<u8> out(length ? length : 0x10000, 0xEE);
  sdd1_decompress(out.data(), stream.data(), (u32)stream.size(), (u16)length);
  return out;
}

// Inputs with structure (runs, gradients, sparse planes) and without.
std::vector<std::vector<u8>> sample_data(std::mt19937& rng) {
  std::vector<std::vector<u8>> sets;
  // Calls fn once per index, in ascending order. The random sets below draw from the caller's
  // seeded generator, so the order of the add calls fixes their contents and each run gets the
  // same data.
  auto add = [&](size_t n, auto fn) {
    std::vector<u8> v(n);
    for (size_t i = 0; i < n; i++) v[i] = fn(i);
    sets.push_back(v);
  };
  add(1, [](size_t) { return (u8)0x5A; });
  add(2, [](size_t i) { return (u8)(i ? 0x81 : 0x7E); });
  // Odd sizes (1, 3 and 4097) matter for types $00, $40 and $80: the encoder codes bytes in pairs
  // and adds a zero partner to the last one, which the decoder must not write out.
  add(3, [](size_t i) { return (u8)(0xF0 >> i); });
  add(256, [](size_t) { return (u8)0; });
  add(256, [](size_t) { return (u8)0xFF; });
  add(1000, [](size_t i) { return (u8)i; });
  add(2048, [](size_t i) { return (u8)((i / 32) & 1 ? 0xFF : 0x00); });
  add(4096, [](size_t i) { return (u8)(i % 97 == 0 ? 0x10 : 0); });
  add(4097, [&](size_t) { return (u8)rng(); });
  // A bit survives only if it is set in three draws, so about one bit in eight is 1.
  add(3000, [&](size_t) { return (u8)(rng() & rng() & rng()); });  // mostly zero bits
  return sets;
}

TEST(Sdd1Decoder, HandDerivedStreams) {
  // The size of expected is also the length asked for, and a stream may be shorter than its output
  // needs: {0xC0} holds four codewords after the header nibble and the rest come from zeros past
  // the end. In the type $00 case each plane yields 1,1,0,0,0,1,0,1 from contexts 0,1,1,0,0,0,1,2,
  // and the most significant bit comes first, giving $C5. Type $C0 fills bytes from the least
  // significant bit: 1,1,0,0,0,0,1,1 is $C3.
  struct Case {
    const char* name;
    std::vector<u8> stream;
    std::vector<u8> expected;
  } cases[] = {
      // Every codeword "0": runs of more-probable zeros only.
      {"zeros, type $00", {0x00, 0x00, 0x00}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"zeros, type $C0", {0xC0}, {0, 0, 0, 0}},
      // Every codeword "1" of code 0: each bit is a less-probable symbol.
      // Contexts start at state 0 with MPS 0: 1, then (state 25, MPS 1) 0,
      // then (state 1) 0 with the MPS flipping back, then 1.
      // Type $C0, first byte: planes 0-7 alternate contexts 0 and 16.
      {"ones, type $C0", {0xCF, 0xFF, 0xFF}, {0xC3}},
      // Type $00: planes 0 and 1 interleaved, contexts from each plane's bits.
      {"ones, type $00", {0x0F, 0xFF, 0xFF, 0xFF}, {0xC5, 0xC5}},
      // Five codewords "0" take contexts 0 and 16 through states 0, 25, 26;
      // plane 4 opens a code-1 run of two that plane 5 finishes; plane 6
      // reads the code-1 codeword "11" (count 0: a lone less-probable
      // symbol, output 1); plane 7 opens a code-2 run of zeros.
      {"code-1 codeword, type $C0", {0xC0, 0x60}, {0x40}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(c.stream, (u32)c.expected.size()), c.expected) << c.name;
  }
}

TEST(Sdd1Decoder, RoundTripsEveryTypeAndContextMode) {
  std::mt19937 rng(1234);
  std::vector<std::vector<u8>> sets = sample_data(rng);
  for (u8 type : {0x00, 0x40, 0x80, 0xC0}) {
    for (u8 ctx : {0x00, 0x10, 0x20, 0x30}) {
      for (const std::vector<u8>& data : sets) {
        std::vector<u8> stream = sdd1enc::encode(data, type, ctx);
        // Only the high nibble is the header; the low nibble already holds the first codeword bits
        // and depends on the data.
        ASSERT_EQ(stream[0] & 0xF0, type | ctx);
        ASSERT_EQ(decode(stream, (u32)data.size()), data)
            << "type " << (int)type << " ctx " << (int)ctx << " size " << data.size();
      }
    }
  }
}

TEST(Sdd1Decoder, FullLengthRunAndCompression) {
  std::vector<u8> tiles(0x10000);
  // One 16-byte block in three carries $3C, $1E, $0F, $07 repeated; the others are zero, which
  // gives the model long runs to code.
  for (size_t i = 0; i < tiles.size(); i++) tiles[i] = (u8)((i / 16) % 3 == 0 ? 0x3C >> (i & 3) : 0);
  std::vector<u8> stream = sdd1enc::encode(tiles, 0x00, 0x10);
  EXPECT_LT(stream.size(), tiles.size() / 2) << "structured data compresses";
  EXPECT_EQ(decode(stream, 0), tiles) << "length 0 means 65,536";
}

// Bytes past the input's end read as 0: a truncated stream decodes as if it
// were padded with zeros, and never reads beyond its buffer.
TEST(Sdd1Decoder, TruncatedAndCraftedStreamsStayInsideTheirBuffer) {
  std::mt19937 rng(99);
  std::vector<u8> data(512);
  for (u8& b : data) b = (u8)rng();
  std::vector<u8> full = sdd1enc::encode(data, 0x40, 0x20);
  // A cut of 0 removes even the header, so the decoder has to take type $00 and context bits $00
  // from the zeros it supplies. The last cut loses just the final byte.
  for (size_t cut : {(size_t)0, (size_t)1, (size_t)2, full.size() / 3, full.size() - 1}) {
    // Exact-size heap copies, so the sanitizer build sees any overread.
    std::vector<u8> truncated(full.begin(), full.begin() + cut);
    std::vector<u8> padded = truncated;
    // Writes out the zeros that the decoder must supply by itself for the truncated copy, so both
    // calls should see the same bits.
    padded.resize(full.size() + 64, 0);
    std::vector<u8> out(data.size());
    sdd1_decompress(out.data(), truncated.data(), (u32)truncated.size(), (u16)out.size());
    EXPECT_EQ(out, decode(padded, (u32)data.size())) << cut;
  }
  // Nothing is expected of the output here; the runs only exercise arbitrary headers and codewords
  // on exactly sized buffers. The output size is 1 to 3000, never 0, because 0 would ask for
  // 65,536 bytes and overrun the vector.
  for (int n = 0; n < 40; n++) {
    std::vector<u8> junk(1 + rng() % 24);
    for (u8& b : junk) b = (u8)rng();
    std::vector<u8> out(1 + rng() % 3000);
    sdd1_decompress(out.data(), junk.data(), (u32)junk.size(), (u16)out.size());
  }
  std::vector<u8> out(64, 0xEE);
  sdd1_decompress(out.data(), nullptr, 0, 64);
  EXPECT_EQ(out, std::vector<u8>(64, 0)) << "no input: all zero bits";
}

// ---------------------------------------------------------------------------

struct Sdd1Chip : ::testing::Test {
  // The chip is created on this vector's data, and place() patches it afterwards, expecting the
  // chip to see the new bytes. Change its size only through make(), which builds a new chip.
  std::vector<u8> rom;
  Sdd1* s = nullptr;
  void make(size_t size) {
    rom.resize(size);
    // i * 7 alone repeats every 256 bytes. The second term adds one per 4 KB, so offsets 0 and
    // 0x1000 hold 0 and 1 instead of the same value.
    for (size_t i = 0; i < size; i++) rom[i] = (u8)(i * 7 + (i >> 12));
    // On the first call s is still null, so the fixture relies on sdd1_destroy accepting null.
    sdd1_destroy(s);
    s = sdd1_create(rom.data(), (u32)rom.size());
    sdd1_reset(s);
  }
  // Six megabytes give valid 1 MB windows for bank selects 0 to 5; larger selects point past the
  // image.
  void SetUp() override { make(0x600000); }
  void TearDown() override { sdd1_destroy(s); }
  // There is no bounds check: offset plus the stream's size must lie within rom.
  void place(u32 offset, const std::vector<u8>& bytes) {
    memcpy(&rom[offset], bytes.data(), bytes.size());
  }
};

TEST_F(Sdd1Chip, Registers) {
  // Reset leaves the four bank selects at 0, 1, 2 and 3, so the banks from $C0 up show the first
  // four megabytes in order.
  for (int i = 0; i < 4; i++) EXPECT_EQ(sdd1_read(s, (u16)(0x4804 + i)), i);
  sdd1_write(s, 0x4804, 0xFF);
  // A bank select keeps bit 7 and the low four bits: $FF reads back as $8F.
  EXPECT_EQ(sdd1_read(s, 0x4804), 0x8F);
  // A stream is armed only when its bit is set in both $4800 and $4801: $81 and $03 share bit 0
  // alone.
  sdd1_write(s, 0x4800, 0x81);
  sdd1_write(s, 0x4801, 0x03);
  sdd1_write(s, 0x4802, 0x44);
  EXPECT_EQ(sdd1_read(s, 0x4800), 0x81);
  EXPECT_EQ(sdd1_read(s, 0x4801), 0x03);
  for (u16 a : {0x4802, 0x4803, 0x4808, 0x480F}) EXPECT_EQ(sdd1_read(s, a), 0) << std::hex << a;
  EXPECT_TRUE(s->cpuStreams[0].armed);
  EXPECT_FALSE(s->cpuStreams[1].armed) << "$4800 bit 1 clear";
  // The DMA channel registers feed the read streams.
  struct Write {
    u16 address;
    u8 value;
  } writes[] = {{0x4352, 0x34}, {0x4353, 0x12}, {0x4354, 0xC5}, {0x4355, 0x78}, {0x4356, 0x56}, {0x4350, 0x99}};
  // The second-lowest hex digit of the address is the channel, here 5. Registers 2 to 4 hold the
  // address from low byte to bank, and 5 and 6 the size, low byte first. The write to $4350 must
  // leave both unchanged.
  for (const Write& w : writes) sdd1_dma_channel_write(s, w.address, w.value);
  EXPECT_EQ(s->cpuStreams[5].address, 0xC51234u);
  EXPECT_EQ(s->cpuStreams[5].size, 0x5678);
  sdd1_reset(s);
  EXPECT_EQ(sdd1_read(s, 0x4804), 0);
  EXPECT_EQ(sdd1_read(s, 0x4807), 3);
  EXPECT_EQ(sdd1_read(s, 0x4801), 0);
  EXPECT_EQ(s->cpuStreams[5].address, 0u);
  EXPECT_EQ(sdd1_read(nullptr, 0x4804), 0);
}

TEST_F(Sdd1Chip, MemoryController) {
  sdd1_write(s, 0x4804, 0x05);
  // Address bits 20 and 21 choose one of $4804 to $4807, and the low 20 bits are the offset inside
  // that megabyte. With $4804 = 5, $C12345 becomes 5 * 0x100000 + 0x12345 = 0x512345.
  struct Case {
    u32 address;
    u32 offset;
  } cases[] = {
      {0xC12345, 0x512345}, {0xC00000, 0x500000}, {0xD00000, 0x100000},  // $4805 = 1
      {0xE54321, 0x254321}, {0xFFFFFF, 0x3FFFFF}, {0x012345, 0x512345},  // low banks use the same windows
  };
  for (const Case& c : cases) EXPECT_EQ(sdd1_mmc_offset(s, c.address), c.offset) << std::hex << c.address;
  EXPECT_EQ(sdd1_mmc_read(s, 0xC12345), rom[0x512345]);
  sdd1_write(s, 0x4806, 0x0F);  // past the 6 MB image
  EXPECT_EQ(sdd1_mmc_offset(s, 0xE00000), kSdd1NoOffset);
  EXPECT_EQ(sdd1_mmc_read(s, 0xE00000), 0);
  EXPECT_EQ(sdd1_mmc_read(nullptr, 0xC00000), 0);

  // The plain LoROM offset is (bank & 0x7F) * 0x8000 + (address & 0x7FFF), so $21:8000 gives
  // 0x108000. Bit 7 of $4805 cuts the bank to its low five bits for $00-$3F, giving 0x008000, and
  // bit 7 of $4807 does so for $80-$BF. Addresses below $8000 and banks outside those ranges have
  // no offset.
  struct Window {
    u8 bank;
    u16 address;
    u8 r4805, r4807;
    u32 offset;
  } windows[] = {
      {0x21, 0x8000, 0x80, 0x00, 0x008000}, {0x21, 0x8000, 0x00, 0x00, 0x108000},
      {0x01, 0x8000, 0x80, 0x00, 0x008000}, {0x3F, 0xFFFF, 0x80, 0x00, 0x0FFFFF},
      {0xA1, 0x8000, 0x80, 0x00, 0x108000}, {0xA1, 0x8000, 0x00, 0x80, 0x008000},
      {0x80, 0x9234, 0x00, 0x00, 0x001234}, {0x21, 0x7FFF, 0x00, 0x00, kSdd1NoOffset},
      {0x40, 0x8000, 0x00, 0x00, kSdd1NoOffset}, {0xC0, 0x8000, 0x00, 0x00, kSdd1NoOffset},
  };
  for (const Window& w : windows) {
    sdd1_write(s, 0x4805, w.r4805);
    sdd1_write(s, 0x4807, w.r4807);
    EXPECT_EQ(sdd1_lorom_window_offset(s, w.bank, w.address), w.offset) << std::hex << (int)w.bank;
  }
  // The new chip is reset, so bit 7 of $4805 is clear and $21:8000 maps to 0x108000, past the
  // 0x100000 bytes present.
  make(0x100000);
  EXPECT_EQ(sdd1_lorom_window_offset(s, 0x21, 0x8000), kSdd1NoOffset) << "beyond a 1 MB ROM";
}

TEST_F(Sdd1Chip, DmaPathDecompressesAndClearsTheChannel) {
  std::vector<u8> data(0x10000);
  for (size_t i = 0; i < data.size(); i++) data[i] = (u8)((i & 0x1F) < 8 ? i >> 5 : 0);
  std::vector<u8> stream = sdd1enc::encode(data, 0x80, 0x30);
  // $E1:2340 is offset 0x12340 in the $E0 window, and select 2 adds 0x200000, so the stream
  // belongs at 0x212340.
  place(0x212340, stream);
  sdd1_write(s, 0x4806, 0x02);  // banks $E0-$EF show the third megabyte
  sdd1_write(s, 0x4800, 0x04);
  sdd1_write(s, 0x4801, 0x04);
  sdd1_dma_init(s, 2, 0xE12340, 0);  // size 0: 65,536 bytes
  ASSERT_TRUE(sdd1_dma_active(s, 2));
  std::vector<u8> got;
  while (sdd1_dma_active(s, 2)) got.push_back(sdd1_dma_get_byte(s, 2));
  EXPECT_EQ(got, data);
  EXPECT_EQ(sdd1_read(s, 0x4801), 0) << "bit cleared when the transfer ends";
  // The source address stays at the transfer's start while streamAddress moves on with the input
  // consumed, which can't exceed the stream's own size.
  EXPECT_EQ(sdd1_dma_src_addr(s, 2), 0xE12340u);
  EXPECT_GT(s->dmaChannels[2].streamAddress, 0xE12340u);
  EXPECT_LE(s->dmaChannels[2].streamAddress, 0xE12340u + stream.size());

  // Not decompressed: $4800 bit clear, or no ROM.
  sdd1_write(s, 0x4800, 0x00);
  // The finished transfer cleared this bit, so it is set again to leave $4800 as the only reason
  // for refusal.
  sdd1_write(s, 0x4801, 0x04);
  sdd1_dma_init(s, 2, 0xE12340, 16);
  EXPECT_FALSE(sdd1_dma_active(s, 2));
  EXPECT_EQ(sdd1_dma_get_byte(s, 2), 0);
  EXPECT_FALSE(sdd1_dma_active(s, 9));
}

TEST_F(Sdd1Chip, ReadPathServesTheArmedStream) {
  // 300 is 0x012C, the size written to $4315 and $4316 below.
  std::vector<u8> data(300);
  for (size_t i = 0; i < data.size(); i++) data[i] = (u8)(i * i);
  place(0x008000, sdd1enc::encode(data, 0xC0, 0x00));
  for (auto [a, v] : {std::pair{0x4312, 0x00}, {0x4313, 0x80}, {0x4314, 0xC0}, {0x4315, 0x2C}, {0x4316, 0x01}})
    sdd1_dma_channel_write(s, (u16)a, (u8)v);
  u8 byte = 0;
  EXPECT_FALSE(sdd1_cpu_read(s, 0xC08000, &byte)) << "not enabled yet";
  sdd1_write(s, 0x4800, 0x02);
  sdd1_write(s, 0x4801, 0x02);
  EXPECT_FALSE(sdd1_cpu_read(s, 0xC08001, &byte)) << "another address reads plain ROM";
  std::vector<u8> got;
  while (sdd1_cpu_read(s, 0xC08000, &byte)) got.push_back(byte);
  EXPECT_EQ(got, data);
  EXPECT_EQ(sdd1_read(s, 0x4801), 0);
  EXPECT_FALSE(s->cpuStreams[1].armed);

  // Disarming through $4801 drops what was left.
  sdd1_write(s, 0x4801, 0x02);
  ASSERT_TRUE(sdd1_cpu_read(s, 0xC08000, &byte));
  EXPECT_EQ(byte, data[0]);
  ASSERT_TRUE(sdd1_cpu_read(s, 0xC08000, &byte));
  EXPECT_EQ(byte, data[1]);
  sdd1_write(s, 0x4801, 0x00);
  EXPECT_EQ(s->cpuStreams[1].buffer, nullptr);
  sdd1_write(s, 0x4801, 0x02);
  ASSERT_TRUE(sdd1_cpu_read(s, 0xC08000, &byte));
  // Continuing the dropped run would have returned data[2], which is 4, instead of 0.
  EXPECT_EQ(byte, data[0]) << "a fresh run starts at the beginning";
}

TEST_F(Sdd1Chip, StandAloneDecompressionCountsWhatItWrote) {
  std::vector<u8> data(0x10000);
  for (size_t i = 0; i < data.size(); i++) data[i] = (u8)(i >> 8);
  std::vector<u8> stream = sdd1enc::encode(data, 0x00, 0x00);
  place(0x100000, stream);
  std::vector<u8> out(70000, 0xEE);
  // The count is capped at 0xFFFF, one short of the full 65,536 that a DMA size of 0 gives. Here a
  // length of 0 yields nothing.
  EXPECT_EQ(sdd1_decompress_to_buf(s, 0xD00000, 70000, out.data(), 70000), 0xFFFFu);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 0xFFFF, data.begin()));
  EXPECT_EQ(out[0xFFFF], 0xEE) << "nothing past the count";
  EXPECT_EQ(sdd1_decompress_to_buf(s, 0xD00000, 100, out.data(), 10), 10u);
  EXPECT_EQ(sdd1_decompress_to_buf(s, 0xD00000, 0, out.data(), 10), 0u);
  EXPECT_EQ(sdd1_decompress_to_buf(s, 0xD00000, 10, nullptr, 10), 0u);

  std::vector<u8> copy(2000, 0xEE);
  EXPECT_EQ(sdd1_test_decompress(s, 0xD00000, 2000, copy.data(), 2000), 2000u);
  EXPECT_TRUE(std::equal(copy.begin(), copy.end(), data.begin()));
  // A stream at the very end of the ROM: the copy past the end is zeros.
  std::vector<u8> tail = {0xC0, 0x00};
  // With $4807 = 5, $FFFFFE maps to 0x5FFFFE, the last two bytes of the 6 MB image.
  place((u32)rom.size() - 2, tail);
  sdd1_write(s, 0x4807, 0x05);
  EXPECT_EQ(sdd1_test_decompress(s, 0xFFFFFE, 100, copy.data(), 100), 100u);
  EXPECT_EQ(std::vector<u8>(copy.begin(), copy.begin() + 100), std::vector<u8>(100, 0));
  sdd1_write(s, 0x4807, 0x0F);
  EXPECT_EQ(sdd1_test_decompress(s, 0xF00000, 100, copy.data(), 100), 0u) << "offset past the ROM";
}

// An in-memory save stream: saving appends to bytes, loading copies from pos onwards. Both
// directions advance pos, so rewind it to 0 before loading. Loads aren't bounds-checked, so bytes
// must hold the whole block.
struct Buffer : SaveLoadInfo {
  std::vector<u8> bytes;
  size_t pos = 0;
  bool loading = false;
  Buffer() {
    func = [](SaveLoadInfo* self, void* data, size_t n) {
      Buffer* b = static_cast<Buffer*>(self);
      if (b->loading) memcpy(data, &b->bytes[b->pos], n);
      else b->bytes.insert(b->bytes.end(), (u8*)data, (u8*)data + n);
      b->pos += n;
    };
    peek = nullptr;
  }
};

TEST_F(Sdd1Chip, StateBlock) {
  sdd1_write(s, 0x4800, 0x88);
  sdd1_write(s, 0x4801, 0x08);
  sdd1_write(s, 0x4805, 0x83);
  sdd1_dma_init(s, 3, 0xC01234, 0x0300);
  Buffer b;
  sdd1_saveload(s, &b);
  ASSERT_EQ(b.bytes.size(), (size_t)kSdd1StateBlockSize);
  const u8 head[] = {0x88, 0x08, 0x00, 0x83, 0x02, 0x03};
  EXPECT_EQ(std::vector<u8>(b.bytes.begin(), b.bytes.begin() + 6), std::vector<u8>(head, head + 6));
  // Six register bytes ($4800, $4801, $4804-$4807) come first, then 14 bytes per channel. Within a
  // record, byte 0 is the active flag, the source address starts at 1, the stream address at 5 and
  // the remaining count at 9, low bytes first. Both addresses are equal because no output has been
  // read yet.
  const u8* ch3 = &b.bytes[6 + 3 * 14];
  EXPECT_EQ(ch3[0], 1);
  EXPECT_EQ(ch3[1] | ch3[2] << 8 | ch3[3] << 16, 0xC01234);
  EXPECT_EQ(ch3[5] | ch3[6] << 8 | ch3[7] << 16, 0xC01234);
  EXPECT_EQ(ch3[9] | ch3[10] << 8, 0x0300);
  EXPECT_EQ(ch3[13], 0);

  // Clears the chip so that the values checked below can only come from the block.
  sdd1_reset(s);
  // Loading must apply the limits that normal use does: the select is masked to $8F as on a
  // register write, and a remaining count above 65,536 is cut to 0x10000.
  b.bytes[2] = 0xFF;              // bank select beyond its bits
  b.bytes[6 + 14 + 9] = 0xFF;     // channel 1 remaining: 0xFFFFFFFF
  b.bytes[6 + 14 + 10] = 0xFF;
  b.bytes[6 + 14 + 11] = 0xFF;
  b.bytes[6 + 14 + 12] = 0xFF;
  b.bytes[6 + 14] = 1;
  b.pos = 0;
  b.loading = true;
  sdd1_saveload(s, &b);
  EXPECT_EQ(sdd1_read(s, 0x4800), 0x88);
  EXPECT_EQ(sdd1_read(s, 0x4804), 0x8F);
  EXPECT_EQ(sdd1_read(s, 0x4805), 0x83);
  EXPECT_TRUE(sdd1_dma_active(s, 3));
  EXPECT_EQ(s->dmaChannels[3].remaining, 0x300u);
  EXPECT_EQ(s->dmaChannels[1].remaining, 0x10000u);
}

}  // namespace

namespace {

// The diagnostic switch is read once per process: the logged run gets a
// process of its own.
TEST(Sdd1DebugDeathTest, LogsRegisterWritesAndDecompressions) {
  // The threadsafe style runs the test binary again for the child, so the switch hasn't been read
  // before setenv sets it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto logged = [] {
    setenv("VELMORA_SDD1_DEBUG", "1", 1);
    std::vector<u8> rom(0x100000, 0);
    // Header $C0 means type $C0 with context bits $00; the zeros after it decode to zero bytes, as
    // the log pattern expects.
    rom[0x8000] = 0xC0;
    Sdd1* s = sdd1_create(rom.data(), (u32)rom.size());
    sdd1_reset(s);
    sdd1_write(s, 0x4800, 0x01);
    sdd1_write(s, 0x4801, 0x01);
    sdd1_dma_init(s, 0, 0xC08000, 4);
    while (sdd1_dma_active(s, 0)) sdd1_dma_get_byte(s, 0);
    sdd1_destroy(s);
    // EXPECT_EXIT needs the statement to end the process; returning from the lambda would fail the
    // test.
    exit(0);
  };
  EXPECT_EXIT(logged(), ::testing::ExitedWithCode(0),
              "\\[SDD1_WRITE\\] \\$4800=\\$01 \\(raw=\\$4800\\)\n"
              "\\[SDD1_WRITE\\] \\$4801=\\$01 \\(raw=\\$4801\\)\n"
              "(.|\n)*\\[SDD1_CM\\] bitplane_type=C0 contextBitsInfo=00 bit_number=0 currBitplane=0 currContext=0 -> bit=0\n"
              "(.|\n)*\\[SDD1_DECOMP\\] ch0 src=C08000 size=4 decomp=4 first16: 00 00 00 00 \n");
}

}  // namespace
