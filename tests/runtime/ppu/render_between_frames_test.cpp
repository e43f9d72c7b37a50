// Frames drawn as the frame driver draws them, one after another: the
// optimized renderer keeps what it worked out in one frame (tile rows of each
// layer position, output colours, colour math results, sprite rows) for the
// next, and any change made between two frames or between two lines, by
// the data ports, in memory directly (as a state load does), by a register
// or by a reset, must show in the picture the reference renderer draws.
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "render_scene.h"

namespace {

constexpr u32 kMap1 = 0x0000, kChars1 = 0x2000, kMap3 = 0x0400, kChars3 = 0x4000;

void setWord(Ppu* p, u8 reg, u16 v) {
  ppu_write(p, reg, (u8)v);
  ppu_write(p, reg, (u8)(v >> 8));
}

void vramPort(Ppu* p, u16 address, u16 word) {
  ppu_write(p, 0x15, 0x80);
  ppu_write(p, 0x16, (u8)address);
  ppu_write(p, 0x17, (u8)(address >> 8));
  ppu_write(p, 0x18, (u8)word);
  ppu_write(p, 0x19, (u8)(word >> 8));
}

void cgramPort(Ppu* p, u8 index, u16 colour) {
  ppu_write(p, 0x21, index);
  ppu_write(p, 0x22, (u8)colour);
  ppu_write(p, 0x22, (u8)(colour >> 8));
}

// Memories of a background program: 48 characters placed over 32x32 maps
// with their flip and palette bits, random graphics and colours.
void fillMemories(Ppu* p, u32 seed) {
  std::mt19937 g(seed);
  for (auto& w : p->vram) w = (u16)g();
  for (u32 m : {kMap1, kMap3})
    for (u32 i = 0; i < 1024; i++) p->vram[m + i] = (u16)((g() % 48) | (g() & 0xDC00));
  for (auto& c : p->cgram) c = (u16)(g() & 0x7FFF);
  for (int i = 0; i < 128; i++) {
    p->oam[i * 2] = (u16)((g() & 0xFF) | ((g() % 224) << 8));
    p->oam[i * 2 + 1] = (u16)g();
  }
  for (auto& b : p->high_oam) b = (u8)(g() & 0xAA);
}

enum Picture { kMode3, kMode3Sprites, kMode1Add, kMode1 };
const char* const kPictureName[] = {"mode 3", "mode 3 with sprites", "mode 1 with colour addition", "mode 1"};

void setPicture(Ppu* p, Picture picture, u32 seed) {
  fillMemories(p, seed);
  ppu_write(p, 0x00, 0x0F);
  ppu_write(p, 0x07, (u8)(kMap1 >> 8));
  ppu_write(p, 0x09, (u8)(kMap3 >> 8));
  ppu_write(p, 0x0B, (u8)(kChars1 >> 12));
  ppu_write(p, 0x0C, (u8)(kChars3 >> 12));
  ppu_write(p, 0x01, 0x60);
  if (picture == kMode1Add) {
    ppu_write(p, 0x05, 0x09);  // mode 1, BG3 priority
    ppu_write(p, 0x2C, 0x01);
    ppu_write(p, 0x2D, 0x04);
    ppu_write(p, 0x30, 0x02);
    ppu_write(p, 0x31, 0x21);
    setWord(p, 0x11, 3);
  } else if (picture == kMode1) {
    ppu_write(p, 0x05, 0x01);
    ppu_write(p, 0x2C, 0x05);
    setWord(p, 0x11, 3);
  } else {
    ppu_write(p, 0x05, 0x03);
    ppu_write(p, 0x2C, picture == kMode3Sprites ? 0x11 : 0x01);
  }
}

// A change made between two frames.
struct Change {
  const char* name;
  std::function<void(Ppu*)> apply;
};

// The character, by bits per pixel, that the BG1 map shows at map column 3, row 5.
u32 shownCharacter(const Ppu* p, int bpp) {
  return kChars1 + (u32)(p->vram[kMap1 + 5 * 32 + 3] & 0x3FF) * (u32)(bpp * 4);
}
int bg1Bpp(const Ppu* p) { return (p->bgmode & 7) == 3 ? 8 : 4; }

const Change kChanges[] = {
    {"character words written in memory",
     [](Ppu* p) {
       u32 c = shownCharacter(p, bg1Bpp(p));
       for (int i = 0; i < bg1Bpp(p) * 4; i++) p->vram[c + i] ^= 0x5AA5;
     }},
    {"a character word through the data port",
     [](Ppu* p) {
       u32 c = shownCharacter(p, bg1Bpp(p)) + 2;
       vramPort(p, (u16)c, (u16)~p->vram[c]);
     }},
    {"a map entry through the data port",
     [](Ppu* p) { vramPort(p, kMap1 + 5 * 32 + 3, (u16)(p->vram[kMap1 + 5 * 32 + 3] ^ 0x4007)); }},
    {"a BG3 map entry written in memory", [](Ppu* p) { p->vram[kMap3 + 7 * 32 + 9] ^= 0x0405; }},
    {"BG3 character words written in memory",
     [](Ppu* p) {
       u32 c = kChars3 + (u32)(p->vram[kMap3 + 7 * 32 + 9] & 0x3FF) * 8;
       for (int i = 0; i < 8; i++) p->vram[c + i] ^= 0x0FF0;
     }},
    {"colours through the data port",
     [](Ppu* p) {
       for (int i = 0; i < 256; i += 3) cgramPort(p, (u8)i, (u16)(p->cgram[i] ^ 0x2108));
     }},
    {"colours written in memory",
     [](Ppu* p) {
       for (int i = 1; i < 256; i += 2) p->cgram[i] ^= 0x0421;
     }},
    {"a sprite moved through the OAM port",
     [](Ppu* p) {
       for (int s = 0; s < 128; s += 5) {
         ppu_write(p, 0x02, (u8)(s * 2));
         ppu_write(p, 0x03, 0);
         ppu_write(p, 0x04, (u8)(p->oam[s * 2] + 7));
         ppu_write(p, 0x04, (u8)((p->oam[s * 2] >> 8) + 3));
       }
     }},
    {"the character base", [](Ppu* p) { ppu_write(p, 0x0B, (u8)((kChars1 >> 12) + 1)); }},
    {"BG1's map moved onto BG3's", [](Ppu* p) { ppu_write(p, 0x07, (u8)(kMap3 >> 8)); }},
    {"the background mode", [](Ppu* p) { ppu_write(p, 0x05, (u8)((p->bgmode & 0xF8) | 1)); }},
    {"the vertical scroll", [](Ppu* p) { setWord(p, 0x0E, 13); }},
    {"the horizontal scroll of BG3", [](Ppu* p) { setWord(p, 0x11, 4); }},
    {"the fixed colour", [](Ppu* p) { ppu_write(p, 0x32, 0x9F); }},
    {"the colour math layers", [](Ppu* p) { ppu_write(p, 0x31, 0x20); }},
    {"the brightness", [](Ppu* p) { ppu_write(p, 0x00, 0x09); }},
    {"the debug layer switch", [](Ppu*) { g_snes_ppu_dbg_layer_mask = 0xFE; }},
    {"a window over BG1 on the main screen",
     [](Ppu* p) {
       ppu_write(p, 0x23, 0x02);  // BG1 inside window 1
       ppu_write(p, 0x26, 40);
       ppu_write(p, 0x27, 100);
       ppu_write(p, 0x2E, 0x01);
     }},
};

struct Case {
  Picture picture;
  const char* change;
  // Drawn on a thread of its own, whose caches start empty: every VRAM part
  // then has the same change count.
  bool own_thread = false;
};
const Case kCases[] = {
    {kMode3, "character words written in memory"},
    {kMode3, "a character word through the data port"},
    {kMode3, "a map entry through the data port"},
    {kMode3, "colours through the data port"},
    {kMode3, "colours written in memory"},
    {kMode3, "the character base"},
    {kMode3, "BG1's map moved onto BG3's"},
    {kMode3, "BG1's map moved onto BG3's", true},
    {kMode3, "the background mode"},
    {kMode3, "the vertical scroll"},
    {kMode3, "the brightness"},
    {kMode3, "the debug layer switch"},
    {kMode3Sprites, "a sprite moved through the OAM port"},
    {kMode3Sprites, "character words written in memory"},
    {kMode1Add, "character words written in memory"},
    {kMode1Add, "a character word through the data port"},
    {kMode1Add, "a map entry through the data port"},
    {kMode1Add, "a BG3 map entry written in memory"},
    {kMode1Add, "BG3 character words written in memory"},
    {kMode1Add, "colours through the data port"},
    {kMode1Add, "colours written in memory"},
    {kMode1Add, "the horizontal scroll of BG3"},
    {kMode1Add, "the vertical scroll"},
    {kMode1Add, "BG1's map moved onto BG3's"},
    {kMode1Add, "BG1's map moved onto BG3's", true},
    {kMode1Add, "the fixed colour"},
    {kMode1Add, "the colour math layers"},
    {kMode1Add, "a window over BG1 on the main screen"},
    {kMode1Add, "the debug layer switch"},
    {kMode1, "a character word through the data port"},
    {kMode1, "colours written in memory"},
    {kMode1, "the horizontal scroll of BG3"},
};

const Change& changeNamed(const char* name) {
  for (const Change& c : kChanges)
    if (std::string(c.name) == name) return c;
  ADD_FAILURE() << "no change " << name;
  return kChanges[0];
}

// Pixels of line 1-224 where the two scenes differ, at most three reported.
int differences(const Scene& opt, const Scene& ref, const std::string& what) {
  int bad = 0;
  for (int line = 1; line <= 224; line++)
    for (int x = 0; x < 256; x++)
      if (opt.at(line, x) != ref.at(line, x) && ++bad <= 3)
        ADD_FAILURE() << what << ": line " << line << " x " << x << ": optimized " << std::hex << opt.at(line, x)
                      << " reference " << ref.at(line, x);
  return bad;
}

TEST(RenderBetweenFrames, ChangesBetweenFramesShowInTheNextFrame) {
  auto check = [](const Case& c) {
    std::string what = std::string(kPictureName[c.picture]) + ", " + c.change + (c.own_thread ? " (own thread)" : "");
    Scene opt, ref;
    opt.setOptimized(true);
    ref.setOptimized(false);
    for (Scene* s : {&opt, &ref}) setPicture(s->ppu, c.picture, 5);
    // Two frames, so that the second draws from what the first kept.
    for (int frame = 0; frame < 2; frame++) {
      opt.renderFrame();
      ref.renderFrame();
    }
    ASSERT_EQ(differences(opt, ref, what + " (before)"), 0);
    std::vector<u32> before = ref.target;
    for (Scene* s : {&opt, &ref}) changeNamed(c.change).apply(s->ppu);
    opt.renderFrame();
    ref.renderFrame();
    EXPECT_NE(before, ref.target) << what << ": the change must show";
    differences(opt, ref, what);
    g_snes_ppu_dbg_layer_mask = 0xFF;
  };
  for (const Case& c : kCases) {
    if (c.own_thread)
      std::thread([&] { check(c); }).join();
    else
      check(c);
  }
}

// A reset between frames, then other memories, drawn again.
TEST(RenderBetweenFrames, AResetAndNewMemoriesShowInTheNextFrame) {
  for (Picture picture : {kMode3, kMode1Add}) {
    Scene opt, ref;
    opt.setOptimized(true);
    ref.setOptimized(false);
    for (Scene* s : {&opt, &ref}) setPicture(s->ppu, picture, 8);
    for (int frame = 0; frame < 2; frame++) {
      opt.renderFrame();
      ref.renderFrame();
    }
    std::vector<u32> before = ref.target;
    for (Scene* s : {&opt, &ref}) {
      ppu_reset(s->ppu);
      s->setOptimized(s == &opt);
      setPicture(s->ppu, picture, 9);
      // Half the characters as they were, so a row may match what was kept.
      std::mt19937 g(8);
      for (u32 i = 0; i < 0x1000; i++) s->ppu->vram[kChars1 + i] = (u16)g();
    }
    opt.renderFrame();
    ref.renderFrame();
    EXPECT_NE(before, ref.target);
    differences(opt, ref, kPictureName[picture]);
  }
}

// A host setting changed between frames (BG1's viewport narrowed under a
// line enhancer) shows in the next frame as in a PPU drawn with it from the start.
TEST(RenderBetweenFrames, AHostSettingChangedBetweenFramesShowsInTheNextFrame) {
  PpuLineEnhancer enhancer = [](Ppu*, u32, bool, void*) {};
  for (Picture picture : {kMode1, kMode1Add}) {
    Scene opt, fresh;
    for (Scene* s : {&opt, &fresh}) {
      s->setOptimized(true);
      setPicture(s->ppu, picture, 13);
      s->ppu->line_enhancer = enhancer;
    }
    for (int frame = 0; frame < 2; frame++) opt.renderFrame();
    std::vector<u32> before = opt.target;
    for (Scene* s : {&opt, &fresh}) s->ppu->viewport_inset_left[0] = 16;
    opt.renderFrame();
    fresh.renderFrame();
    EXPECT_NE(before, fresh.target) << kPictureName[picture] << ": the change must show";
    differences(opt, fresh, kPictureName[picture]);
  }
}

// Within one frame the same source rows are drawn twice (the vertical scroll
// moves back at line 113), with a character of the first rows rewritten
// through the data port between the two.
TEST(RenderBetweenFrames, PortWritesBetweenTwoDrawingsOfARowInOneFrameShow) {
  for (Picture picture : {kMode3, kMode1Add}) {
    Scene opt, ref;
    opt.setOptimized(true);
    ref.setOptimized(false);
    for (Scene* s : {&opt, &ref}) setPicture(s->ppu, picture, 11);
    int bpp = picture == kMode3 ? 8 : 4;
    for (int frame = 0; frame < 3; frame++) {
      ppu_drawWatchBegin(opt.ppu);
      for (Scene* s : {&opt, &ref}) {
        setWord(s->ppu, 0x0E, 0);
        ppu_runLine(s->ppu, 0);
      }
      for (u32 n = 1; n <= 224; n++) {
        if (n == 113)
          for (Scene* s : {&opt, &ref}) {
            setWord(s->ppu, 0x0E, (u16)(0x400 - 112));
            for (int col = 0; col < 32; col += 4) {
              u32 c = kChars1 + (u32)(s->ppu->vram[kMap1 + (u32)col] & 0x3FF) * (u32)(bpp * 4) + (u32)frame + 1;
              vramPort(s->ppu, (u16)c, (u16)(s->ppu->vram[c] ^ 0xC3C3));
            }
          }
        ppu_runLine(opt.ppu, n);
        ppu_runLine(ref.ppu, n);
      }
      ppu_drawWatchEnd(opt.ppu);
      differences(opt, ref, std::string(kPictureName[picture]) + ", frame " + std::to_string(frame));
    }
  }
}

// A brightness write within lines 40-59 of every frame, the beam at column
// 100: a line that is put back from an earlier frame must be lit again from
// its own line words, as a line drawn anew is.
TEST(RenderBetweenFrames, BrightnessChangedWithinLinesOfFramesDrawnAgainShows) {
  for (Picture picture : {kMode3, kMode1}) {
    Scene opt, ref;
    opt.setOptimized(true);
    ref.setOptimized(false);
    for (Scene* s : {&opt, &ref}) {
      setPicture(s->ppu, picture, 12);
      for (int i = 0; i < 128; i++) s->ppu->oam[i * 2] = 0xF000;
    }
    for (int frame = 0; frame < 3; frame++) {
      ppu_drawWatchBegin(opt.ppu);
      for (Scene* s : {&opt, &ref}) ppu_runLine(s->ppu, 0);
      for (u32 n = 1; n <= 224; n++)
        for (Scene* s : {&opt, &ref}) {
          ppu_runLine(s->ppu, n);
          if (n >= 40 && n < 60) ppu_relightLine(s->ppu, n, 100, 0x07);
        }
      ppu_drawWatchEnd(opt.ppu);
      differences(opt, ref, std::string(kPictureName[picture]) + ", frame " + std::to_string(frame));
    }
  }
}

}  // namespace
