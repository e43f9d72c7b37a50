// Lifecycle of the PPU record, its "PPU0" state block and the rollback residue.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/runtime_globals.h"
#include "runtime/core/frame/machine.h"
#include "runtime/ppu/ppu.h"

namespace {

// A byte-vector stream that serves both directions like the runtime's own.
struct VecStream {
  // Must stay the first member: the callbacks receive a pointer to it and cast that back to the
  // whole VecStream.
  SaveLoadInfo head;
  std::vector<u8>* bytes;
  size_t pos;
};

// Appends at the end of the vector; pos plays no part when saving.
static void vec_save(SaveLoadInfo* s, void* data, size_t n) {
  VecStream* v = (VecStream*)s;
  v->bytes->insert(v->bytes->end(), (u8*)data, (u8*)data + n);
}

// On a short stream the assertion returns from this callback with data unwritten and pos unmoved.
// The test is then marked failed, but ppu_saveload carries on.
static void vec_load(SaveLoadInfo* s, void* data, size_t n) {
  VecStream* v = (VecStream*)s;
  ASSERT_LE(v->pos + n, v->bytes->size());
  memcpy(data, v->bytes->data() + v->pos, n);
  v->pos += n;
}

// Looks ahead without moving pos: off counts from the current position, and a range past the end
// gives false with buf untouched.
static bool vec_peek(SaveLoadInfo* s, size_t off, void* buf, size_t n) {
  VecStream* v = (VecStream*)s;
  if (v->pos + off + n > v->bytes->size()) return false;
  memcpy(buf, v->bytes->data() + v->pos + off, n);
  return true;
}

// Saving and loading share ppu_saveload; the callbacks in the stream's head decide the direction.
// No peek function is supplied here.
static std::vector<u8> save(Ppu* ppu) {
  std::vector<u8> out;
  VecStream s{{vec_save, nullptr}, &out, 0};
  ppu_saveload(ppu, &s.head);
  return out;
}

static void load(Ppu* ppu, std::vector<u8>& bytes) {
  VecStream s{{vec_load, vec_peek}, &bytes, 0};
  ppu_saveload(ppu, &s.head);
  // The load has to consume the block exactly, with no bytes left over.
  EXPECT_EQ(s.pos, bytes.size());
}

static u16 le16(const std::vector<u8>& b, size_t at) {
  return (u16)(b[at] | b[at + 1] << 8);
}

// Each test owns its PPU and frees it in TearDown. Tests that need a second record create and free
// that one themselves.
struct PpuState : ::testing::Test {
  Ppu* ppu = nullptr;
  void SetUp() override {
    rtl_machine_destroy();  // a PPU of its own, with no machine around it
    ppu = ppu_init();
    ASSERT_NE(ppu, nullptr);
    ppu_reset(ppu);
  }
  void TearDown() override { ppu_free(ppu); }
  // The port takes the register number, the low byte of $21xx.
  void w(u16 address, u8 value) { ppu_write(ppu, (u8)(address - 0x2100), value); }
};

// Values go in through the ports where possible and are then looked up by byte offset, so moving a
// field in the block fails here even if save and load still agree with each other.
TEST_F(PpuState, BlockBytesSitAtTheirFixedOffsets) {
  w(0x2100, 0x8F);
  w(0x2105, 0x09);
  w(0x2109, 0x5C);
  w(0x210C, 0x76);
  w(0x2112, 0x34);
  w(0x2112, 0x02);  // BG3VOFS = $234
  w(0x211E, 0xCD);
  w(0x211E, 0xAB);  // M7D
  w(0x2132, 0xFF);  // fixed colour $7FFF
  w(0x2125, 0xA5);
  w(0x2129, 0x99);
  w(0x212B, 0x0C);
  w(0x2133, 0x04);
  // Selects CGRAM word 7; the next two writes supply its low and high bytes, giving $4321.
  w(0x2121, 0x07);
  w(0x2122, 0x21);
  w(0x2122, 0x43);
  w(0x2102, 0x02);
  w(0x2104, 0x65);
  w(0x2104, 0x87);
  ppu->high_oam[31] = 0xEE;
  ppu->vram[0x7FFF] = 0xCAFE;
  ppu->vram[0] = 0xBEEF;

  std::vector<u8> b = save(ppu);
  ASSERT_EQ(b.size(), (size_t)kPpuStateBlockSize);
  EXPECT_EQ(memcmp(b.data(), "PPU0", 4), 0);
  // The length field leaves out the 8-byte header: 64 register bytes, 512 of CGRAM, 512 of OAM, 32
  // of high OAM and 65,536 of VRAM make 66,656.
  EXPECT_EQ(b[4] | b[5] << 8 | b[6] << 16 | b[7] << 24, 66656);
  // Registers start after the tag and the length. Memory follows them: CGRAM at 8 + 64 = 72, OAM
  // at 584, high OAM at 1096 and VRAM at 1128.
  const size_t R = 8;
  EXPECT_EQ(b[R + 0], 0x8F);
  EXPECT_EQ(b[R + 4], 0x09);
  EXPECT_EQ(b[R + 6 + 2], 0x5C);
  EXPECT_EQ(b[R + 11], 0x76);
  // Vertical scrolls are 16-bit words from offset 22, and BG3 is index 2.
  EXPECT_EQ(le16(b, R + 22 + 2 * 2), 0x234);
  EXPECT_EQ(le16(b, R + 30 + 2 * 3), 0xABCD);
  EXPECT_EQ(le16(b, R + 46), 0x7FFF);
  // $2125 fills the third byte of the 32-bit windowsel, which starts at R + 48; its top byte stays
  // zero.
  EXPECT_EQ(b[R + 50], 0xA5);
  EXPECT_EQ(b[R + 51], 0x00);
  EXPECT_EQ(b[R + 55], 0x99);
  EXPECT_EQ(b[R + 57], 0x0C);
  EXPECT_EQ(b[R + 13], 0x04);
  EXPECT_EQ(le16(b, 72 + 2 * 7), 0x4321);
  EXPECT_EQ(le16(b, 584 + 2 * 2), 0x8765);
  EXPECT_EQ(b[1096 + 31], 0xEE);
  EXPECT_EQ(le16(b, 1128), 0xBEEF);
  EXPECT_EQ(le16(b, 1128 + 2 * 0x7FFF), 0xCAFE);
}

TEST_F(PpuState, RoundTripRestoresBlockAndLeavesLatchesAndCounters) {
  // The block's register part is the first 64 bytes of the record itself, so a raw byte pattern
  // covers its fields. It also overwrites fields that a load masks, which the next lines trim.
  for (int i = 0; i < 64; i++) ((u8*)ppu)[i] = (u8)(i * 7 + 1);
  // Keep the values in range so that they survive the load unmasked.
  for (int i = 0; i < 4; i++) ppu->hscroll[i] &= 0x3FF, ppu->vscroll[i] &= 0x3FF;
  for (int i = 4; i < 8; i++) ppu->m7matrix[i] &= 0x1FFF;
  ppu->fixed_color &= 0x7FFF;
  for (int i = 0; i < kPpuVramWords; i++) ppu->vram[i] = (u16)(i * 31);
  for (int i = 0; i < 256; i++) ppu->cgram[i] = (u16)(i * 3), ppu->oam[i] = (u16)(i * 5);
  std::vector<u8> b = save(ppu);
  // The expected contents without the 8-byte header, taken from the record directly rather than
  // from the saved stream.
  std::vector<u8> image(kPpuStateBlockSize - 8);
  memcpy(image.data(), ppu, 64);
  // One copy from cgram onward takes CGRAM, OAM, high OAM and VRAM, which relies on their lying
  // next to each other in the record.
  memcpy(image.data() + 64, ppu->cgram, kPpuStateMemorySize);

  // Same contents back into the same record: nothing changed, nothing counted.
  ppu->vram_pointer = 0x4444;
  // Like the VRAM pointer above, this port address is outside the block, so the load must leave
  // the new value alone.
  ppu->oam_adr = 9;
  u32 vc = ppu->vram_change_count, oc = ppu->oam_change_count;
  load(ppu, b);
  EXPECT_EQ(ppu->vram_change_count, vc);
  EXPECT_EQ(ppu->oam_change_count, oc);
  EXPECT_EQ(ppu->vram_pointer, 0x4444);
  EXPECT_EQ(ppu->oam_adr, 9);

  // Into a fresh record: every byte of the block arrives; VRAM and OAM changed once each.
  Ppu* other = ppu_init();
  ASSERT_NE(other, nullptr);
  ppu_reset(other);
  load(other, b);
  EXPECT_EQ(memcmp(other, image.data(), 64), 0);
  EXPECT_EQ(memcmp(other->cgram, image.data() + 64, kPpuStateMemorySize), 0);
  // The counter goes up once for the whole load, however many words differ.
  EXPECT_EQ(other->vram_change_count, 1u);
  EXPECT_EQ(other->oam_change_count, 1u);
  EXPECT_EQ(other->vram_increment, 1);  // a latch, not part of the block
  // Saving the copy again must give the same bytes, header included.
  EXPECT_EQ(save(other), b);
  ppu_free(other);
}

TEST_F(PpuState, LoadDoesNotCheckTheHeaderAndCountsOnlyRealChanges) {
  std::vector<u8> b = save(ppu);
  memcpy(b.data(), "XXXX", 4);
  // Byte 100 of VRAM is the low half of word 50.
  b[1128 + 100] = 0x12;  // one VRAM byte
  load(ppu, b);
  EXPECT_EQ(ppu->vram[50], 0x0012);
  EXPECT_EQ(ppu->vram_change_count, 1u);
  EXPECT_EQ(ppu->oam_change_count, 0u);
  // The VRAM edit is still in the block but now matches the record, so only the OAM counter moves.
  // The high table counts as OAM.
  b[1096] = 0x01;  // one high OAM byte
  load(ppu, b);
  EXPECT_EQ(ppu->vram_change_count, 1u);
  EXPECT_EQ(ppu->oam_change_count, 1u);
}

// Setting every bit shows the widths that remain after a load: 10 bits for scrolls, 13 for the
// last four mode-7 words and 15 for the fixed colour.
TEST_F(PpuState, LoadMasksFieldsThatRenderersUseAsIndexes) {
  std::vector<u8> b = save(ppu);
  memset(b.data() + 8 + 14, 0xFF, 16);  // hscroll, vscroll
  memset(b.data() + 8 + 30, 0xFF, 16);  // m7matrix
  memset(b.data() + 8 + 46, 0xFF, 2);   // fixed_color
  load(ppu, b);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(ppu->hscroll[i], 0x3FF);
    EXPECT_EQ(ppu->vscroll[i], 0x3FF);
    EXPECT_EQ(ppu->m7matrix[i], 0xFFFF);  // the 16-bit matrix keeps its sign bits
    EXPECT_EQ(ppu->m7matrix[4 + i], 0x1FFF);
  }
  EXPECT_EQ(ppu->fixed_color, 0x7FFF);
}

TEST_F(PpuState, ResetKeepsHostBindingsAndClearsTheRest) {
  // These arrays only lend their addresses; nothing is drawn into them.
  u32 target[4];
  u32 surf[4];
  ppu->pixels = target;
  ppu->pitch = 1024;
  ppu->render_flags = 9;
  ppu->mode7hd.pixels = surf;
  ppu->mode7hd.scale = 2;
  ppu->overlay_pixels[3] = surf;
  ppu->overlay_pitch[3] = 2048;
  ppu->extra_max = 64;
  ppu->hud_split = 0x85;
  ppu->overlay_captures[1].x1 = 5;
  ppu->line_enhancer = [](Ppu*, u32, bool, void*) {};
  ppu->vram[3] = 7;
  ppu->oam_hist_line = 40;
  ppu_reset(ppu);
  EXPECT_EQ(ppu->pixels, target);
  EXPECT_EQ(ppu->pitch, 1024u);
  EXPECT_EQ(ppu->render_flags, 9u);
  EXPECT_EQ(ppu->mode7hd.pixels, surf);
  EXPECT_EQ(ppu->mode7hd.scale, 2u);
  EXPECT_EQ(ppu->overlay_pixels[3], surf);
  EXPECT_EQ(ppu->overlay_pitch[3], 2048u);
  EXPECT_EQ(ppu->extra_max, 0);
  EXPECT_EQ(ppu->hud_split, 0);
  EXPECT_EQ(ppu->overlay_captures[1].x1, 0);
  EXPECT_EQ(ppu->line_enhancer, nullptr);
  EXPECT_EQ(ppu->vram[3], 0);
  EXPECT_EQ(ppu->oam_hist_line, -1);
  EXPECT_EQ(ppu->oam_hist_gate, 1);
  w(0x2118, 0x01);
  // The pointer moved by one, so reset left a step of 1 that takes effect on the low-byte write.
  EXPECT_EQ(ppu->vram_pointer, 1);
}

TEST_F(PpuState, InitStartsWithEmptySpriteHistory) {
  Ppu* fresh = ppu_init();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->oam_hist_gate, 1);
  EXPECT_EQ(fresh->oam_hist_line, -1);
  // With a step of 0 the VRAM port would stay on one word, so a new record needs ppu_reset, or a
  // $2115 write, before port writes can advance.
  EXPECT_EQ(fresh->vram_increment, 0);  // only reset sets the increment
  ppu_free(fresh);
}

TEST_F(PpuState, RollbackResidueRoundTripAndFlagsRestoreAsBooleans) {
  ppu->oam_adr = 0x42;
  ppu->oam_in_high = 1;
  ppu->oam_second_write = 1;
  ppu->oam_buffer = 0x99;
  ppu->oam_hist_line = 77;
  for (int i = 0; i < 128; i++) {
    // Runs from -64 to 63, so negative positions have to survive the round trip too.
    ppu->oam_hist_x[i] = (i16)(i - 64);
    ppu->oam_hist_key[i] = 0x01000000u + i;
    ppu->oam_edge_count[i] = (u8)(i & 3);
  }
  ppu->oam_hist_seen[15] = 0x80;
  PpuRollbackResidue r;
  // A fill pattern that reveals which bytes the getter leaves unwritten.
  memset(&r, 0xCC, sizeof(r));
  ppu_rb_residue_get(ppu, &r);
  const u8* raw = (const u8*)&r;
  EXPECT_EQ(raw[0], 0x42);
  EXPECT_EQ(raw[4] | raw[5] << 8, 77);
  EXPECT_EQ(raw[262], 0xCC);  // the two gap bytes are not written
  EXPECT_EQ(raw[263], 0xCC);
  EXPECT_EQ(raw[264], 0x00);  // key[0] = $01000000, little-endian
  EXPECT_EQ(raw[267], 0x01);
  // The 128 four-byte keys run from 264 to 775; the 16 seen bytes follow at 776 and the edge
  // counts at 792.
  EXPECT_EQ(raw[776 + 15], 0x80);
  EXPECT_EQ(raw[792 + 3], 3);

  Ppu* other = ppu_init();
  ASSERT_NE(other, nullptr);
  r.oam_in_high = 7;
  // Has bit 0 clear, so restoring it as 1 takes a test for non-zero; masking with 1 would give 0.
  r.oam_second_write = 0x80;
  ppu_rb_residue_set(other, &r);
  EXPECT_EQ(other->oam_in_high, 1);
  EXPECT_EQ(other->oam_second_write, 1);
  EXPECT_EQ(other->oam_adr, 0x42);
  EXPECT_EQ(other->oam_buffer, 0x99);
  EXPECT_EQ(other->oam_hist_line, 77);
  EXPECT_EQ(memcmp(other->oam_hist_x, ppu->oam_hist_x, sizeof(ppu->oam_hist_x)), 0);
  EXPECT_EQ(memcmp(other->oam_hist_key, ppu->oam_hist_key, sizeof(ppu->oam_hist_key)), 0);
  EXPECT_EQ(memcmp(other->oam_edge_count, ppu->oam_edge_count, sizeof(ppu->oam_edge_count)), 0);
  EXPECT_EQ(other->oam_hist_seen[15], 0x80);

  // Null on either side does nothing.
  ppu_rb_residue_set(nullptr, &r);
  ppu_rb_residue_get(nullptr, &r);
  ppu_rb_residue_set(other, nullptr);
  ppu_rb_residue_get(other, nullptr);
  // The address set earlier is still there after the calls with a null record or a null residue.
  EXPECT_EQ(other->oam_adr, 0x42);
  ppu_free(other);
}

}  // namespace
