// The S-DSP's output of real sound programs set beside an accurate
// emulator's: each program runs 1,260 frames from power-on, its stream is
// aligned with the reference by cross-correlation, and the share of equal
// samples and the signal-to-difference ratio are reported for the song and
// for each note (a note runs from one key-on write to the next). A stream
// that does not match yet is held to the figures it reaches now, so that a
// change that makes it worse fails.
#include <FLAC/stream_decoder.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/runtime_globals.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/machine.h"
#include "runtime/machine/apu/apu.h"
#include "runtime/machine/apu/dsp.h"
#include "runtime/machine/snes.h"
#include "runtime/machine/snes_core_hooks.h"
#include "tools/headless/headless_game.h"

namespace fs = std::filesystem;

namespace {

fs::path data_dir() {
  const char* env = getenv("VELMORA_TESTDATA");
  return env && *env ? fs::path(env) : fs::path(VELMORA_SHARED_DIR) / "testdata";
}

// Interleaved left/right samples.
using Stream = std::vector<i16>;

FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const buffer[], void* user) {
  Stream* out = (Stream*)user;
  const unsigned channels = frame->header.channels;
  for (unsigned i = 0; i < frame->header.blocksize; i++) {
    out->push_back((i16)buffer[0][i]);
    out->push_back((i16)buffer[channels > 1 ? 1 : 0][i]);
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flac_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* user) {
  ((Stream*)user)->clear();
}

bool read_flac(const fs::path& path, Stream* out) {
  FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
  bool ok = FLAC__stream_decoder_init_file(d, path.c_str(), flac_write, nullptr, flac_error, out) ==
                FLAC__STREAM_DECODER_INIT_STATUS_OK &&
            FLAC__stream_decoder_process_until_end_of_stream(d);
  FLAC__stream_decoder_delete(d);
  return ok && !out->empty();
}

// Key-on writes, as the frame index of our stream at which they were made.
std::vector<u32>* s_keyOns = nullptr;
u32 s_drained = 0;
void (*s_chainedRegWrite)(u8, u8) = nullptr;

void record_reg_write(u8 reg, u8 value) {
  if (reg == 0x4C && value != 0 && s_keyOns && g_snes && g_snes->apu) {
    const Dsp* dsp = g_snes->apu->dsp;
    s_keyOns->push_back(s_drained + (dsp->ringWrite - dsp->ringRead));
  }
  if (s_chainedRegWrite) s_chainedRegWrite(reg, value);
}

// Runs the program from power-on and collects every frame the S-DSP made.
bool play(const fs::path& rom, int frames, Stream* out, std::vector<u32>* keyOns, std::string* error) {
  if (!headless_boot_file(rom.c_str(), error)) return false;
  s_keyOns = keyOns;
  s_drained = 0;
  s_chainedRegWrite = g_snes_core_hooks.audio_trace_on_reg_write;
  g_snes_core_hooks.audio_trace_on_reg_write = record_reg_write;
  Dsp* dsp = g_snes->apu->dsp;
  std::vector<i16> chunk(2 * kDspRingFrames);
  for (int i = 0; i < frames; i++) {
    RtlRunFrame(0);
    const int got = dsp_getSamples(dsp, chunk.data(), kDspRingFrames);
    out->insert(out->end(), chunk.begin(), chunk.begin() + 2 * got);
    s_drained += (u32)got;
  }
  g_snes_core_hooks.audio_trace_on_reg_write = s_chainedRegWrite;
  s_keyOns = nullptr;
  rtl_machine_destroy();
  return true;
}

size_t first_sound(const Stream& s) {
  for (size_t i = 0; i < s.size(); i++)
    if (s[i] != 0) return i / 2;
  return s.size() / 2;
}

// The lag (our frame index minus the reference's) at which a window of the
// reference from its first sound correlates best with our stream.
long best_lag(const Stream& ours, const Stream& ref, long maxLag) {
  const size_t start = first_sound(ref);
  const size_t window = std::min<size_t>(32768, ref.size() / 2 - start);
  std::vector<float> r(window), o(ours.size() / 2);
  for (size_t i = 0; i < window; i++) r[i] = (float)ref[2 * (start + i)] + ref[2 * (start + i) + 1];
  for (size_t i = 0; i < o.size(); i++) o[i] = (float)ours[2 * i] + ours[2 * i + 1];
  long best = 0;
  double bestScore = -1e300;
  for (long lag = -maxLag; lag <= maxLag; lag++) {
    const long at = (long)start + lag;
    if (at < 0 || at + (long)window > (long)o.size()) continue;
    double score = 0;
    const float* p = &o[(size_t)at];
    for (size_t i = 0; i < window; i++) score += (double)(r[i] * p[i]);
    if (score > bestScore) {
      bestScore = score;
      best = lag;
    }
  }
  return best;
}

struct Match {
  double equalShare = 0;  // frames whose two samples both equal the reference's
  double sdr = 0;         // dB
  size_t frames = 0;
};

// Compares reference frames [from, to) with ours `lag` frames later.
Match compare(const Stream& ours, const Stream& ref, long lag, size_t from, size_t to) {
  Match m;
  double signal = 0, noise = 0;
  size_t equal = 0;
  for (size_t i = from; i < to; i++) {
    const long j = (long)i + lag;
    if (j < 0 || 2 * (size_t)j + 1 >= ours.size()) continue;
    const int rl = ref[2 * i], rr = ref[2 * i + 1];
    const int ol = ours[2 * (size_t)j], orr = ours[2 * (size_t)j + 1];
    equal += rl == ol && rr == orr;
    signal += (double)rl * rl + (double)rr * rr;
    noise += (double)(rl - ol) * (rl - ol) + (double)(rr - orr) * (rr - orr);
    m.frames++;
  }
  m.equalShare = m.frames ? (double)equal / m.frames : 0;
  m.sdr = noise == 0 ? 200 : signal == 0 ? -200 : 10 * std::log10(signal / noise);
  return m;
}

// Sharpness of frame i of one channel: how far it stands from the line
// through its neighbours.
int kink(const Stream& s, size_t i, int channel) {
  return std::abs(2 * s[2 * i + channel] - s[2 * (i - 1) + channel] - s[2 * (i + 1) + channel]);
}

// Key-ons after which our stream has a one-sample spike the reference
// lacks: within 8 frames of the write, a kink above 1,000 and four times the
// reference's sharpest at the same places.
int key_on_clicks(const Stream& ours, const Stream& ref, long lag, const std::vector<u32>& keyOns) {
  int clicks = 0;
  for (u32 k : keyOns) {
    bool click = false;
    for (size_t i = k; i < (size_t)k + 8 && !click; i++) {
      const long r = (long)i - lag;
      if (i < 1 || 2 * (i + 1) + 1 >= ours.size() || r < 1 || 2 * ((size_t)r + 1) + 1 >= ref.size()) continue;
      for (int c = 0; c < 2; c++) {
        int refSharpest = 0;
        for (long d = -2; d <= 2; d++)
          if (r + d >= 1 && 2 * (size_t)(r + d + 1) + 1 < ref.size())
            refSharpest = std::max(refSharpest, kink(ref, (size_t)(r + d), c));
        const int ourKink = kink(ours, i, c);
        if (ourKink > 1000 && ourKink > 4 * refSharpest) click = true;
      }
    }
    clicks += click;
  }
  return clicks;
}

// What a stream measures today, which a change must not make worse: the
// song's share of equal frames and signal-to-difference ratio, its notes
// that match and its key-on clicks.
struct Floor {
  double equalShare;
  double sdr;
  int notesMatching;
  int clicks;  // at most
};

struct Program {
  const char* rom;
  const char* reference;
  Floor floor;
  const char* pending;  // why it does not match yet; null when it does
};

const Program kPrograms[] = {
    {"homebrew/nesdoug/SNES_13/SNES_13.sfc", "homebrew/nesdoug/SNES_13/SNES_13.ref-audio1260.flac",
     {0.3665, 28.90, 13, 0},
     "the song starts on time and is bit-exact up to its first ADSR attack (1.7 s in), where the key-ons land on "
     "the reference's samples but the attack's and decay's steps fall on other samples than the reference's: the "
     "S-CPU's last command lands 15 samples later in the sound unit's time (it runs 534 samples a video frame, the "
     "reference 533.075), so the notes stand 15 samples off the shared rate counter's phase; the echo carries each "
     "difference on"},
    {"homebrew/pvsneslib-examples/music.sfc", "homebrew/pvsneslib-examples/music.ref-audio1260.flac",
     {0.0222, 12.47, 0, 45},
     "the sound program polls its tempo timer in a 223-cycle loop, and the timer starts at another phase of its "
     "128-cycle stage than in the reference: the S-CPU's play command lands at another cycle of the sound unit's "
     "time (it runs 534 samples a video frame, the reference 533.075); each tick's notes land at the reference's "
     "sample or 7 samples early, by where the tick falls in the loop"},
};

constexpr int kFrames = 1260;
constexpr long kFrameSamples = 534;  // output frames per video frame, near enough
constexpr double kEqualShare = 0.60;
constexpr double kSdr = 20.0;
constexpr long kNoteSlack = 16;  // frames a note's own lag may stand from the song's

class ReferenceSound : public ::testing::TestWithParam<Program> {};

TEST_P(ReferenceSound, MatchesTheReferenceStream) {
  const Program& p = GetParam();
  const fs::path rom = data_dir() / p.rom, refPath = data_dir() / p.reference;
  if (!fs::is_regular_file(rom) || !fs::is_regular_file(refPath))
    GTEST_SKIP() << p.rom << " or its reference sound not found in " << data_dir() << " (set VELMORA_TESTDATA)";
  Stream ref, ours;
  ASSERT_TRUE(read_flac(refPath, &ref)) << "cannot decode " << refPath;
  std::vector<u32> keyOns;
  std::string error;
  ASSERT_TRUE(play(rom, kFrames, &ours, &keyOns, &error)) << error;
  ASSERT_GT(first_sound(ours), 0u);
  ASSERT_LT(first_sound(ours), ours.size() / 2) << "the program made no sound";

  const long lag = best_lag(ours, ref, 24 * kFrameSamples);
  const size_t from = first_sound(ref), to = ref.size() / 2;
  const Match song = compare(ours, ref, lag, from, to);

  // Per note, on the reference's timeline: at the song's lag, and at the
  // note's own best lag near it (which leaves out where the note starts).
  std::vector<Match> notes, notesAligned;
  std::vector<long> noteLags;
  int notesMatching = 0;
  for (size_t k = 0; k < keyOns.size(); k++) {
    const long a = (long)keyOns[k] - lag, b = k + 1 < keyOns.size() ? (long)keyOns[k + 1] - lag : (long)to;
    if (a < (long)from || b <= a) continue;
    const size_t end = std::min((size_t)b, to);
    notes.push_back(compare(ours, ref, lag, (size_t)a, end));
    notesMatching += notes.back().equalShare >= kEqualShare && notes.back().sdr >= kSdr;
    Match best = notes.back();
    long bestLag = lag;
    for (long d = -kNoteSlack; d <= kNoteSlack; d++) {
      const Match m = compare(ours, ref, lag + d, (size_t)a, end);
      if (m.sdr > best.sdr) best = m, bestLag = lag + d;
    }
    notesAligned.push_back(best);
    noteLags.push_back(bestLag - lag);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  std::vector<double> noteSdr, alignedSdr, alignedEqual;
  for (const Match& m : notes) noteSdr.push_back(m.sdr);
  for (const Match& m : notesAligned) alignedSdr.push_back(m.sdr), alignedEqual.push_back(m.equalShare);
  const long lagLow = noteLags.empty() ? 0 : *std::min_element(noteLags.begin(), noteLags.end());
  const long lagHigh = noteLags.empty() ? 0 : *std::max_element(noteLags.begin(), noteLags.end());
  const int clicks = key_on_clicks(ours, ref, lag, keyOns);

  printf("[sound] %s: lag %ld frames (%.2f video frames), %.2f%% equal, %.2f dB over %zu frames; "
         "%zu notes, %d matching, median %.1f dB, worst %.1f dB; each note at its own lag (%+ld..%+ld): "
         "median %.1f%% equal, %.1f dB; %d key-on clicks\n",
         p.rom, lag, (double)lag / kFrameSamples, 100 * song.equalShare, song.sdr, song.frames, notes.size(),
         notesMatching, median(noteSdr), noteSdr.empty() ? 0 : *std::min_element(noteSdr.begin(), noteSdr.end()),
         lagLow, lagHigh, 100 * median(alignedEqual), median(alignedSdr), clicks);

  printf("[sound] %s: to match: %.1f%% equal, %.1f dB, no key-on clicks; kept at least: %.2f%% equal, %.2f dB, "
         "%d notes matching, at most %d key-on clicks\n",
         p.rom, 100 * kEqualShare, kSdr, 100 * p.floor.equalShare, p.floor.sdr, p.floor.notesMatching,
         p.floor.clicks);

  // Whether it matches or not yet, it must not come out worse than it does.
  EXPECT_LE(std::labs(lag), kFrameSamples) << "the song starts more than a frame from the reference's";
  EXPECT_GE(song.equalShare, p.floor.equalShare) << "fewer equal frames than before";
  EXPECT_GE(song.sdr, p.floor.sdr) << "a larger difference than before";
  EXPECT_GE(notesMatching, p.floor.notesMatching) << "fewer notes match than before";
  EXPECT_LE(clicks, p.floor.clicks) << "more key-on clicks than before";
  const bool pass = std::labs(lag) <= kFrameSamples && song.equalShare >= kEqualShare && song.sdr >= kSdr &&
                    clicks == 0;
  if (p.pending) {
    EXPECT_FALSE(pass) << p.rom << " matches now: clear its pending reason";
  } else {
    EXPECT_GE(song.equalShare, kEqualShare);
    EXPECT_GE(song.sdr, kSdr);
    EXPECT_EQ(clicks, 0);
  }
}

std::string case_name(const ::testing::TestParamInfo<Program>& info) {
  std::string name = fs::path(info.param.rom).stem().string();
  for (char& c : name)
    if (!isalnum((unsigned char)c)) c = '_';
  return name;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Homebrew, ReferenceSound, ::testing::ValuesIn(kPrograms), case_name);
