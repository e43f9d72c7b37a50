// Pictures whose palette is rewritten while they are drawn, compared with the
// HiColor reference screens of the shared test data (128 and 64 colours per
// tile row of 8 lines). Only the screens are shared, not their programs:
// tests/roms/ppu/hicolor_hdma.s is our own rebuild of the technique they show,
// BG mode 3 with a tile of its own at every place of the screen and the
// palette fed during the H-blanks:
// - 64 colours per tile row by HDMA: eight channels, one colour each per line,
//   each colour written ahead of its first line into an entry that the lines
//   in between do not show;
// - 128 colours per tile row need sixteen colours a line, more than HDMA can
//   put into CGDATA (two bytes per channel and line), so an H-IRQ on every
//   line starts a general DMA of sixteen colours in the H-blank, the tile
//   rows taking turns between the two halves of the palette.
// This file turns a screen into the program's data (the colours, when each is
// written and into which entry, the tiles that point at those entries); the
// machine must then draw the screen back.
//
// The shared pseudo-hires screen is a photograph at 512 columns with up to
// 183 colours per line, every column its own: no palette fed 64 (or 128)
// colours per tile row can show it. The pseudo-hires case here draws the
// 64-colour screen with BG1 on the main and the sub screen instead, so both
// half-pixels of every column must carry the palette of their line.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/machine.h"
#include "tools/headless/headless_game.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 224;
constexpr int kChannels = 8;  // HDMA channels, one colour each per line
constexpr int kEntries = 256;
// HDMA leaves entry 0 black: it is the backdrop, which a pseudo-hires sub
// screen does not take from the palette.
constexpr int kFirstEntry = 1;
constexpr int kLinesPerBlock = 112;  // HDMA repeat count of a table block

// Where the program keeps its data (file offsets, LoROM).
constexpr size_t kTiles = 0x08000;
constexpr size_t kStartPalette = 0x18000;
constexpr size_t kSettings = 0x18200;
constexpr size_t kHdmaTables = 0x18400;
constexpr size_t kHdmaTableSize = 0x400;
constexpr size_t kLineColours = 0x1A400;
constexpr size_t kLineEntries = 0x1C800;
constexpr size_t kHeader = 0x7FC0;

// A pixel differs when a channel is off by more than this: both sides expand
// 5-bit channels, maybe with different rounding.
constexpr int kChannelSlack = 8;
constexpr double kMaxShare = 0.02;

fs::path data_dir() { return fs::path(VELMORA_SHARED_DIR) / "testdata" / "peterlemon-snes" / "PPU" / "HDMA"; }

u16 bgr555(const u8* rgb) { return (u16)(rgb[0] >> 3 | (rgb[1] >> 3) << 5 | (rgb[2] >> 3) << 10); }

struct Picture {
  std::vector<u16> colour;  // kWidth x kHeight, BGR555
};

// One colour's stay in the palette: written in the H-blank before line
// `write` (-1: in the palette the frame starts with), shown up to line `last`.
struct Stay {
  u16 colour;
  int first;
  int last;
  int write = -1;
  int entry = -1;
};

struct Slot {
  u8 entry = 0;
  u16 colour = 0;  // an idle slot writes black into entry 0 again
};

// Line DMA: a step of 16 colours into consecutive entries per H-IRQ, the
// first on line 225; the step before picture line y is kBlankSteps + y.
constexpr int kSteps = 262;
constexpr int kBlankSteps = 37;
constexpr int kStepColours = 16;

struct Step {
  u8 entry = 0;
  u16 colour[kStepColours] = {};
};

// The program's data for one picture.
struct Plan {
  bool line_dma = false;
  std::vector<u16> start_palette = std::vector<u16>(kEntries, 0);
  std::vector<std::vector<Slot>> slots = std::vector<std::vector<Slot>>(kHeight, std::vector<Slot>(kChannels));
  std::vector<Step> steps = std::vector<Step>(kSteps);
  std::vector<u8> index = std::vector<u8>(kWidth * kHeight, 0);
};

// Plans the HDMA palette writes of a picture; false with the reason when the
// picture needs more than the palette and the H-blanks can carry.
bool plan_hdma(const Picture& picture, Plan* plan, std::string* why) {
  // A colour leaves the palette on the first line that does not show it and
  // comes back with a new write.
  std::vector<Stay> stays;
  std::map<u16, size_t> current;
  for (int y = 0; y < kHeight; y++) {
    for (int x = 0; x < kWidth; x++) {
      u16 c = picture.colour[y * kWidth + x];
      auto it = current.find(c);
      if (it != current.end() && stays[it->second].last >= y - 1) {
        stays[it->second].last = y;
      } else {
        current[c] = stays.size();
        stays.push_back(Stay{c, y, y});
      }
    }
  }
  // Each colour as late as the eight slots of a line allow: from the bottom
  // up, the colours first shown on a line wait for a free slot at or above it.
  std::vector<std::vector<Stay*>> first_on(kHeight);
  for (Stay& stay : stays) first_on[stay.first].push_back(&stay);
  std::vector<Stay*> waiting;
  for (int y = kHeight - 1; y >= 0; y--) {
    waiting.insert(waiting.end(), first_on[y].begin(), first_on[y].end());
    std::sort(waiting.begin(), waiting.end(), [](const Stay* a, const Stay* b) { return a->first > b->first; });
    for (int k = 0; k < kChannels && !waiting.empty(); k++) {
      waiting.back()->write = y;
      waiting.pop_back();
    }
  }
  // Entries in order of writing: an entry is free once the last line of its
  // colour is drawn.
  std::vector<Stay*> order;
  for (Stay& stay : stays) order.push_back(&stay);
  std::stable_sort(order.begin(), order.end(), [](const Stay* a, const Stay* b) { return a->write < b->write; });
  std::vector<int> busy_until(kEntries, -2);
  std::vector<int> used_slots(kHeight, 0);
  for (Stay* stay : order) {
    int entry = kFirstEntry;
    while (entry < kEntries && busy_until[entry] >= stay->write) entry++;
    if (entry == kEntries) {
      *why = "more than " + std::to_string(kEntries - kFirstEntry) + " colours in the palette at line " +
             std::to_string(stay->write);
      return false;
    }
    busy_until[entry] = stay->last;
    stay->entry = entry;
    if (stay->write < 0) {
      plan->start_palette[entry] = stay->colour;
    } else {
      plan->slots[stay->write][used_slots[stay->write]++] = Slot{(u8)entry, stay->colour};
    }
  }
  for (const Stay& stay : stays) {
    for (int y = stay.first; y <= stay.last; y++) {
      for (int x = 0; x < kWidth; x++)
        if (picture.colour[y * kWidth + x] == stay.colour) plan->index[y * kWidth + x] = (u8)stay.entry;
    }
  }
  return true;
}

// Plans a picture of at most 128 colours per tile row for the line DMA: the
// tile rows take turns between entries 0-127 and 128-255; the eight lines
// before a row each write sixteen of its colours into the other half, the last
// ones just before the row is drawn. The first row is loaded in V-blank.
bool plan_line_dma(const Picture& picture, Plan* plan, std::string* why) {
  plan->line_dma = true;
  constexpr int kRows = kHeight / 8;
  constexpr int kHalf = kEntries / 2;
  std::vector<std::vector<u16>> palettes(kRows);
  for (int row = 0; row < kRows; row++) {
    std::map<u16, int> count;
    for (int y = row * 8; y < row * 8 + 8; y++) {
      for (int x = 0; x < kWidth; x++) count[picture.colour[y * kWidth + x]]++;
    }
    if ((int)count.size() > kHalf) {
      *why = "tile row " + std::to_string(row) + " has " + std::to_string(count.size()) + " colours";
      return false;
    }
    // The most used colours come last, in the step just before the row, so
    // that a step landing a line late shows.
    std::vector<std::pair<int, u16>> by_use;
    for (auto [c, n] : count) by_use.push_back({n, c});
    std::sort(by_use.begin(), by_use.end());
    std::map<u16, int> local;
    palettes[row].resize(kHalf, 0);
    for (size_t i = 0; i < by_use.size(); i++) {
      int at = kHalf - (int)by_use.size() + (int)i;
      local[by_use[i].second] = at;
      palettes[row][at] = by_use[i].second;
    }
    for (int y = row * 8; y < row * 8 + 8; y++) {
      for (int x = 0; x < kWidth; x++)
        plan->index[y * kWidth + x] = (u8)(row % 2 * kHalf + local[picture.colour[y * kWidth + x]]);
    }
  }
  auto fill = [&](int step, int row, int part) {
    Step& s = plan->steps[step];
    s.entry = (u8)(row % 2 * kHalf + part * kStepColours);
    for (int i = 0; i < kStepColours; i++) s.colour[i] = palettes[row][part * kStepColours + i];
  };
  for (int part = 0; part < 8; part++) fill(part, 0, part);
  for (int row = 1; row < kRows; row++) {
    for (int part = 0; part < 8; part++) fill(kBlankSteps + (row - 1) * 8 + 1 + part, row, part);
  }
  // Steps with nothing to bring write the step before them again.
  for (int step = 1; step < kSteps; step++) {
    bool planned = step < 8 || (step > kBlankSteps && step <= kBlankSteps + (kRows - 1) * 8);
    if (!planned) plan->steps[step] = plan->steps[step - 1];
  }
  return true;
}

// The program image with the plan in its data areas.
std::vector<u8> build_image(const std::vector<u8>& program, const Plan& plan, bool pseudo_hires) {
  std::vector<u8> rom = program;
  for (int y = 0; y < kHeight; y++) {
    for (int x = 0; x < kWidth; x++) {
      int tile = y / 8 * 32 + x / 8;
      u8 value = plan.index[y * kWidth + x];
      for (int plane = 0; plane < 8; plane++) {
        if (!(value >> plane & 1)) continue;
        size_t at = kTiles + tile * 64 + plane / 2 * 16 + y % 8 * 2 + plane % 2;
        rom[at] |= (u8)(0x80 >> x % 8);
      }
    }
  }
  for (int e = 0; e < kEntries; e++) {
    rom[kStartPalette + e * 2] = (u8)plan.start_palette[e];
    rom[kStartPalette + e * 2 + 1] = (u8)(plan.start_palette[e] >> 8);
  }
  rom[kSettings] = (pseudo_hires ? 1 : 0) | (plan.line_dma ? 2 : 0);
  for (int step = 0; step < kSteps; step++) {
    rom[kLineEntries + step] = plan.steps[step].entry;
    for (int i = 0; i < kStepColours; i++) {
      rom[kLineColours + step * 32 + i * 2] = (u8)plan.steps[step].colour[i];
      rom[kLineColours + step * 32 + i * 2 + 1] = (u8)(plan.steps[step].colour[i] >> 8);
    }
  }
  for (int ch = 0; ch < kChannels; ch++) {
    size_t at = kHdmaTables + ch * kHdmaTableSize;
    for (int y = 0; y < kHeight; y++) {
      if (y % kLinesPerBlock == 0) rom[at++] = (u8)(0x80 | kLinesPerBlock);
      const Slot& slot = plan.slots[y][ch];
      for (u8 byte : {slot.entry, slot.entry, (u8)slot.colour, (u8)(slot.colour >> 8)}) rom[at++] = byte;
    }
    rom[at++] = 0;
    EXPECT_LE(at, kHdmaTableSize * (ch + 1) + kHdmaTables);
  }
  // Header checksum over the patched image.
  rom[kHeader + 0x1C] = rom[kHeader + 0x1D] = 0xFF;
  rom[kHeader + 0x1E] = rom[kHeader + 0x1F] = 0;
  u16 sum = 0;
  for (u8 b : rom) sum = (u16)(sum + b);
  rom[kHeader + 0x1C] = (u8)~sum;
  rom[kHeader + 0x1D] = (u8)(~sum >> 8);
  rom[kHeader + 0x1E] = (u8)sum;
  rom[kHeader + 0x1F] = (u8)(sum >> 8);
  return rom;
}

std::vector<u8> read_program() {
  std::ifstream in(std::string(VELMORA_TEST_ROM_DIR) + "/hicolor_hdma.sfc", std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

// Writes the frame to the golden-actual folder of the build for viewing.
void write_actual(const std::string& name, const std::vector<u32>& frame, int width) {
  std::vector<u8> rgb(frame.size() * 3);
  for (size_t i = 0; i < frame.size(); i++) {
    rgb[i * 3 + 0] = (u8)(frame[i] >> 16);
    rgb[i * 3 + 1] = (u8)(frame[i] >> 8);
    rgb[i * 3 + 2] = (u8)frame[i];
  }
  fs::path path = fs::path(VELMORA_GOLDEN_ACTUAL_DIR) / "hicolor" / (name + ".png");
  fs::create_directories(path.parent_path());
  stbi_write_png(path.string().c_str(), width, kHeight, 3, rgb.data(), width * 3);
}

bool differs(u32 got, const u8* want) {
  int have[3] = {(int)(got >> 16 & 0xFF), (int)(got >> 8 & 0xFF), (int)(got & 0xFF)};
  for (int c = 0; c < 3; c++)
    if (std::abs(have[c] - want[c]) > kChannelSlack) return true;
  return false;
}

struct Screen {
  const char* name;
  const char* file;
  bool pseudo_hires;
  bool line_dma;
};

class HiColorReference : public ::testing::TestWithParam<Screen> {};

// The frame shows the reference screen; in pseudo-hires both half-pixels of a
// column (sub screen even, main screen odd) do.
TEST_P(HiColorReference, MatchesReferenceScreen) {
  const Screen& screen = GetParam();
  fs::path ref = data_dir() / screen.file;
  if (!fs::exists(ref)) GTEST_SKIP() << "test data not found: " << ref;
  int w = 0, h = 0, n = 0;
  u8* want = stbi_load(ref.string().c_str(), &w, &h, &n, 3);
  ASSERT_NE(want, nullptr) << ref;
  ASSERT_EQ(w, kWidth);
  ASSERT_EQ(h, kHeight);
  Picture picture;
  for (int i = 0; i < kWidth * kHeight; i++) picture.colour.push_back(bgr555(want + i * 3));

  Plan plan;
  std::string why;
  bool planned = screen.line_dma ? plan_line_dma(picture, &plan, &why) : plan_hdma(picture, &plan, &why);
  ASSERT_TRUE(planned) << why;
  std::vector<u8> program = read_program();
  ASSERT_EQ(program.size(), 0x20000u);
  std::vector<u8> rom = build_image(program, plan, screen.pseudo_hires);

  std::string error;
  ASSERT_TRUE(headless_boot_image(rom.data(), rom.size(), &error)) << error;
  for (int i = 0; i < 3; i++) RtlRunFrame(0);
  std::vector<u32> narrow(kWidth * kHeight), wide(2 * kWidth * kHeight);
  bool hires = headless_draw_frame_wide(narrow.data(), wide.data());
  rtl_machine_destroy();
  EXPECT_EQ(hires, screen.pseudo_hires);

  int differing = 0;
  for (int i = 0; i < kWidth * kHeight; i++) {
    bool off = differs(narrow[i], want + i * 3);
    if (screen.pseudo_hires) {
      int y = i / kWidth, x = i % kWidth;
      off = off || differs(wide[y * 2 * kWidth + 2 * x], want + i * 3) ||
            differs(wide[y * 2 * kWidth + 2 * x + 1], want + i * 3);
    }
    differing += off;
  }
  stbi_image_free(want);
  double share = (double)differing / (kWidth * kHeight);
  if (share > kMaxShare) {
    write_actual(screen.name, narrow, kWidth);
    if (screen.pseudo_hires) write_actual(std::string(screen.name) + "-wide", wide, 2 * kWidth);
  }
  EXPECT_LE(share, kMaxShare) << screen.name << ": " << share * 100 << "% of pixels differ";
}

INSTANTIATE_TEST_SUITE_P(
    PeterLemon, HiColorReference,
    ::testing::Values(Screen{"HiColor128PerTileRow", "HiColor128PerTileRow/HiColor128PerTileRow.png", false, true},
                      Screen{"HiColor64PerTileRow", "HiColor64PerTileRow/HiColor64PerTileRow.png", false, false},
                      Screen{"PseudoHiRes64PerTileRow", "HiColor64PerTileRow/HiColor64PerTileRow.png", true, false}),
    [](const ::testing::TestParamInfo<Screen>& info) { return std::string(info.param.name); });

}  // namespace
