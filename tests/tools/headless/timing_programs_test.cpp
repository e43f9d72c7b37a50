// The public hardware timing programs of the shared test data (S-CPU
// interrupts, NMI, DMA and HDMA timing, open bus during HDMA, the
// multiply/divide unit, the S-SMP timers and memory access times, the S-DSP),
// each run to its frame through the headless runner. timing-programs.tsv
// beside them gives each program's frame and whether an accurate emulator's
// picture is the same whatever the console's power-on state:
// - a stable program must match its reference frame: within two frames of
//   the frame, a pixel differing when its colour is more than 6% away, at
//   most 1% of the pixels differing;
// - a program whose picture depends on the power-on state is judged by its
//   own verdict: the pass colour it fills the screen with, the result it
//   keeps in its SRAM, or the effect it demonstrates.
// Each program is its own test case. The table below holds every program:
// those that do not pass yet carry the reason and the CRC of the picture they
// show now, and their case checks that they still do not pass and still show
// that picture (a fix moves the program to the passing side; a change that
// shows another picture, better or worse, is looked at and noted).
// The folder is $VELMORA_TESTDATA, by default ../shared/testdata.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/hash.h"
#include "base/runtime_globals.h"
#include "runtime/core/audio/audio_out.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/machine.h"
#include "tools/headless/headless_game.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 224;
constexpr int kPhaseSlack = 2;
constexpr double kFuzz = 0.06 * 255;
constexpr double kMaxShare = 0.01;

// How a program's result is judged.
enum class Judge {
  kReference,  // its reference frame (the list says the picture is stable)
  kBlue,       // it fills the screen blue when its checks pass, red when one fails
  kSram,       // the results it leaves in SRAM, against the image kept beside it
  kHalving,    // colour math halving after the addition: two blues a step apart
  kCapture,    // the HDMA bands of the capture kept beside it
  kNone,       // it prints a measurement and no verdict
};

struct TimingProgram {
  const char* path;     // under the test data folder
  Judge judge;
  const char* pending;  // why it does not pass yet; null when it does
  u32 shows;            // while pending: CRC-32 of the picture judged
};

const TimingProgram kPrograms[] = {
    {"byuu-anomie-tests/snes_test_tsc.smc", Judge::kReference, nullptr},
    {"byuu-anomie-tests/test_mul/test_mul.sfc", Judge::kReference, nullptr},
    {"byuu-anomie-tests/nmi_irq/demo_irq.smc", Judge::kBlue,
     "red at its IRQ timers past the line's end and on the extra lines of an interlaced frame, which the beam has not",
     0x7C05C668},
    {"byuu-anomie-tests/nmi_irq/demo_nmi.smc", Judge::kBlue, nullptr},
    {"byuu-anomie-tests/nmi_irq/nmi.smc", Judge::kBlue,
     "red: the H positions it logs at each NMI stay the same frame after frame; on the console they drift by 1 "
     "and 3 dots in turn (the loop's phase against frames with and without the short line, which the beam has not)",
     0x7C05C668},
    {"byuu-anomie-tests/nmi_irq/nmi_pf/test_nmi.smc", Judge::kReference, nullptr},
    {"byuu-anomie-tests/test_hdmadisable/test_hdmadisable.smc", Judge::kReference, nullptr},
    {"byuu-anomie-tests/test_hdma/test_hdmasync.smc", Judge::kReference,
     "red: 767 of the 1,023 H positions it checks differ from its table by one or more dots. With no HDMA channel "
     "at work both its latches read a dot early: its sync runs through line 240 of a frame whose field bit is 1, "
     "4 clocks short on the console and not here; with that line 598 still differ (the length of an HDMA pass "
     "and the CPU's resume after it)", 0x7C05C668},
    {"byuu-anomie-tests/test_hdma/test_hdmatiming.smc", Judge::kReference,
     "red: seven of its eight cases log an H counter a dot or more away from its table. Its sync runs through line "
     "240 of a frame whose field bit is 1, 4 clocks short on the console and not here; with that line the cases "
     "after HDMA lines are still up to 2 dots off (the length of an HDMA pass and the CPU's resume after it)",
     0x7C05C668},
    {"byuu-anomie-tests/snestest_082506/test_dma.smc", Judge::kReference, nullptr},
    {"byuu-anomie-tests/snestest_082506/test_dot_timing.smc", Judge::kReference, nullptr},
    {"byuu-anomie-tests/snestest_082506/test_hdma.smc", Judge::kReference,
     "black: it repeats its calibration until the H counter read after a one-byte DMA on line 0 is $65; ours is $64. "
     "Its sync runs through line 240 of a frame whose field bit is 1, which the console runs 4 clocks short, so "
     "there the DMA starts at clock 350 of line 0, not 346, and the read lands on dot 101. With that line it passes "
     "the calibration and is red at its first HDMA check (the counters latched 11 dots late after line 0's HDMA "
     "initialisation), but the NMI and IRQ programs that pass here turn red", 0xAA8E0D21},
    {"byuu-anomie-tests/snestest_082506/test_irq.smc", Judge::kReference, nullptr},
    {"byuu-anomie-tests/snestest_082506/test_nmi.smc", Judge::kReference, nullptr},
    {"byuu-anomie-tests/snestest_082506/test_oam.smc", Judge::kReference, nullptr},
    {"byuu-anomie-tests/snestest_082506/test_opt.smc", Judge::kReference, nullptr},
    {"byuu-anomie-tests/snestest_082506/test_vram.smc", Judge::kReference, nullptr},
    {"byuu-anomie-tests/snestest_082506/test_vram_timing.smc", Judge::kReference, nullptr},
    {"byuu-anomie-tests/snestest_082506/oamtest2/test.fig", Judge::kReference, nullptr},
    {"byuu-anomie-tests/snestest_082506/oamtest1/test.fig", Judge::kReference, nullptr},
    {"byuu-anomie-tests/color_halve_proof/demo.smc", Judge::kHalving, nullptr},
    {"byuu-anomie-tests/rto/rto.smc", Judge::kReference, nullptr},
    {"byuu-anomie-tests/test_dmatiming/demo.smc", Judge::kNone, nullptr},
    {"byuu-anomie-tests/test_mdrhdma2/test_mdrhdma.sfc", Judge::kReference, nullptr},
    {"byuu-anomie-tests/blobs/demo_irqtest.smc", Judge::kBlue,
     "red at its IRQ timers past the line's end and on the extra lines of an interlaced frame, which the beam has not",
     0x7C05C668},
    {"byuu-anomie-tests/blobs/demo_nmitest.smc", Judge::kBlue, nullptr},
    {"byuu-anomie-tests/blobs/irq.smc", Judge::kBlue,
     "red: of the 1,024 IRQ positions it logs (one a frame, by its handler, and by its $4211 poll loop when the "
     "loop's read saw the flag) 38 match its table. Its loop meets each frame's IRQ at the phase its passes bring "
     "it to, which moves with the frame's length: on the console every other frame has the short line (4 clocks "
     "less), which the beam has not. Its table also puts the V-IRQ's rise 4 clocks later (clock 15 of the line) and "
     "the interrupt entry's first cycle at the speed of the code it stops (8 clocks in slow ROM); with the short "
     "line, those two give 1,013 of the 1,024", 0x7C05C668},
    {"byuu-anomie-tests/blobs/memtest.smc", Judge::kReference, nullptr},
    {"byuu-anomie-tests/blobs/test_irq4200.smc", Judge::kReference, nullptr},
    {"byuu-anomie-tests/blobs/test_irq4209.smc", Judge::kReference, nullptr},
    {"byuu-anomie-tests/blobs/test_irqb.smc", Judge::kReference,
     "red at its first check: its frame sync waits for a frame whose field bit reads 1 and runs through that "
     "frame's line 240, which is 4 clocks short on the console when not interlaced and full-length on the beam, so "
     "every latch after the sync reads a dot early (line 0 dot 5 where the console has dot 6)", 0x7C05C668},
    {"byuu-anomie-tests/blobs/test_nmi.smc", Judge::kReference, nullptr},
    {"byuu-anomie-tests/hdma_midframe/demo.smc", Judge::kCapture, nullptr},
    {"byuu-anomie-tests/test_ppu/test_hello.sfc", Judge::kReference,
     "its sync (H+V-IRQ at line 261, HTIME 0, then WAI) starts the interrupt entry at clock 22-26 of that line, so "
     "its two H counter latches read $42-$43 and $5E-$5F and it takes its third delay. Its delays are made for "
     "latches of $45/$61, $46/$61 and $46/$62, which end the sync at one clock, 10-11 clocks after ours: the entry "
     "at clocks 32-37 with its first cycle at the code's speed. 10-11 clocks early, its HVBJOY poll at $00:8ABD "
     "meets the H-blank flag still set at clock 0 of line 53, so the third row of its text stands a poll pass "
     "later (41 clocks right) and the other four 10-11 clocks left. The reference also draws each INIDISP write 30 "
     "clocks (7.5 dots) right of the pixel of its write cycle: with that and the entry at 32-37 all five rows land; "
     "the entry alone leaves every row 7-8 dots left, the 30 clocks alone change test_noise's picture (it no longer "
     "passes)", 0x5EDE8D68},
    {"byuu-anomie-tests/test_ppu/test_noise.sfc", Judge::kReference, nullptr},
    {"byuu-anomie-tests/old_emode/EMODE.SMC", Judge::kReference, nullptr},
    {"byuu-anomie-tests/test_dmavalid_v01/test_dmavalid.smc", Judge::kReference, nullptr},
    {"byuu-anomie-tests/test_math/test_math.sfc", Judge::kSram, nullptr},
    {"byuu-anomie-tests/test_mdrhdma/test_dmasync.smc", Judge::kReference, nullptr},
    {"byuu-anomie-tests/test_mdrhdma/test_dmavalid.smc", Judge::kReference, nullptr},
    {"byuu-anomie-tests/test_mdrhdma/test_hdma.smc", Judge::kReference,
     "black: it repeats its calibration until a one-byte DMA after its sync routine ends at H $65; ours ends at $64, "
     "4 clocks early for want of the short line 240 its sync runs through (with it: red at its HDMA checks)",
     0xAA8E0D21},
    {"byuu-anomie-tests/test_mdrhdma/test_mdrhdma.sfc", Judge::kReference, nullptr},
    {"blargg-snes-tests/test_adc_sbc/test_adc.smc", Judge::kReference, nullptr},
    {"blargg-snes-tests/test_adc_sbc/test_sbc.smc", Judge::kReference, nullptr},
    {"blargg-snes-tests/muldiv_tests/div_behavior.smc", Judge::kReference, nullptr},
    {"blargg-snes-tests/muldiv_tests/div_timing.smc", Judge::kReference, nullptr},
    {"blargg-snes-tests/muldiv_tests/mul_behavior.smc", Judge::kReference, nullptr},
    {"blargg-snes-tests/muldiv_tests/mul_timing.smc", Judge::kReference, nullptr},
    {"blargg-snes-tests/spc-6/spc_dsp6.sfc", Judge::kReference,
     "passes 1-12 and fails 13 (Envelope/hidden env 0 at kon), where its voices stand a sample apart: the chip "
     "runs each voice at its own clock within the 32-clock sample", 0xAF8FBF17},
    {"blargg-snes-tests/spc-6/spc_mem_access_times.sfc", Judge::kReference, nullptr},
    {"blargg-snes-tests/spc-6/spc_smp.sfc", Judge::kReference, nullptr},
    {"blargg-snes-tests/spc-6/spc_timer.sfc", Judge::kReference, nullptr},
    {"blargg-snes-tests/blargg_2010-03-14/speed_2_freezes2.smc", Judge::kReference, nullptr},
    {"blargg-snes-tests/blargg_2010-03-14/test_ram_disable_ipl.smc", Judge::kReference, nullptr},
    {"blargg-snes-tests/blargg_2010-03-14/test_speed.smc", Judge::kReference, nullptr},
    {"blargg-snes-tests/blargg_2010-03-14/test_timer_speed.smc", Judge::kReference, nullptr},
    {"blargg-snes-tests/blargg_2010-03-14/test_timer_speed2.smc", Judge::kReference, nullptr},
    {"blargg-snes-tests/blargg_2010-03-14/test_timer_speed3.smc", Judge::kReference, nullptr},
    {"blargg-snes-tests/blargg_2010-03-14/test_timer_speed_2.smc", Judge::kReference, nullptr},
    {"blargg-snes-tests/blargg_2010-03-14/test_timer_stop.smc", Judge::kReference, nullptr},
    {"blargg-snes-tests/blargg_2010-03-14/test_timer_stop2.smc", Judge::kReference, nullptr},
    {"blargg-snes-tests/blargg_2010-03-14/timer_at_power_reset.smc", Judge::kReference,
     "prints FFDA where the console prints 000E (52 clocks). Its last H counter latch (LDA $2137 at $00:88F9) has "
     "its read cycle at clock 538 of the line, where the DRAM refresh falls: the refresh is charged at the "
     "instruction's end, so the counters are taken at dot 134, not 144 (40 clocks). The other 12 lie between the "
     "H-IRQ and the instructions after the WAI (I set) it wakes: both its latches stand 12 clocks later on the "
     "console. The refresh before the cycle of a register access that meets it, with a wake 12 clocks (two internal "
     "cycles) later, prints 000E; the first alone changes the results of 50 programs (test_noise no longer "
     "passes), the second alone of 15", 0x699AF9C9},
    {"blargg-snes-tests/blargg_2010-03-14/exec_io_tests/1-test_exec_from_io.smc", Judge::kReference, nullptr},
    {"blargg-snes-tests/blargg_2010-03-14/exec_io_tests/2-test_single_instr.smc", Judge::kReference, nullptr},
    {"blargg-snes-tests/blargg_2010-03-14/exec_io_tests/3-test_write_disable.smc", Judge::kReference, nullptr},
    {"blargg-snes-tests/blargg_2010-03-14/exec_io_tests/4-test_ram_disable.smc", Judge::kReference, nullptr},
    {"blargg-snes-tests/snes_mul_div_timing/div_timing.smc", Judge::kReference, nullptr},
    {"blargg-snes-tests/snes_mul_div_timing/mul_timing.smc", Judge::kReference,
     "its results and their checksum are the reference's (both say Failed). After the checksum it reads the word at "
     "$0201 (LDX $0201 at $00:81DC) as the address of a note to print between two line feeds, none when 0; it "
     "zeroes $0202 but never writes $0201, which keeps what work RAM held at power-on. Ours is zeroed there; the "
     "reference's is not, and any other byte prints an empty note: the two more blank lines that stand its list "
     "two rows higher ($55 or $FF there and the frame matches). Work RAM filled at power-on changes the results of "
     "152 of the 185 programs the identity check runs, the pictures of 5", 0x31C7CFDB},
    {"blargg-snes-tests/snes_adc_sbc/test_adc.smc", Judge::kReference, nullptr},
    {"blargg-snes-tests/snes_adc_sbc/test_adc_16.smc", Judge::kReference, nullptr},
    {"blargg-snes-tests/snes_adc_sbc/test_sbc.smc", Judge::kReference, nullptr},
    {"blargg-snes-tests/snes_adc_sbc/test_sbc_16.smc", Judge::kReference, nullptr},
};

fs::path data_dir() {
  const char* env = getenv("VELMORA_TESTDATA");
  return env && *env ? fs::path(env) : fs::path(VELMORA_SHARED_DIR) / "testdata";
}

// One row of timing-programs.tsv.
struct ListRow {
  int frame = 0;
  bool stable = false;
  std::string reference;  // file name beside the program
};

std::map<std::string, ListRow> read_list() {
  std::map<std::string, ListRow> rows;
  std::ifstream in(data_dir() / "timing-programs.tsv");
  std::string line;
  std::getline(in, line);  // heading
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream cut(line);
    for (std::string cell; std::getline(cut, cell, '\t');) cells.push_back(cell);
    if (cells.size() < 4) continue;
    ListRow row;
    row.frame = atoi(cells[1].c_str());
    row.stable = cells[2] == "stable";
    row.reference = cells[3];
    rows[cells[0]] = row;
  }
  return rows;
}

using Picture = std::vector<u32>;  // kWidth x kHeight XRGB

int channel(u32 p, int c) { return (int)(p >> (16 - 8 * c) & 0xFF); }

bool near_colour(u32 p, const u8* rgb) {
  double sum = 0;
  for (int c = 0; c < 3; c++) {
    double d = channel(p, c) - rgb[c];
    sum += d * d;
  }
  return std::sqrt(sum / 3) <= kFuzz;
}

// Share of the pixels of `picture` that differ from the RGB image `want`.
double differing_share(const Picture& picture, const u8* want) {
  int differing = 0;
  for (int i = 0; i < kWidth * kHeight; i++)
    if (!near_colour(picture[i], want + i * 3)) differing++;
  return (double)differing / (kWidth * kHeight);
}

// A judged frame: whether it passes and what it shows, in a few words.
struct Result {
  bool pass = false;
  std::string shows;
  u32 picture = 0;  // CRC-32 of the picture judged
};

std::string percent(double share) {
  char text[32];
  snprintf(text, sizeof text, "%.2f%%", share * 100);
  return text;
}

// Whole-screen verdict colours: blue pass, red fail (each from CGRAM entry 0
// with the display on).
Result judge_blue(const Picture& picture) {
  int blue = 0, red = 0;
  for (u32 p : picture) {
    if (channel(p, 2) >= 200 && channel(p, 0) <= 40 && channel(p, 1) <= 40) blue++;
    if (channel(p, 0) >= 200 && channel(p, 1) <= 40 && channel(p, 2) <= 40) red++;
  }
  int all = kWidth * kHeight;
  if (blue * 100 >= all * 99) return {true, "blue (passed)"};
  if (red * 100 >= all * 99) return {false, "red (a check failed)"};
  return {false, "neither blue nor red (" + percent((double)blue / all) + " blue)"};
}

// Halving the sum of blue 15 and blue 0 or 1 gives 7 on the lines that add 0
// and 8 on those that add 1 when the halving follows the addition (7 on all
// lines when it came first): two blues a 5-bit step apart, one per line.
Result judge_halving(const Picture& picture) {
  std::vector<int> levels;
  for (int y = 0; y < kHeight; y++) {
    u32 first = picture[y * kWidth];
    for (int x = 1; x < kWidth; x++)
      if (picture[y * kWidth + x] != first) return {false, "line " + std::to_string(y) + " is not one colour"};
    if (channel(first, 0) || channel(first, 1)) return {false, "line " + std::to_string(y) + " is not blue"};
    int level = channel(first, 2) >> 3;
    if (std::find(levels.begin(), levels.end(), level) == levels.end()) levels.push_back(level);
  }
  std::sort(levels.begin(), levels.end());
  std::string shows = "blue levels";
  for (int l : levels) shows += " " + std::to_string(l);
  return {levels.size() == 2 && levels[0] == 7 && levels[1] == 8, shows};
}

// The capture beside the HDMA demo is a 16-bit BMP of the lines below the
// first; its colour levels are those of the capture, and the line the bands
// start on follows the power-on phase. What the demo shows is the bands: the
// run of lines lit, and the hue (red or green) of each.
int hue(int r, int g, int b) {
  if (std::max({r, g, b}) < 16) return 0;
  return g > r ? 2 : 1;
}

std::vector<int> capture_hues(const fs::path& path) {
  std::vector<int> hues;
  std::ifstream in(path, std::ios::binary);
  std::vector<u8> bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bmp.size() < 54) return hues;
  auto u32_at = [&](size_t o) { return (u32)(bmp[o] | bmp[o + 1] << 8 | bmp[o + 2] << 16 | (u32)bmp[o + 3] << 24); };
  u32 offset = u32_at(10);
  int width = (int)u32_at(18), height = (int)u32_at(22);
  if ((bmp[28] | bmp[29] << 8) != 16 || width != kWidth || height <= 0) return hues;
  size_t row_bytes = ((size_t)width * 2 + 3) / 4 * 4;
  if (bmp.size() < offset + row_bytes * height) return hues;
  for (int y = 0; y < height; y++) {
    const u8* row = &bmp[offset + row_bytes * (height - 1 - y)];
    u16 v = (u16)(row[2 * 10] | row[2 * 10 + 1] << 8);
    hues.push_back(hue(v >> 10 & 31, v >> 5 & 31, v & 31));
  }
  return hues;
}

std::vector<int> band_run(const std::vector<int>& hues) {
  auto first = std::find_if(hues.begin(), hues.end(), [](int h) { return h != 0; });
  auto last = std::find_if(hues.rbegin(), hues.rend(), [](int h) { return h != 0; });
  if (first == hues.end()) return {};
  return std::vector<int>(first, last.base());
}

Result judge_capture(const Picture& picture, const fs::path& capture) {
  std::vector<int> want = band_run(capture_hues(capture));
  if (want.empty()) return {false, "cannot read the capture " + capture.string()};
  std::vector<int> got;
  for (int y = 0; y < kHeight; y++) {
    u32 p = picture[y * kWidth + 10];
    got.push_back(hue(channel(p, 0) >> 3, channel(p, 1) >> 3, channel(p, 2) >> 3));
  }
  got = band_run(got);
  return {got == want, std::to_string(got.size()) + " lines of bands (the capture " + std::to_string(want.size()) + ")"};
}

Result judge_sram(const fs::path& image) {
  std::ifstream in(image, std::ios::binary);
  std::vector<u8> want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (want.empty()) return {false, "cannot read " + image.string()};
  if (!g_sram || (size_t)g_sram_size < want.size()) return {false, "no SRAM of that size"};
  int differing = 0, first = -1;
  for (size_t i = 0; i < want.size(); i++) {
    if (g_sram[i] == want[i]) continue;
    if (first < 0) first = (int)i;
    differing++;
  }
  if (!differing) return {true, "SRAM results as kept"};
  char text[80];
  snprintf(text, sizeof text, "%d SRAM bytes differ, the first at $%04X", differing, first);
  return {false, text};
}

void write_actual(const std::string& name, const Picture& picture) {
  std::vector<u8> rgb(picture.size() * 3);
  for (size_t i = 0; i < picture.size(); i++)
    for (int c = 0; c < 3; c++) rgb[i * 3 + c] = (u8)channel(picture[i], c);
  fs::path path = fs::path(VELMORA_GOLDEN_ACTUAL_DIR) / "timing-programs" / (name + ".png");
  fs::create_directories(path.parent_path());
  stbi_write_png(path.string().c_str(), kWidth, kHeight, 3, rgb.data(), kWidth * 3);
}

std::string case_name(const char* path) {
  std::string name = path;
  for (char& c : name)
    if (!isalnum((unsigned char)c)) c = '_';
  return name;
}

// Runs the program to its frame and judges the frames within the phase slack
// of it; the best one counts. False with `why` when it cannot run.
bool run_program(const TimingProgram& program, const ListRow& row, Result* result, std::string* why) {
  fs::path rom = data_dir() / program.path;
  fs::path folder = rom.parent_path();
  std::vector<u8> want;
  if (program.judge == Judge::kReference) {
    int w = 0, h = 0, n = 0;
    u8* ref = stbi_load((folder / row.reference).string().c_str(), &w, &h, &n, 3);
    if (!ref || w != kWidth || h != kHeight) {
      if (ref) stbi_image_free(ref);
      *why = "cannot read the reference frame " + (folder / row.reference).string();
      return false;
    }
    want.assign(ref, ref + kWidth * kHeight * 3);
    stbi_image_free(ref);
  }
  if (!headless_boot_file(rom.string().c_str(), why)) return false;
  fs::path kept = fs::path(rom).replace_extension(".emu");
  Picture picture(kWidth * kHeight), shown;
  Result best;
  double best_score = 2;  // the share of differing pixels, or 0 pass and 1 fail
  for (int frame = 1; frame <= row.frame + kPhaseSlack; frame++) {
    // Every frame is drawn: drawing applies the frame's PPU writes.
    RtlRunFrame(0);
    headless_draw_frame(picture.data());
    if (frame < row.frame - kPhaseSlack) continue;
    Result r;
    double score = 0;
    switch (program.judge) {
      case Judge::kReference:
        score = differing_share(picture, want.data());
        r = {score <= kMaxShare, percent(score) + " of the pixels differ from the reference"};
        break;
      case Judge::kBlue: r = judge_blue(picture); break;
      case Judge::kHalving: r = judge_halving(picture); break;
      case Judge::kCapture: r = judge_capture(picture, folder / "image001.bmp"); break;
      case Judge::kSram: r = judge_sram(kept); break;
      case Judge::kNone: r = {true, "a measurement, no verdict"}; break;
    }
    if (program.judge != Judge::kReference) score = r.pass ? 0 : 1;
    if (score < best_score) {
      best = r;
      best_score = score;
      shown = picture;
    }
  }
  if (!best.pass) write_actual(case_name(program.path), shown);
  rtl_machine_destroy();
  best.picture = crc32_compute(shown.data(), shown.size() * sizeof(u32));
  *result = best;
  return true;
}

void PrintTo(const TimingProgram& program, std::ostream* out) { *out << program.path; }

class TimingPrograms : public ::testing::TestWithParam<TimingProgram> {};

TEST_P(TimingPrograms, ShowsItsResult) {
  const TimingProgram& program = GetParam();
  if (!fs::is_regular_file(data_dir() / "timing-programs.tsv"))
    GTEST_SKIP() << "timing programs not found in " << data_dir() << " (set VELMORA_TESTDATA)";
  if (program.judge == Judge::kNone)
    GTEST_SKIP() << program.path << " prints a measurement that follows the power-on phase and no verdict";
  auto list = read_list();
  auto row = list.find(program.path);
  ASSERT_NE(row, list.end()) << program.path << " is not in timing-programs.tsv";
  ASSERT_EQ(row->second.stable, program.judge == Judge::kReference)
      << "judged by its reference frame exactly when the list calls its picture stable";
  Result result;
  std::string why;
  ASSERT_TRUE(run_program(program, row->second, &result, &why)) << why;
  printf("[timing] %s: %s, %s (picture %08X)\n", program.path, result.pass ? "passes" : "does not pass",
         result.shows.c_str(), result.picture);
  if (program.pending) {
    EXPECT_FALSE(result.pass) << program.path << " passes now (" << result.shows
                              << "): move it to the passing side of the table";
    EXPECT_EQ(result.picture, program.shows)
        << program.path << " shows another picture than before (" << result.shows << ", written to "
        << VELMORA_GOLDEN_ACTUAL_DIR << "/timing-programs): note its CRC and what it shows now";
  } else {
    EXPECT_TRUE(result.pass) << program.path << ": " << result.shows;
  }
}

// Every program of the list has its row in the table and the other way round.
TEST(TimingProgramList, TableHoldsEveryProgramOfTheList) {
  if (!fs::is_regular_file(data_dir() / "timing-programs.tsv"))
    GTEST_SKIP() << "timing programs not found in " << data_dir() << " (set VELMORA_TESTDATA)";
  auto list = read_list();
  EXPECT_EQ(list.size(), std::size(kPrograms));
  for (const TimingProgram& p : kPrograms) EXPECT_EQ(list.count(p.path), 1u) << p.path;
}

// Under the desktop programs' frame timing (each frame's time on the sound
// CPU's time line follows the clocks the frame used) spc_timer writes the
// last scroll of its text on line 224 of a frame. Every frame from 24 on is
// one steady picture, its reference's.
TEST(TimingProgramsUnderTheDesktopTiming, SpcTimerShowsOneSteadyPictureAfterItsLastScroll) {
  const char* const kProgram = "blargg-snes-tests/spc-6/spc_timer.sfc";
  constexpr int kSteadyFrom = 24, kLastFrame = 72;
  const fs::path rom = data_dir() / kProgram;
  if (!fs::is_regular_file(rom)) GTEST_SKIP() << rom << " not found (set VELMORA_TESTDATA)";
  auto list = read_list();
  ASSERT_EQ(list.count(kProgram), 1u) << kProgram << " is not in timing-programs.tsv";
  const fs::path ref = rom.parent_path() / list[kProgram].reference;
  int w = 0, h = 0, n = 0;
  u8* want = stbi_load(ref.string().c_str(), &w, &h, &n, 3);
  ASSERT_TRUE(want && w == kWidth && h == kHeight) << "cannot read the reference frame " << ref;
  std::vector<u8> reference(want, want + kWidth * kHeight * 3);
  stbi_image_free(want);

  RtlEnableExtendedFrameTiming();
  std::string why;
  ASSERT_TRUE(headless_boot_file(rom.string().c_str(), &why)) << why;
  Picture picture(kWidth * kHeight), steady;
  for (int frame = 1; frame <= kLastFrame; frame++) {
    RtlRunFrame(0);
    headless_draw_frame(picture.data());
    if (frame < kSteadyFrom) continue;
    if (steady.empty()) {
      steady = picture;
      double share = differing_share(steady, reference.data());
      if (share > kMaxShare) write_actual("spc_timer_desktop_timing", steady);
      EXPECT_LE(share, kMaxShare) << "frame " << frame << ": " << percent(share)
                                  << " of the pixels differ from the reference";
    } else if (picture != steady) {
      write_actual("spc_timer_desktop_timing", picture);
      ADD_FAILURE() << "frame " << frame << " differs from frame " << kSteadyFrom << " ("
                    << percent(differing_share(picture, reference.data())) << " of its pixels differ from the reference)";
      break;
    }
  }
  rtl_machine_destroy();
  g_extended_frame_timing = 0;  // once on it stays on: later tests start without it
}

std::string param_name(const ::testing::TestParamInfo<TimingProgram>& info) {
  return case_name(info.param.path);
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Hardware, TimingPrograms, ::testing::ValuesIn(kPrograms), param_name);
