// Save states: a good snapshot of a running game, damaged by the input, then
// loaded. A refused image leaves the machine exactly as it was, and so the
// picture redrawn before the next frame; an accepted one runs frames; the good
// snapshot always loads back.
// Input: one mode byte, then for mode 0 edits of four bytes each (a 24-bit
// offset into the snapshot, a value to exclusive-or there), for mode 1 a
// 24-bit length to cut the snapshot to followed by edits, for mode 2 an image
// of its own, for mode 3 edits of nine bytes each to the clocks of the
// execution record (see clock_edit).
// An accepted image may hold crafted clocks, but none that freeze the game:
// every frame after the load reaches its APU boundary, and the state the
// game then saves passes the clock checks of a load.
// STATE_FUZZ_PROGRAM names the game: the plain state script, or a coprocessor
// program (GSU with its widescreen side render on, SA-1, MSU-1), saved in the
// middle of the chip's work so that its blocks carry a job in hand.
// STATE_FUZZ_EXTENDED turns on the extended frame timing the desktop host
// plays under, whose APU frame clock follows each frame's real length.
#include "machine_fixture.h"
#include "base/audio_lock.h"
#include "runtime/core/audio/audio_out.h"
#include "runtime/core/state/exec_state.h"
#include "runtime/machine/apu/apu.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/msu1/msu1.h"
#include "runtime/machine/superfx/superfx.h"

#ifndef STATE_FUZZ_PROGRAM
#define STATE_FUZZ_PROGRAM "state_script"
#endif

namespace {

struct Game {
  RtlGameInfo info = fuzz::beam_game();
  Snes* snes = nullptr;
  std::vector<u8> good;
};

bool is(const char* name) { return strcmp(STATE_FUZZ_PROGRAM, name) == 0; }

// The MSU-1 plays track 1 of a short tone from the scratch folder.
void msu1_setup() {
  std::vector<u8> track = {'M', 'S', 'U', '1', 0x10, 0, 0, 0};
  for (int i = 0; i < 44100 / 4; i++) {
    const i16 s[2] = {(i16)(i * 7), (i16)-(i * 3)};
    track.insert(track.end(), (const u8*)s, (const u8*)s + sizeof s);
  }
  fuzz::write_file(fuzz::scratch() / "game-1.pcm", track.data(), track.size());
  setenv("VELMORA_MSU1", (fuzz::scratch() / "game").c_str(), 1);
  msu1_init();
}

// Starts the GSU's side render at the entry of the program's job (learnt from
// a first run) and boots again, so that the job's start is taken.
void gsu_setup(Snes* snes) {
  SuperFx* gsu = snes->cart->superfx;
  FUZZ_CHECK(gsu != nullptr);
  for (int i = 0; i < 4 && !superfx_is_running(gsu); i++) RtlRunFrame(0);
  FUZZ_CHECK(superfx_is_running(gsu));
  const u8 bank = gsu->s.pbr;
  const u16 entry = gsu->startPc;
  RtlReset(0);
  superfx_set_enhancement_mode(gsu, 1);
  // The bound words are the RAM's last, which the job does not draw (zero).
  const u16 left = (u16)(gsu->ramSize - 4);
  superfx_set_widescreen(gsu, 64, bank, entry, left, (u16)(left + 2), 192);
  for (int i = 0; i < 4 && !gsu->snapshotTaken; i++) RtlRunFrame(0);
  FUZZ_CHECK(superfx_is_running(gsu) && gsu->snapshotTaken);
}

Game& game() {
  static Game* s_game = [] {
    Game* g = new Game;
#ifdef STATE_FUZZ_EXTENDED
    RtlEnableExtendedFrameTiming();
#endif
    if (is("msu1_play")) msu1_setup();
    std::vector<u8> rom = fuzz::test_rom(STATE_FUZZ_PROGRAM ".sfc");
    g->snes = fuzz::machine_start(rom, &g->info);
    FUZZ_CHECK(g->snes != nullptr);
    if (is("state_script")) {
      for (int i = 0; i < 25; i++) RtlRunFrame((u32)(i * 0x111) & 0xFFF);
    } else if (is("gsu_long_frames")) {
      for (int i = 0; i < 8; i++) RtlRunFrame(0);  // the plot and its copy: frames of six and a half
    } else if (g->snes->cart->superfx) {
      gsu_setup(g->snes);
    } else {
      for (int i = 0; i < 3; i++) RtlRunFrame(0);
    }
    if (is("msu1_play")) FUZZ_CHECK(msu1_enabled());
#ifdef STATE_FUZZ_EXTENDED
    // The good image's frame clock is a long frame's, for the checks to judge.
    FUZZ_CHECK(RtlLastFramePeriods() > 4.0);
#endif
    g->good = fuzz::snapshot_image();
    return g;
  }();
  return *s_game;
}

u32 u24(const uint8_t* p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16; }
u64 u64_at(const uint8_t* p) {
  u64 v = 0;
  for (int i = 0; i < 8; i++) v |= (u64)p[i] << (8 * i);
  return v;
}

// The clocks of the execution record: the APU frame clock, the CPU's and the
// machine's, the frame marks and the APU port schedule's.
struct ClockField {
  size_t at;  // offset in the record
  size_t bytes;
};
#define SCHED(field) {kExecOffApuSchedule + offsetof(ApuPortSchedule, field), sizeof(ApuPortSchedule::field)}
const ClockField kClockFields[] = {
    {kExecOffApuFrameClock, 8},      {kExecOffApuFrameClock + 8, 8}, {kExecOffApuFrameClock + 16, 8},
    {kExecOffApuFrameClock + 24, 8}, {kExecOffCpuState + 40, 8},     {kExecOffMasterClock, 8},
    {kExecOffApuFrameStart, 8},      {kExecOffFrameCounter, 4},      {kExecOffFrameTimeValid, 1},
    SCHED(apuCycle),                 SCHED(guestAnchor),             SCHED(apuAnchor),
    SCHED(lastGuestCycle),           SCHED(lastTarget),              SCHED(mappingValid),
    SCHED(queueRead),                SCHED(queueWrite),              {kExecOffCpuState + 32, 8},
    {kExecOffCpuState + 48, 8},      {kExecOffApuPace, 8},           {kExecOffApuLastSyncCycles, 8},
    {kExecOffApuLastSyncMaster, 8},
};
#undef SCHED
constexpr size_t kClockFieldCount = sizeof kClockFields / sizeof kClockFields[0];

u64 field_get(const u8* rec, const ClockField& f) {
  u64 v = 0;
  for (size_t i = 0; i < f.bytes; i++) v |= (u64)rec[f.at + i] << (8 * i);
  return v;
}
void field_set(u8* rec, const ClockField& f, u64 v) {
  for (size_t i = 0; i < f.bytes; i++) rec[f.at + i] = (u8)(v >> (8 * i));
}

// One edit: a selector byte (field = low six bits, modulo the fields; the
// top two bits the operation: set, add, copy the field the value's low byte
// names, exclusive-or) and a 64-bit little-endian value.
void clock_edit(u8* rec, const uint8_t* edit) {
  const ClockField& f = kClockFields[(edit[0] & 63) % kClockFieldCount];
  const u64 value = u64_at(edit + 1);
  u64 v = field_get(rec, f);
  switch (edit[0] >> 6) {
    case 0: v = value; break;
    case 1: v += value; break;
    case 2: v = field_get(rec, kClockFields[(value & 0xFF) % kClockFieldCount]); break;
    default: v ^= value; break;
  }
  field_set(rec, f, v);
}

// The execution record of a snapshot of this fixture's game: the last one
// after its length; null when the image holds none.
u8* execution_record(std::vector<u8>& image) {
  static const u8 kHead[8] = {(u8)kExecStateSize, (u8)(kExecStateSize >> 8), 0, 0, 'R', 'B', 'R', 'S'};
  if (image.size() < kExecStateSize + 4) return nullptr;
  for (size_t at = image.size() - kExecStateSize - 4 + 1; at-- > 0;)
    if (memcmp(&image[at], kHead, sizeof kHead) == 0) return &image[at + 4];
  return nullptr;
}

// Where the frame just run ended on the APU's time line.
u64 frame_boundary() {
  return rtl_apu_extended_frame_timing() ? g_apu_frame_clock[2] : (u64)snes_frame_counter * 17088;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  Game& g = game();
  std::vector<u8> image;
  const uint8_t* edits = data + 1;
  size_t edit_bytes = size - 1;
  switch (data[0] % 4) {
    case 0:
      image = g.good;
      break;
    case 1:
      if (size < 4) return 0;
      image.assign(g.good.begin(), g.good.begin() + (u24(data + 1) % (g.good.size() + 1)));
      edits += 3;
      edit_bytes -= 3;
      break;
    case 2:
      image.assign(data + 1, data + size);
      edit_bytes = 0;
      break;
    default: {
      image = g.good;
      u8* rec = execution_record(image);
      FUZZ_CHECK(rec != nullptr);
      for (size_t i = 0; i + 9 <= edit_bytes; i += 9) clock_edit(rec, edits + i);
      edit_bytes = 0;
      break;
    }
  }
  for (size_t i = 0; i + 4 <= edit_bytes && !image.empty(); i += 4) image[u24(edits + i) % image.size()] ^= edits[i + 3];

  // A frame after the load, so that the picture replays a completed field.
  FUZZ_CHECK(RtlLoadSnapshotFromMemory(g.good.data(), g.good.size()));
  RtlRunFrame(0);
  std::vector<u32> picture = fuzz::redraw();
  std::vector<u8> before = fuzz::snapshot_image();
  if (RtlLoadSnapshotFromMemory(image.data(), image.size())) {
    Apu* apu = g_snes->apu;
    for (int f = 0; f < 2; f++) {
      RtlRunFrame(0);
      FUZZ_CHECK(apu_guestLag(apu, frame_boundary()) == 0);
    }
    static ExecutionStateRecord after;
    RtlApuLock();
    exec_state_gather(&after);
    RtlApuUnlock();
    FUZZ_CHECK(exec_state_clock_fault(after.bytes, kExecStateSize, true, apu->cycleCount) == nullptr);
  } else {
    FUZZ_CHECK(fuzz::snapshot_image() == before);
    FUZZ_CHECK(fuzz::redraw() == picture);
  }
  FUZZ_CHECK(RtlLoadSnapshotFromMemory(g.good.data(), g.good.size()));
  return 0;
}
