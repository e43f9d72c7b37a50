// Raster record and replay: register writes made while the CPU runs a frame
// are replayed line by line at draw time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/runtime_globals.h"
#include "runtime/machine/snes.h"
#include "runtime/ppu/ppu.h"
#include "machine_ppu.h"

namespace {

struct LineView {
  u8 tm;
  u8 bgmode;
  u16 hscroll0;
  int hdmaen;  // -1 none taken before this line
  bool operator==(const LineView&) const = default;
};

struct Raster : MachinePpuTest {
  // A CPU write on the given beam line.
  void cpu(u16 line, u16 address, u8 value) {
    snes->vPos = line;
    ppu_write(ppu, (u8)(address - 0x2100), value);
  }
  void hdmaen(u16 line, u8 value) { ppu_rasterRecord(0x420C, line, value); }
  // Leaves the OAM port mid-word at address $31.
  void w_oam_port() {
    cpu(230, 0x2102, 0x31);
    cpu(230, 0x2104, 0xAB);
  }
  void w_vram(u16 address, u8 value) {
    cpu(5, 0x2116, (u8)address);
    cpu(5, 0x2117, (u8)(address >> 8));
    cpu(5, 0x2118, value);
  }
  // What the frame driver does at draw time; returns the registers each line 1-224 is drawn with.
  std::vector<LineView> draw() {
    std::vector<LineView> lines(225);
    ppu_rasterRenderBegin(ppu);
    for (int i = 1; i <= 224; i++) {
      ppu_rasterApplyLine(ppu, i - 1);
      u8 v = 0;
      int taken = ppu_rasterTakeHdmaen(&v) ? v : -1;
      lines[i] = {ppu->tm, ppu->bgmode, ppu->hscroll[0], taken};
    }
    ppu_rasterRenderEnd(ppu);
    return lines;
  }
  std::string dump() {
    std::vector<char> buf(1 << 20);
    int n = ppu_rasterDebugDump(buf.data(), (int)buf.size());
    EXPECT_GT(n, 0);
    return std::string(buf.data(), n > 0 ? n : 0);
  }
  static int jsonInt(const std::string& s, const std::string& section, const std::string& key) {
    size_t at = s.find("\"" + section + "\"");
    at = s.find("\"" + key + "\":", at);
    return at == std::string::npos ? -1 : atoi(s.c_str() + at + key.size() + 3);
  }
};

TEST_F(Raster, EachLineSeesExactlyTheWritesMadeBeforeIt) {
  ppu->tm = 0x01;
  ppu_rasterBegin(ppu);
  cpu(230, 0x212C, 0x02);  // vblank before the picture: key 5
  cpu(0, 0x2105, 0x03);    // line 0: key 37, still before line 1
  cpu(100, 0x212C, 0x13);  // takes effect from line 101
  cpu(224, 0x212C, 0x1F);  // after the last drawn line
  auto lines = draw();
  EXPECT_EQ(lines[1].tm, 0x02);
  EXPECT_EQ(lines[1].bgmode, 0x03);
  EXPECT_EQ(lines[100].tm, 0x02);
  EXPECT_EQ(lines[101].tm, 0x13);
  EXPECT_EQ(lines[224].tm, 0x13);
  // After the draw the registers are the CPU's again, the write made after
  // the last drawn line among them.
  EXPECT_EQ(ppu->tm, 0x1F);
}

TEST_F(Raster, ReplayRestoresFieldStartAndIsRepeatable) {
  ppu_rasterBegin(ppu);
  cpu(10, 0x210D, 0x34);
  cpu(10, 0x210D, 0x01);
  hdmaen(20, 0x0C);
  cpu(50, 0x210D, 0x00);
  cpu(50, 0x210D, 0x02);
  cpu(60, 0x2105, 0x01);
  auto first = draw();
  EXPECT_EQ(first[11].hscroll0, 0x134);
  EXPECT_EQ(first[51].hscroll0, 0x200);
  EXPECT_EQ(first[21].hdmaen, 0x0C);
  EXPECT_EQ(first[10].bgmode, 0);  // the snapshot taken when recording began
  auto second = draw();
  EXPECT_EQ(first, second);
}

TEST_F(Raster, FieldBoundaryReplaysCompletedFieldAndThenCatchesUp) {
  ppu->tm = 0x01;
  ppu_rasterBegin(ppu);
  cpu(120, 0x212C, 0x04);
  snes->vPos = 225;
  ppu_rasterFieldBoundary();  // field 1 complete; next field records from here
  cpu(226, 0x212C, 0x08);     // the next frame's vblank
  cpu(230, 0x2105, 0x07);
  w_oam_port();
  auto lines = draw();
  EXPECT_EQ(lines[1].tm, 0x01);  // completed field, not the newer writes
  EXPECT_EQ(lines[121].tm, 0x04);
  EXPECT_EQ(lines[224].bgmode, 0);
  // After the draw the registers reflect the CPU's latest writes again.
  EXPECT_EQ(ppu->tm, 0x08);
  EXPECT_EQ(ppu->bgmode, 0x07);
  // The OAM port the CPU left behind is restored.
  EXPECT_EQ(ppu->oam_adr, 0x31);
  EXPECT_EQ(ppu->oam_second_write, 1);
  EXPECT_EQ(ppu->oam_buffer, 0xAB);
}

// A write on line 224 shows from the next frame on. The draw of its own frame
// stops before it, and the next field starts with it: every later frame shows
// it, however long the CPU writes nothing more.
TEST_F(Raster, AWriteOnTheLastDrawnLineShowsInEveryLaterFrame) {
  ppu_rasterBegin(ppu);
  cpu(100, 0x210D, 0x10);
  cpu(100, 0x210D, 0x00);
  cpu(224, 0x210D, 0x20);
  cpu(224, 0x210D, 0x00);
  cpu(224, 0x210F, 0x05);  // the first byte of a pair: the latch keeps it
  snes->vPos = 225;
  ppu_rasterFieldBoundary();
  auto own = draw();
  EXPECT_EQ(own[100].hscroll0, 0);
  EXPECT_EQ(own[224].hscroll0, 0x10);
  EXPECT_EQ(ppu->hscroll[0], 0x20);
  cpu(230, 0x210F, 0x01);  // the pair's second byte, after the draw
  EXPECT_EQ(ppu->hscroll[1], 0x105);
  for (int frame = 1; frame <= 3; frame++) {
    SCOPED_TRACE(frame);
    ppu_rasterBegin(ppu);
    ppu_rasterFieldBoundary();
    auto lines = draw();
    for (int i = 1; i <= 224; i++) ASSERT_EQ(lines[i].hscroll0, 0x20) << "line " << i;
    EXPECT_EQ(ppu->hscroll[0], 0x20);
    EXPECT_EQ(ppu->hscroll[1], 0x105);
  }
}

TEST_F(Raster, HdmaEnableIsHandedOutOnceOnItsLine) {
  ppu_rasterBegin(ppu);
  hdmaen(240, 0x01);  // before the picture
  hdmaen(77, 0x02);
  ppu_rasterRenderBegin(ppu);
  u8 v = 0xEE;
  EXPECT_FALSE(ppu_rasterTakeHdmaen(&v));
  ppu_rasterApplyLine(ppu, 0);
  EXPECT_TRUE(ppu_rasterTakeHdmaen(&v));
  EXPECT_EQ(v, 0x01);
  EXPECT_FALSE(ppu_rasterTakeHdmaen(&v));
  ppu_rasterApplyLine(ppu, 76);
  EXPECT_FALSE(ppu_rasterTakeHdmaen(&v));
  ppu_rasterApplyLine(ppu, 77);
  EXPECT_TRUE(ppu_rasterTakeHdmaen(&v));
  EXPECT_EQ(v, 0x02);
  EXPECT_FALSE(ppu_rasterTakeHdmaen(&v));
  ppu_rasterRenderEnd(ppu);
  // HDMAEN never reaches the PPU registers.
  EXPECT_EQ(jsonInt(dump(), "recording", "count"), 2);
}

TEST_F(Raster, FilterSkipsDataAndAddressPorts) {
  ppu_rasterBegin(ppu);
  const u16 skipped[] = {0x2104, 0x2115, 0x2116, 0x2117, 0x2118, 0x2119, 0x2121, 0x2122};
  for (u16 a : skipped) cpu(5, a, 0x11);
  cpu(5, 0x2134, 0x11);  // not a writable register at all
  EXPECT_EQ(jsonInt(dump(), "recording", "count"), 0);
  cpu(5, 0x2100, 0x0F);
  cpu(5, 0x2133, 0x00);
  EXPECT_EQ(jsonInt(dump(), "recording", "count"), 2);
  // VRAM written during the frame is not rewritten by replay.
  w_vram(0x0010, 0x55);
  ppu->vram[0x10] = 0x1234;
  draw();
  EXPECT_EQ(ppu->vram[0x10], 0x1234);
}

TEST_F(Raster, NothingIsRecordedWhileDisarmedReplayingOrFromReplayOrAnotherPpu) {
  cpu(5, 0x2100, 0x01);  // not armed yet
  ppu_rasterBegin(ppu);
  EXPECT_EQ(jsonInt(dump(), "recording", "count"), 0);
  g_ppu_wlog_src = kPpuWlogReplay;
  cpu(5, 0x2100, 0x02);
  g_ppu_wlog_src = kPpuWlogHdma;
  cpu(5, 0x2100, 0x03);  // HDMA writes are recorded
  g_ppu_wlog_src = 0;
  Ppu* other = ppu_init();
  ppu_write(other, 0x00, 0x04);
  ppu_free(other);
  EXPECT_EQ(jsonInt(dump(), "recording", "count"), 1);
  ppu_rasterRenderBegin(ppu);
  cpu(6, 0x2100, 0x05);
  ppu_rasterRenderEnd(ppu);
  EXPECT_EQ(jsonInt(dump(), "recording", "count"), 1);
  // A second begin keeps the recording, only ending a replay left open.
  ppu_rasterRenderBegin(ppu);
  ppu_rasterBegin(ppu);
  cpu(7, 0x2100, 0x06);
  EXPECT_EQ(jsonInt(dump(), "recording", "count"), 2);
  // Reset disarms: replay calls do nothing.
  ppu_rasterReset();
  ppu->tm = 0x55;
  ppu_rasterRenderBegin(ppu);
  ppu_rasterApplyLine(ppu, 100);
  ppu_rasterRenderEnd(ppu);
  EXPECT_EQ(ppu->tm, 0x55);
}

TEST_F(Raster, FullFieldCountsDroppedWrites) {
  ppu_rasterBegin(ppu);
  const int capacity = 65536;  // a frame of DMA bytes besides a full HDMA load on every line fits
  for (int i = 0; i < capacity; i++) cpu(3, 0x212C, (u8)i);
  std::string d = dump();
  EXPECT_EQ(jsonInt(d, "recording", "count"), capacity);
  EXPECT_EQ(jsonInt(d, "recording", "dropped"), 0);
  cpu(3, 0x212C, 0xAA);
  d = dump();
  EXPECT_EQ(jsonInt(d, "recording", "count"), capacity);
  EXPECT_EQ(jsonInt(d, "recording", "dropped"), 1);
  auto lines = draw();
  EXPECT_EQ(lines[4].tm, 0xFF);  // the last stored write, not the dropped one
}

TEST_F(Raster, DebugDumpIsAlwaysClosedOrReportsFailure) {
  ppu->inidisp = 0x0F;
  ppu->hscroll[0] = 0x123;
  ppu_rasterBegin(ppu);
  for (int i = 0; i < 300; i++) cpu((u16)(i % 262), 0x2100, (u8)i);
  std::string full = dump();
  EXPECT_EQ(full.front(), '{');
  EXPECT_EQ(full.back(), '}');
  EXPECT_NE(full.find("\"armed\":1,\"have_completed\":0"), std::string::npos);
  EXPECT_NE(full.find("\"inidisp\":\"0x0F\""), std::string::npos);
  EXPECT_NE(full.find("\"bg1h\":291"), std::string::npos);
  EXPECT_NE(full.find("{\"l\":230,\"r\":\"0x2100\",\"v\":\"0xE6\"}"), std::string::npos);
  EXPECT_NE(full.find("{\"l\":5,\"r\":\"0x2100\",\"v\":\"0x05\"}"), std::string::npos);
  EXPECT_NE(full.find("{\"l\":261,\"r\":\"0x2100\",\"v\":\"0x05\"}"), std::string::npos);

  auto balanced = [](const std::string& s) {
    int depth = 0;
    for (char c : s) {
      if (c == '{' || c == '[') depth++;
      if (c == '}' || c == ']') depth--;
      if (depth < 0) return false;
    }
    return depth == 0;
  };
  EXPECT_TRUE(balanced(full));
  for (int size : {1, 10, 40, 100, 263, 300, 400, 700, 2000, 9000}) {
    std::vector<char> buf(size, 'Z');
    int n = ppu_rasterDebugDump(buf.data(), size);
    // The flags alone need 31 bytes; any buffer that size or more gets a complete object.
    if (size >= 31) {
      EXPECT_GT(n, 0) << size;
    }
    if (n < 0) {
      EXPECT_EQ(buf[0], 0) << size;  // a failed dump leaves an empty string
      continue;
    }
    ASSERT_LT(n, size);
    std::string s(buf.data(), n);
    EXPECT_EQ(buf[n], 0);
    EXPECT_TRUE(balanced(s)) << size << ": " << s;
    EXPECT_EQ(s.back(), '}') << size;
  }
  std::vector<char> buf(2000);
  ASSERT_GT(ppu_rasterDebugDump(buf.data(), 2000), 0);  // the fields with a shortened entry list
  std::string part(buf.data());
  EXPECT_NE(part.find("\"recording\":{\"count\":300"), std::string::npos);
  EXPECT_EQ(part.find("\"v\":\"0xE6\""), std::string::npos);
  EXPECT_EQ(ppu_rasterDebugDump(nullptr, 100), -1);
}

}  // namespace

// Memory written through the data ports while lines are drawn is seen from the
// line after the write; vblank writes are seen by every line, and the memory
// ends as the CPU left it.
TEST_F(Raster, MemoryWrittenOnADrawnLineChangesFromTheNextLine) {
  ppu->cgram[5] = 0x0001;
  ppu_rasterBegin(ppu);
  cpu(230, 0x2121, 5);  // vblank: colour 5 = $0002
  cpu(230, 0x2122, 0x02);
  cpu(230, 0x2122, 0x00);
  cpu(40, 0x2121, 5);  // line 40: colour 5 = $0003
  cpu(40, 0x2122, 0x03);
  cpu(40, 0x2122, 0x00);
  cpu(120, 0x2102, 0x07);  // line 120: OAM word 7 = $BBAA, high OAM byte 14 = $CC
  cpu(120, 0x2104, 0xAA);
  cpu(120, 0x2104, 0xBB);
  cpu(120, 0x2103, 0x01);
  cpu(120, 0x2104, 0xCC);
  struct Seen {
    u16 cgram5, oam7;
    u8 high0;
  };
  std::vector<Seen> seen(225);
  ppu_rasterRenderBegin(ppu);
  for (int i = 1; i <= 224; i++) {
    ppu_rasterApplyLine(ppu, i - 1);
    seen[i] = {ppu->cgram[5], ppu->oam[7], ppu->high_oam[14]};
  }
  ppu_rasterRenderEnd(ppu);
  const struct {
    int line;
    u16 cgram5, oam7;
    u8 high0;
  } cases[] = {{1, 2, 0, 0}, {40, 2, 0, 0}, {41, 3, 0, 0}, {120, 3, 0, 0}, {121, 3, 0xBBAA, 0xCC}, {224, 3, 0xBBAA, 0xCC}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(seen[c.line].cgram5, c.cgram5);
    EXPECT_EQ(seen[c.line].oam7, c.oam7);
    EXPECT_EQ(seen[c.line].high0, c.high0);
  }
  EXPECT_EQ(ppu->cgram[5], 3);
  EXPECT_EQ(ppu->oam[7], 0xBBAA);
  EXPECT_EQ(ppu->high_oam[14], 0xCC);
}

// After a field boundary the completed field is replayed while the next one
// records; the memory written in both ends as the CPU left it.
TEST_F(Raster, ReplayOfTheCompletedFieldKeepsTheNewerWrites) {
  ppu_rasterBegin(ppu);
  cpu(50, 0x2121, 9);
  cpu(50, 0x2122, 0x11);
  cpu(50, 0x2122, 0x00);
  ppu_rasterFieldBoundary();
  cpu(10, 0x2121, 9);  // next field, line 10
  cpu(10, 0x2122, 0x22);
  cpu(10, 0x2122, 0x00);
  std::vector<u16> seen(225);
  ppu_rasterRenderBegin(ppu);
  for (int i = 1; i <= 224; i++) {
    ppu_rasterApplyLine(ppu, i - 1);
    seen[i] = ppu->cgram[9];
  }
  ppu_rasterRenderEnd(ppu);
  EXPECT_EQ(seen[50], 0);
  EXPECT_EQ(seen[51], 0x11);
  EXPECT_EQ(seen[224], 0x11);
  EXPECT_EQ(ppu->cgram[9], 0x22);
}

// Memory replaced behind the recorder's back (a direct store, a state load) is
// left alone: the frame is drawn from the memory as it is.
TEST_F(Raster, MemoryChangedOutsideThePortsIsNotReplayed) {
  for (int forget : {0, 1}) {
    SCOPED_TRACE(forget);
    ppu_rasterReset();
    ppu->cgram[3] = 0;
    ppu_rasterBegin(ppu);
    cpu(60, 0x2121, 3);
    cpu(60, 0x2122, 0x44);
    cpu(60, 0x2122, 0x00);
    ppu->cgram[3] = 0x1234;
    if (forget) ppu_rasterForgetMemory();
    std::vector<u16> seen(225);
    ppu_rasterRenderBegin(ppu);
    for (int i = 1; i <= 224; i++) {
      ppu_rasterApplyLine(ppu, i - 1);
      seen[i] = ppu->cgram[3];
    }
    ppu_rasterRenderEnd(ppu);
    EXPECT_EQ(seen[1], 0x1234);
    EXPECT_EQ(seen[224], 0x1234);
    EXPECT_EQ(ppu->cgram[3], 0x1234);
  }
}

// While the beam follows the CPU clock, VRAM takes writes only in vblank or
// forced blank; the address steps either way.
TEST_F(Raster, VramWritesOnDrawnLinesAreDroppedOutsideForcedBlank) {
  g_ppu_beam_follows_clock = 1;
  const struct {
    u16 line;
    u8 inidisp;
    bool written;
  } cases[] = {{0, 0x0F, false}, {100, 0x0F, false}, {224, 0x0F, false}, {225, 0x0F, true},
               {261, 0x0F, true}, {100, 0x8F, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ppu->vram[0x40] = 0;
    ppu->inidisp = c.inidisp;
    cpu(c.line, 0x2115, 0x80);
    cpu(c.line, 0x2116, 0x40);
    cpu(c.line, 0x2117, 0x00);
    cpu(c.line, 0x2118, 0x34);
    cpu(c.line, 0x2119, 0x12);
    EXPECT_EQ(ppu->vram[0x40], c.written ? 0x1234 : 0);
    EXPECT_EQ(ppu->vram_pointer, 0x41);
  }
  g_ppu_beam_follows_clock = 0;
  cpu(100, 0x2100, 0x0F);
  cpu(100, 0x2116, 0x40);
  cpu(100, 0x2117, 0x00);
  cpu(100, 0x2118, 0x34);
  EXPECT_EQ(ppu->vram[0x40] & 0xFF, 0x34);  // without the beam tie nothing is dropped
}

// Master clock into the line at which the beam shows screen column x.
constexpr u16 column_clock(int x) { return (u16)((x + kPpuFirstPixelDot) * 4); }

// A brightness write made while a line is drawn changes that line from the
// beam's column on; an HDMA write belongs to the H-blank it is made in, so it
// changes the lines after it only. Line 224 has no line after it to apply the
// write before, and is lit all the same.
TEST_F(Raster, BrightnessWrittenWhileDrawingLightsTheRestOfItsLine) {
  std::vector<u32> target(256 * 224);
  ppu->pixels = target.data();
  ppu->pitch = 256 * 4;
  ppu->render_flags = 1;  // the optimized renderer
  ppu->cgram[0] = 0x7FFF;
  const struct {
    const char* name;
    u16 line;
    int column;
    u8 source;
    int from;  // first grey column of the written line
  } cases[] = {{"CPU", 60, 100, kPpuWlogCpu, 100},
               {"before the first pixel", 60, -10, kPpuWlogCpu, 0},
               {"HDMA", 60, 100, kPpuWlogHdma, 256},
               {"last line", 224, 30, kPpuWlogCpu, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ppu_rasterReset();
    g_ppu_beam_follows_clock = 1;
    cpu(230, 0x2100, 0x0F);
    ppu_rasterBegin(ppu);
    snes->hPos = column_clock(c.column);
    g_ppu_wlog_src = c.source;
    cpu(c.line, 0x2100, 0x07);
    g_ppu_wlog_src = kPpuWlogCpu;
    g_ppu_beam_follows_clock = 0;
    snes->hPos = 0;
    ppu_rasterRenderBegin(ppu);
    ppu_runLine(ppu, 0);
    for (u32 i = 1; i <= 224; i++) {
      ppu_rasterApplyLine(ppu, (int)i - 1);
      ppu_runLine(ppu, i);
    }
    ppu_rasterRenderEnd(ppu);
    auto pixel = [&](int line, int x) { return target[(size_t)(line - 1) * 256 + (size_t)x] & 0xFFFFFF; };
    EXPECT_EQ(pixel(c.line - 1, 255), 0xFFFFFFu);
    for (int x = 0; x < 256; x++) {
      ASSERT_EQ(pixel(c.line, x), x < c.from ? 0xFFFFFFu : 0x777777u) << "x " << x;
      if (c.line < 224) {
        ASSERT_EQ(pixel(c.line + 1, x), 0x777777u) << "x " << x;
      }
    }
  }
}

// CGRAM written while a line is drawn lands in the entry the PPU reads for
// the main-screen pixel at the beam: colour 1 of BG1 in columns 0-31, the
// backdrop (colour 0) after. Outside the drawn picture, in forced blank and
// from HDMA it lands at CGADD.
TEST_F(Raster, CgramWrittenWhileDrawingLandsOnThePixelsEntry) {
  ppu->tm = 0x01;  // BG1, mode 0: map at $1000, characters at $2000
  ppu->bgsc[0] = 0x10;
  ppu->bg_tile_adr = 0x0002;
  for (int row = 0; row < 8; row++) ppu->vram[0x2008 + row] = 0x00FF;  // tile 1: colour 1
  for (int row = 0; row < 32; row++)
    for (int col = 0; col < 4; col++) ppu->vram[0x1000 + row * 32 + col] = 1;
  for (int i = 0; i < 128; i++) ppu->oam[i * 2] = 0xF000;  // sprites below the picture
  const struct {
    const char* name;
    u16 line;
    int column;
    u8 inidisp, source;
    int index;
  } cases[] = {{"over BG1", 100, 10, 0x0F, kPpuWlogCpu, 1},   {"over the backdrop", 100, 100, 0x0F, kPpuWlogCpu, 0},
               {"first line", 1, 0, 0x0F, kPpuWlogCpu, 1},     {"H-blank", 100, 256, 0x0F, kPpuWlogCpu, 0x80},
               {"line 0", 0, 10, 0x0F, kPpuWlogCpu, 0x80},     {"vblank", 230, 10, 0x0F, kPpuWlogCpu, 0x80},
               {"forced blank", 100, 10, 0x8F, kPpuWlogCpu, 0x80}, {"HDMA", 100, 10, 0x0F, kPpuWlogHdma, 0x80}};
  g_ppu_beam_follows_clock = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    memset(ppu->cgram, 0, sizeof ppu->cgram);
    ppu->inidisp = c.inidisp;
    cpu(c.line, 0x2121, 0x80);
    snes->hPos = column_clock(c.column);
    g_ppu_wlog_src = c.source;
    cpu(c.line, 0x2122, 0x34);
    cpu(c.line, 0x2122, 0x12);
    g_ppu_wlog_src = kPpuWlogCpu;
    EXPECT_EQ(ppu->cgram[c.index], 0x1234);
    EXPECT_EQ(ppu->cgram_pointer, 0x81);  // CGADD steps as always
  }
  // A DMA transfer's bytes all arrive while the beam stands where it started;
  // each lands where the beam is when its slot begins, as the machine counts
  // it: two columns further per byte.
  memset(ppu->cgram, 0, sizeof ppu->cgram);
  ppu->inidisp = 0x0F;
  cpu(100, 0x2121, 0x80);
  snes->hPos = column_clock(18);
  static u32 slot;
  g_ppu_beam_hooks.dma_byte_clocks = [] { return slot; };
  g_ppu_wlog_src = kPpuWlogDma;
  slot = 0;  // the first byte's slot begins at column 18
  for (u8 b : {0x01, 0x11, 0x02, 0x22, 0x03, 0x33, 0x04, 0x44, 0x05, 0x55}) {
    cpu(100, 0x2122, b);
    slot += 8;
  }
  g_ppu_wlog_src = kPpuWlogCpu;
  g_ppu_beam_follows_clock = 0;
  snes_bindPpuBeam();
  snes->hPos = 0;
  EXPECT_EQ(ppu->cgram[1], 0x3303);  // words completed at columns 20, 24 and 28 land on BG1's colour,
  EXPECT_EQ(ppu->cgram[0], 0x5505);  // those at 32 and 36 on the backdrop
  EXPECT_EQ(ppu->cgram[0x80], 0);
  EXPECT_EQ(ppu->cgram_pointer, 0x85);
}
