// Memory and register changes between lines, with two PPUs drawn in turn:
// the optimized renderer keeps per-line work (output colours, which sprites
// cover which rows) from line to line, and each line must still show the
// CGRAM, OAM, size selection and brightness of that line, as the reference
// renderer does.
#include <random>

#include "render_scene.h"

namespace {

void busyScene(Ppu* p, u32 seed) {
  std::mt19937 g(seed);
  for (auto& w : p->vram) w = (u16)g();
  for (auto& c : p->cgram) c = (u16)(g() & 0x7FFF);
  for (int i = 0; i < 128; i++) {
    p->oam[i * 2] = (u16)((g() & 0xFF) | ((g() % 224) << 8));
    p->oam[i * 2 + 1] = (u16)g();
  }
  for (auto& b : p->high_oam) b = (u8)(g() & 0xAA);  // size bits only, X stays on screen
  p->bgmode = 0x01;
  p->bgsc[0] = 0x10;
  p->bgsc[1] = 0x14;
  p->bg_tile_adr = 0x0042;
  p->hscroll[0] = 5;
  p->tm = 0x13;
  p->obsel = 0x60;
}

// Changes made before line n, the same on every PPU that runs the sequence.
void changeBeforeLine(Ppu* p, int n) {
  p->cgram[(n * 37) & 0xFF] = (u16)((n * 1021) & 0x7FFF);  // one colour per line, as a gradient would
  if (n % 16 == 0) p->cgram[0] = (u16)(n * 3);
  if (n % 2 == 1) {  // a sprite starts on this line
    int s = (n * 11) & 127;
    p->oam[s * 2] = (u16)((p->oam[s * 2] & 0xFF) | (((n + 1) & 0xFF) << 8));
  }
  if (n % 40 == 1) p->high_oam[n / 40] ^= 0x0A;  // two sprites change size
  if (n == 100) p->obsel = 0xA0;                 // on a line whose OAM is as before
  if (n % 30 == 0) p->inidisp = (u8)(15 - n / 30);
  if (n == 150) p->oamaddh = 0x80, p->oamaddl = 40;  // priority rotation from sprite 20
}

TEST(RenderMidFrame, LineToLineChangesShowOnTheLineAfterThem) {
  Scene opt, other, ref;
  busyScene(opt.ppu, 7);
  busyScene(ref.ppu, 7);
  busyScene(other.ppu, 99);  // different memories, drawn between some lines of the first
  opt.setOptimized(true);
  other.setOptimized(true);
  ref.setOptimized(false);
  for (Scene* s : {&opt, &other, &ref}) ppu_runLine(s->ppu, 0);
  for (int n = 1; n <= 224; n++) {
    changeBeforeLine(opt.ppu, n);
    changeBeforeLine(ref.ppu, n);
    ppu_runLine(opt.ppu, (u32)n);
    if (n % 8 == 0) ppu_runLine(other.ppu, (u32)n);
    ppu_runLine(ref.ppu, (u32)n);
  }
  int bad = 0;
  for (int line = 1; line <= 224 && bad < 3; line++)
    for (int x = 0; x < 256 && bad < 3; x++)
      if (opt.at(line, x) != ref.at(line, x)) {
        ADD_FAILURE() << "line " << line << " x " << x << ": optimized " << std::hex << opt.at(line, x)
                      << " reference " << ref.at(line, x);
        bad++;
      }
}

// Changes made through the data ports before line n: VRAM graphics and map
// words of BG1, a CGRAM entry and a sprite's position.
void portChangesBeforeLine(Ppu* p, int n) {
  ppu_write(p, 0x15, 0x80);  // VRAM address steps after the high byte
  u16 a = (u16)(0x2000 + ((n * 389) & 0x1FF0));
  ppu_write(p, 0x16, (u8)a);
  ppu_write(p, 0x17, (u8)(a >> 8));
  for (int i = 0; i < 16; i++) {
    ppu_write(p, 0x18, (u8)(n * 13 + i));
    ppu_write(p, 0x19, (u8)(n * 7 - i));
  }
  u16 m = (u16)(0x1000 + ((n * 37) & 0x3FF));
  ppu_write(p, 0x16, (u8)m);
  ppu_write(p, 0x17, (u8)(m >> 8));
  ppu_write(p, 0x18, (u8)(n * 5));
  ppu_write(p, 0x19, (u8)((n & 0x1C) | 0x20));
  ppu_write(p, 0x21, (u8)(n * 29));
  ppu_write(p, 0x22, (u8)(n * 91));
  ppu_write(p, 0x22, (u8)((n * 3) & 0x7F));
  int s = (n * 5) & 127;
  ppu_write(p, 0x02, (u8)s);
  ppu_write(p, 0x03, 0);
  ppu_write(p, 0x04, (u8)(n * 3));
  ppu_write(p, 0x04, (u8)(n + 1));
}

// While a frame is drawn as the frame driver draws it, the optimized renderer
// trusts what it kept from earlier lines and frames as long as the memories
// change only through the PPU's ports: writes made through them between the
// lines (with another PPU drawn now and then in between) still show on the
// line after them, frame after frame.
TEST(RenderMidFrame, PortWritesBetweenLinesOfADrawnFrameShowOnTheLineAfterThem) {
  Scene opt, other, ref;
  busyScene(opt.ppu, 7);
  busyScene(ref.ppu, 7);
  busyScene(other.ppu, 99);
  opt.setOptimized(true);
  other.setOptimized(true);
  ref.setOptimized(false);
  for (int frame = 0; frame < 3; frame++) {
    ppu_drawWatchBegin(opt.ppu);
    for (Scene* s : {&opt, &other, &ref}) ppu_runLine(s->ppu, 0);
    for (int n = 1; n <= 224; n++) {
      portChangesBeforeLine(opt.ppu, n + frame * 224);
      portChangesBeforeLine(ref.ppu, n + frame * 224);
      ppu_runLine(opt.ppu, (u32)n);
      if (n % 8 == 0) ppu_runLine(other.ppu, (u32)n);
      ppu_runLine(ref.ppu, (u32)n);
    }
    ppu_drawWatchEnd(opt.ppu);
    int bad = 0;
    for (int line = 1; line <= 224 && bad < 3; line++)
      for (int x = 0; x < 256 && bad < 3; x++)
        if (opt.at(line, x) != ref.at(line, x)) {
          ADD_FAILURE() << "frame " << frame << " line " << line << " x " << x << ": optimized " << std::hex
                        << opt.at(line, x) << " reference " << ref.at(line, x);
          bad++;
        }
  }
}

}  // namespace
