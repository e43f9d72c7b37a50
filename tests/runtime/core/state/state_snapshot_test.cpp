// Snapshots of a running LoROM game: exact layout, round trips, older layouts,
// and loads that fail part-way.
#include <unistd.h>

#include <cmath>

#include "platform/fs.h"
#include "tests/file_kinds.h"
#include "runtime/machine/joypad.h"
#include "runtime/machine/apu/spc.h"
#include "state_fixture.h"

namespace {

// Offsets of the machine stream of a LoROM cartridge without SRAM or
// coprocessor, counted from the start of the snapshot.
constexpr size_t kOffCpu = 8;
constexpr size_t kOffApu = kOffCpu + 24;
constexpr size_t kOffApuTail = kOffApu + 0x10000;  // the APU's registers after its RAM
constexpr size_t kOffDma = kOffApu + 65584 + 33664 + 15;
constexpr size_t kOffPpu = kOffDma + 222;
constexpr size_t kOffPpuLatches = kOffPpu + 66664;
constexpr size_t kOffCore = kOffPpuLatches + 64;
constexpr size_t kOffWram = kOffCore + 96;
constexpr size_t kOffWramPort = kOffWram + 131072;
constexpr size_t kOffSerial = kOffWramPort + 4;
constexpr size_t kOffJoypad = kOffSerial + 7;
constexpr size_t kOffNmi = kOffJoypad + 58;
constexpr size_t kOffInterruptTimes = kOffNmi + 1;
constexpr size_t kOffRaster = kOffInterruptTimes + 32;  // the recorder's open field closes the machine stream
constexpr size_t kRasterFixed = 8 + 77;
// The test game's records: its 12-byte resume record, then the execution state.
constexpr size_t kGameRecords = 12 + 4 + kExecStateSize;

u32 le32(const u8* p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }

// Length of the header and machine stream of a snapshot: the recorder's
// block at its end is as long as the field it holds.
size_t guest_size(const std::vector<u8>& image) { return kOffRaster + 8 + le32(&image[kOffRaster + 4]); }
void set_le32(u8* p, u32 v) {
  for (int i = 0; i < 4; i++) p[i] = (u8)(v >> (8 * i));
}

}  // namespace

using SnapshotTest = StateFixture;

TEST_F(SnapshotTest, LoRomWithoutSramHasTheGoldenLayout) {
  run_frames(30);
  u32 version = 0;
  const size_t measured = RtlSnapshotGuestSize(&version);
  std::vector<u8> s = snapshot();
  const size_t kGuestSize = guest_size(s);
  EXPECT_EQ(measured, kGuestSize);
  EXPECT_EQ(kOffRaster, 8u + 297507u);
  EXPECT_EQ(memcmp(&s[kOffInterruptTimes], &snes->irqRaisedAt, 8), 0);
  EXPECT_EQ(memcmp(&s[kOffInterruptTimes + 24], &snes->nmiRaisedAt, 8), 0);
  EXPECT_EQ(version, 12u);
  EXPECT_EQ(memcmp(&s[kOffRaster], "PPUR", 4), 0);
  EXPECT_EQ(s[kOffRaster + 8], 1);  // the beam driver's recorder is armed
  const u32 events = le32(&s[kOffRaster + 8 + 73]);
  EXPECT_EQ(le32(&s[kOffRaster + 4]), 77 + 7 * events);
  EXPECT_EQ(kGuestSize, kOffRaster + kRasterFixed + 7 * events);
  ASSERT_EQ(s.size(), kGuestSize + kGameRecords);
  EXPECT_EQ(memcmp(s.data(), "SLTR", 4), 0);
  EXPECT_EQ(le32(&s[4]), 12u);
  EXPECT_EQ(memcmp(&s[kOffCpu], snes->cpu, 12), 0);  // registers a..db
  EXPECT_EQ(memcmp(&s[kOffApu], snes->apu->audioRam, sizeof(snes->apu->audioRam)), 0);
  // The SPC700 block closes the APU part: A, X, Y, SP, then PC low and high.
  const size_t spc = kOffDma - 15;
  EXPECT_EQ(s[spc + 0], snes->apu->spc->a);
  EXPECT_EQ(s[spc + 3], snes->apu->spc->sp);
  EXPECT_EQ((u16)(s[spc + 4] | s[spc + 5] << 8), snes->apu->spc->pc);
  EXPECT_EQ(memcmp(&s[kOffDma], snes->dma->channels, sizeof(snes->dma->channels)), 0);
  EXPECT_EQ(le32(&s[kOffDma + 210]), snes->dma->cycleCounter);
  EXPECT_EQ(memcmp(&s[kOffPpu], "PPU0", 4), 0);
  EXPECT_EQ(le32(&s[kOffPpu + 4]), 66656u);
  EXPECT_EQ(memcmp(&s[kOffPpuLatches], "PPU1", 4), 0);
  EXPECT_EQ(le32(&s[kOffPpuLatches + 4]), 56u);
  EXPECT_EQ((u16)(s[kOffPpuLatches + 8] | s[kOffPpuLatches + 9] << 8), g_ppu->vram_pointer);
  EXPECT_EQ(s[kOffPpuLatches + 8 + 22], g_ppu->even_frame);
  EXPECT_EQ(memcmp(&s[kOffCore], (u8*)snes + kSnesCoreBlockOffset, 96), 0);
  EXPECT_EQ(memcmp(&s[kOffWram], g_ram, sizeof(g_ram)), 0);
  EXPECT_EQ(le32(&s[kOffWramPort]), snes->wramPort);
  EXPECT_EQ(s[kOffSerial], snes->strobeLatch);
  EXPECT_EQ(memcmp(&s[kOffJoypad], &g_jp, 58), 0);
  EXPECT_EQ(s[kOffNmi], snes->nmiFlag);
  // The game records follow: resume record, then the length-prefixed "RBRS".
  EXPECT_EQ(le32(&s[kGuestSize + 12]), (u32)kExecStateSize);
  EXPECT_EQ(memcmp(&s[kGuestSize + 16], "RBRS", 4), 0);
  EXPECT_EQ(snes->cpu->e, 0);
}

TEST_F(SnapshotTest, SaveLoadSaveIsByteIdenticalInMemoryAndFiles) {
  run_frames(40);
  std::vector<u8> first = snapshot();
  run_frames(17);
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(first.data(), first.size()));
  EXPECT_EQ(snapshot(), first);

  state_test::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string path = dir / "slot.sav";
  ASSERT_TRUE(RtlSaveSnapshot(path.c_str()));
  EXPECT_EQ(state_test::read_file(path), first);
  EXPECT_FALSE(platform_file_exists((path + ".tmp").c_str()));
  run_frames(9);
  ASSERT_TRUE(RtlLoadSnapshot(path.c_str()));
  EXPECT_EQ(snapshot(), first);
}

TEST_F(SnapshotTest, FileAndMemoryLoadsLeaveTheSameStateAndCountGenerations) {
  run_frames(25);
  std::vector<u8> image = snapshot();
  state_test::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string path = dir / "gen.sav";
  ASSERT_TRUE(RtlSaveSnapshot(path.c_str()));
  run_frames(10);

  u64 gen = RtlStateGeneration();
  ASSERT_TRUE(RtlLoadSnapshot(path.c_str()));
  EXPECT_EQ(state_test::g_loaded_calls, 1);
  std::vector<u8> via_file = full_state();
  run_frames(10);
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(image.data(), image.size()));
  EXPECT_EQ(state_test::g_loaded_calls, 2);
  EXPECT_EQ(full_state(), via_file);
  EXPECT_EQ(RtlStateGeneration(), gen + 2);

  image[4] = 13;  // refused version: generation and state unchanged
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(image.data(), image.size()));
  EXPECT_EQ(RtlStateGeneration(), gen + 2);
  EXPECT_EQ(full_state(), via_file);
}

TEST_F(SnapshotTest, FilesWithBadMagicOrVersionAreRefusedSayingWhy) {
  run_frames(5);
  std::vector<u8> image = snapshot();
  state_test::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const char* legacy = "bad magic/version (legacy StateRecorder format no longer supported)";
  const char* newer = "state version 13, written by a newer version of this program (this one reads up to 12)";
  const char* older = "state version 5, written by an older version of this program (this one reads from 6 on)";
  struct Case {
    const char* name;
    u32 version;
    const char* magic;
    bool accepted;
    const char* said;  // on standard output after "Save file <path>: "
  } cases[] = {{"v5", 5, "SLTR", false, older},
               {"v13", 13, "SLTR", false, newer},
               {"recorder", 12, "STRC", false, legacy},
               {"v12", 12, "SLTR", true, nullptr}};
  for (const Case& c : cases) {
    std::vector<u8> file = image;
    memcpy(file.data(), c.magic, 4);
    set_le32(&file[4], c.version);
    std::string path = dir / (std::string(c.name) + ".sav");
    ASSERT_TRUE(platform_write_file_atomic(path.c_str(), file.data(), file.size()));
    testing::internal::CaptureStdout();
    bool ok = RtlLoadSnapshot(path.c_str());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, c.accepted) << c.name;
    if (c.said) {
      EXPECT_EQ(out, "Save file " + path + ": " + c.said + "\n") << c.name;
    } else {
      EXPECT_EQ(out.find("Save file"), std::string::npos) << c.name << ": " << out;
    }
    // A newer or an older version's state is told from the others.
    EXPECT_EQ(RtlSnapshotRefusedNewer(), c.version > kSnapshotVersion ? c.version : 0u) << c.name;
    EXPECT_EQ(RtlSnapshotRefusedOlder(), c.version < kSnapshotOldestVersion ? c.version : 0u)
        << c.name;
  }
}

// Older layouts, built from a current image the way older writers laid them out.
TEST_F(SnapshotTest, OlderLayoutsLoad) {
  run_frames(33);
  snes->nmiFlag = 1;
  snes->irqRaisedAt = 12345;
  snes->hdmaBeamDisabled = 1;
  snes->wrioLatch = 0x80;
  snes->multA = 0x42;
  snes->serialIndex1 = 5;
  dma_hdma_pending_init_set(snes->dma, 0x0F);
  std::vector<u8> cur = snapshot();
  std::vector<u8> machine(cur.begin(), cur.begin() + guest_size(cur));
  const std::vector<u8> records(cur.begin() + guest_size(cur), cur.end());
  // Streams before version 12 have no PPU latch block, no interrupt times and
  // no recorder block.
  std::vector<u8> v11_machine(machine.begin(), machine.begin() + kOffInterruptTimes);
  v11_machine.erase(v11_machine.begin() + kOffPpuLatches, v11_machine.begin() + kOffCore);
  // Streams before version 11 end the APU block 8 bytes earlier.
  constexpr size_t kApuExtension = kOffApuTail + 40;
  std::vector<u8> older(v11_machine);
  older.erase(older.begin() + kApuExtension, older.begin() + kApuExtension + 8);
  auto at = [](size_t offset) {
    if (offset >= kOffCore) offset -= kOffCore - kOffPpuLatches;
    return offset > kApuExtension ? offset - 8 : offset;
  };
  auto part = [&](size_t from, size_t to) { return std::vector<u8>(older.begin() + at(from), older.begin() + at(to)); };
  auto join = [](std::initializer_list<std::vector<u8>> parts, u32 version) {
    std::vector<u8> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    set_le32(&out[4], version);
    return out;
  };
  u8 core[96];
  memcpy(core, &machine[kOffCore], 96);

  // Version 11: the PPU's port and frame latches keep what they hold.
  std::vector<u8> v11 = join({v11_machine, records}, 11);
  const u16 live_pointer = (u16)(g_ppu->vram_pointer ^ 0x1234);
  g_ppu->vram_pointer = live_pointer;
  g_ppu->even_frame ^= 1;
  const u8 live_parity = g_ppu->even_frame;
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(v11.data(), v11.size()));
  EXPECT_EQ(g_ppu->vram_pointer, live_pointer);
  EXPECT_EQ(g_ppu->even_frame, live_parity);
  EXPECT_EQ(snes->irqRaisedAt, 0u);  // forgotten, as before the stream kept them
  EXPECT_EQ(snes->nmiFlag, 1);
  EXPECT_EQ(memcmp(g_ram, &machine[kOffWram], sizeof(g_ram)), 0);

  // Version 10: a pending port write of the sound program loads as the only
  // one (the second's bytes are the DSP block's first in this layout).
  // Version 10 is a complete layout: the game's records follow the machine.
  std::vector<u8> v10 = join({part(0, kOffInterruptTimes), records}, 10);
  const u8 pending[] = {0x81, 0x5A, 2};  // port 1, $5A, two cycles on
  memcpy(&v10[kOffApuTail + 37], pending, 3);
  snes->apu->outPending = 2;
  snes->apu->outWrites[1] = {0, 3, 0x77};
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(v10.data(), v10.size()));
  ASSERT_EQ(snes->apu->outPending, 1);
  EXPECT_EQ(snes->apu->outWrites[0].port, 1);
  EXPECT_EQ(snes->apu->outWrites[0].value, 0x5A);
  EXPECT_EQ(snes->apu->outWrites[0].visibleAt, snes->apu->cycleCount + 2);
  EXPECT_EQ(snes->nmiFlag, 1);
  EXPECT_EQ(memcmp(g_ram, &machine[kOffWram], sizeof(g_ram)), 0);

  // Version 9: no trailing NMI flag.
  std::vector<u8> v9 = join({part(0, kOffNmi)}, 9);
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(v9.data(), v9.size()));
  EXPECT_EQ(snes->nmiFlag, 0);
  EXPECT_EQ(memcmp(g_ram, &machine[kOffWram], sizeof(g_ram)), 0);
  EXPECT_EQ(snes->serialIndex1, 5);

  // Version 8: the same layout (the joypad block came with version 8).
  std::vector<u8> v8 = join({part(0, kOffNmi)}, 8);
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(v8.data(), v8.size()));
  EXPECT_EQ(snes->nmiFlag, 0);

  // Version 7 with the 216-byte DMA block and the 40-byte core block.
  std::vector<u8> dma(216, 0);
  memcpy(dma.data(), &machine[kOffDma], 208);
  memcpy(&dma[208], &machine[kOffDma + 210], 4);
  dma[212] = machine[kOffDma + 214];
  std::vector<u8> legacy_core(40, 0);
  memcpy(legacy_core.data(), core, 26);
  legacy_core[26] = core[80];
  legacy_core[27] = core[82];
  memcpy(&legacy_core[28], &core[84], 2);
  memcpy(&legacy_core[32], &core[88], 8);
  std::vector<u8> v7 = join({part(0, kOffDma), dma, part(kOffPpu, kOffCore), legacy_core, part(kOffWram, kOffJoypad)}, 7);
  snes->wrioLatch = 0x80;
  snes->multA = 0x42;
  snes->hdmaBeamDisabled = 1;
  dma_hdma_pending_init_set(snes->dma, 0x0F);
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(v7.data(), v7.size()));
  EXPECT_EQ(snes->hdmaBeamDisabled, 0);
  EXPECT_EQ(snes->wrioLatch, 0);
  EXPECT_EQ(snes->multA, 0);
  EXPECT_EQ(dma_hdma_pending_init_get(snes->dma), 0);
  EXPECT_EQ(snes->hPos, (u16)(core[0] | core[1] << 8));
  EXPECT_EQ(snes->quotient, (u16)(core[92] | core[93] << 8));
  EXPECT_EQ(memcmp(snes->dma->channels, &machine[kOffDma], 208), 0);
  EXPECT_EQ(snes->serialIndex1, 5);

  // Version 6: no serial latches.
  std::vector<u8> v6 = join({part(0, kOffSerial)}, 6);
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(v6.data(), v6.size()));
  EXPECT_EQ(snes->serialIndex1, 0);
  EXPECT_EQ(memcmp(g_ram, &machine[kOffWram], sizeof(g_ram)), 0);
  EXPECT_EQ(snes->cpu->e, 0);
}

TEST_F(SnapshotTest, GuardedGamesWrapSnapshotsAndRefuseUnguardedOnes) {
  run_frames(12);
  size_t plain = RtlSaveSnapshotToMemory(nullptr, 0);
  std::vector<u8> unguarded = snapshot();
  static const char* identity = "statetest-1";
  game.guard_identity = [] { return identity; };
  EXPECT_EQ(RtlSaveSnapshotToMemory(nullptr, 0), plain + 52);
  std::vector<u8> guarded = snapshot();
  ASSERT_EQ(guarded.size(), plain + 52);
  EXPECT_EQ(memcmp(guarded.data(), "RSGUARD\x01", 8), 0);
  EXPECT_TRUE(RtlLoadSnapshotFromMemory(guarded.data(), guarded.size()));
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(unguarded.data(), unguarded.size()));

  state_test::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string path = dir / "guarded.sav";
  ASSERT_TRUE(RtlSaveSnapshot(path.c_str()));
  EXPECT_EQ(state_test::read_file(path), guarded);
  EXPECT_TRUE(RtlLoadSnapshot(path.c_str()));

  identity = "0123456789abcdef0123456789abcdef";  // 32 characters: invalid
  EXPECT_EQ(RtlSaveSnapshotToMemory(nullptr, 0), 0u);
  EXPECT_FALSE(RtlSaveSnapshot(path.c_str()));
  identity = "statetest-1";
}

TEST_F(SnapshotTest, GateRefusesSavesAndLoads) {
  run_frames(3);
  std::vector<u8> image = snapshot();
  game.save_allowed = [] { return false; };
  EXPECT_EQ(RtlSaveSnapshotToMemory(nullptr, 0), 0u);
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(image.data(), image.size()));
}

// A load that fails anywhere must leave everything exactly as it was.
TEST_F(SnapshotTest, TruncatedSnapshotsChangeNothing) {
  run_frames(20);
  std::vector<u8> image = snapshot();
  run_frames(13);
  std::vector<u8> before = full_state();
  u64 gen = RtlStateGeneration();
  const size_t cuts[] = {7, 9, kOffApu + 100, kOffDma + 5, kOffPpu + 3, kOffCore + 50, kOffWram + 70000,
                         kOffNmi, guest_size(image) + 5, guest_size(image) + 14, guest_size(image) + 16 + 9000,
                         image.size() - 1};
  for (size_t cut : cuts) {
    EXPECT_FALSE(RtlLoadSnapshotFromMemory(image.data(), cut)) << cut;
    EXPECT_EQ(full_state(), before) << "cut at " << cut;
  }
  EXPECT_EQ(RtlStateGeneration(), gen);
  EXPECT_EQ(state_test::g_loaded_calls, 0);

  // The same through a file.
  state_test::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string path = dir / "short.sav";
  ASSERT_TRUE(platform_write_file_atomic(path.c_str(), image.data(), kOffWram + 1000));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(RtlLoadSnapshot(path.c_str()));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Save read error"), std::string::npos);
  EXPECT_EQ(full_state(), before);
}

TEST_F(SnapshotTest, OutOfRangeFieldsAreRejected) {
  run_frames(8);
  std::vector<u8> image = snapshot();
  run_frames(3);
  std::vector<u8> before = full_state();
  struct Patch {
    size_t offset;
    std::vector<u8> bytes;
  } patches[] = {
      {kOffCore + 0, {0x60, 0x05}},                                      // hPos 1376
      {kOffCore + 2, {0x06, 0x01}},                                      // vPos 262
      {kOffCore + 8, {0, 0, 0, 0, 0, 0, 0xF8, 0x7F}},                    // apuCatchupCycles NaN
      {guest_size(image) + 12, {0x00, 0x10, 0, 0}},                      // execution record length
      {kOffPpuLatches, {'P', 'P', 'U', '0'}},                            // PPU latch block tag
      {kOffPpuLatches + 8 + 4, {7}},                                     // VRAM increment 7
      {kOffRaster + 8 + 73, {0xFF, 0xFF, 0x01, 0}},                      // recorder events past its room
  };
  for (const Patch& p : patches) {
    std::vector<u8> bad = image;
    memcpy(&bad[p.offset], p.bytes.data(), p.bytes.size());
    EXPECT_FALSE(RtlLoadSnapshotFromMemory(bad.data(), bad.size())) << p.offset;
    EXPECT_EQ(full_state(), before) << p.offset;
  }
}

// A small fuzz loop: truncations and bit flips never fault, and any image the
// loader refuses leaves the machine untouched. Under a guard every flip is
// caught by the CRC.
TEST_F(SnapshotTest, FuzzedImagesNeverFaultAndRefusedOnesChangeNothing) {
  run_frames(15);
  std::vector<u8> image = snapshot();
  run_frames(4);
  std::vector<u8> reference = full_state();
  u32 seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  int refused = 0;
  for (int round = 0; round < 60; round++) {
    std::vector<u8> bad = image;
    size_t at = (round % 3 == 0) ? next() % 64 : next() % bad.size();
    bad[at] ^= (u8)(1u << (next() % 8));
    if (round % 4 == 1) bad.resize(next() % bad.size());
    std::vector<u8> before = full_state();
    if (!RtlLoadSnapshotFromMemory(bad.data(), bad.size())) {
      refused++;
      EXPECT_EQ(full_state(), before) << "round " << round;
    } else {
      ASSERT_TRUE(RtlLoadSnapshotFromMemory(image.data(), image.size()));
      run_frames(4);
    }
  }
  EXPECT_GT(refused, 0);

  static const char* identity = "fuzz";
  game.guard_identity = [] { return identity; };
  std::vector<u8> guarded = snapshot();
  std::vector<u8> before = full_state();
  for (int round = 0; round < 40; round++) {
    std::vector<u8> bad = guarded;
    bad[next() % bad.size()] ^= (u8)(1u << (next() % 8));
    EXPECT_FALSE(RtlLoadSnapshotFromMemory(bad.data(), bad.size()));
    EXPECT_EQ(full_state(), before);
  }
  std::vector<u8> longer = guarded;
  longer.push_back(0);
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(longer.data(), longer.size()));
}

// A save that fails keeps the previous file and leaves no temporary behind.
TEST_F(SnapshotTest, FailedFileSaveKeepsThePreviousFile) {
  run_frames(6);
  state_test::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string path = dir / "keep.sav";
  ASSERT_TRUE(RtlSaveSnapshot(path.c_str()));
  std::vector<u8> old_file = state_test::read_file(path);
  run_frames(6);
  for (const char* step : {"fsync", "rename"}) {
    static const char* s_step;
    s_step = step;
    platform_fs_set_fault_hook([](const char* op, const char*) { return strcmp(op, s_step) == 0; });
    EXPECT_FALSE(RtlSaveSnapshot(path.c_str())) << step;
    platform_fs_set_fault_hook(nullptr);
    EXPECT_EQ(state_test::read_file(path), old_file) << step;
    EXPECT_FALSE(platform_file_exists((path + ".tmp").c_str())) << step;
  }
}

// A snapshot of an older layout without the game's records boots the driver
// from the reset vector. A load refused just before must not leave the driver
// believing it still has a resume point to apply.
TEST_F(SnapshotTest, RecordlessSnapshotBootsTheDriverEvenAfterARefusedLoad) {
  run_frames(10);
  std::vector<u8> image = snapshot();
  // Version 9 (no trailing NMI flag, the APU block 8 bytes shorter), cut
  // after the machine stream.
  std::vector<u8> bare(image.begin(), image.begin() + kOffNmi);
  bare.erase(bare.begin() + kOffPpuLatches, bare.begin() + kOffCore);
  bare.erase(bare.begin() + kOffApuTail + 40, bare.begin() + kOffApuTail + 48);
  set_le32(&bare[4], 9);
  run_frames(3);
  FrameDriverResume r;
  for (bool refused_first : {false, true}) {
    if (refused_first) {
      ASSERT_FALSE(RtlLoadSnapshotFromMemory(image.data(), kOffWram + 10));
      snes_beam_frame_driver_get_resume(&r);
      ASSERT_NE(r.resume_pc, 0u);  // the refused load changed nothing
    } else {
      ASSERT_TRUE(RtlLoadSnapshotFromMemory(image.data(), image.size()));
    }
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(bare.data(), bare.size()));
    snes_beam_frame_driver_get_resume(&r);
    EXPECT_EQ(r.resume_pc, 0u) << (refused_first ? "after a refused load" : "after a good load");
    run_frames(2);
  }
}

// The current layout always ends with both game records: an image cut right
// after the machine stream or after the driver's record, or with bytes
// appended, is refused with nothing changed, through memory and files.
TEST_F(SnapshotTest, CurrentLayoutNeedsBothRecordsAndNothingAfterThem) {
  run_frames(12);
  std::vector<u8> image = snapshot();
  const size_t kGuestSize = guest_size(image);
  ASSERT_EQ(image.size(), kGuestSize + kGameRecords);
  run_frames(5);
  std::vector<u8> before = full_state();
  u64 gen = RtlStateGeneration();
  std::vector<u8> junk(1000);
  for (size_t i = 0; i < junk.size(); i++) junk[i] = (u8)(i * 37 + 11);
  struct Case {
    const char* name;
    std::vector<u8> bytes;
  } cases[] = {
      {"machine stream only", std::vector<u8>(image.begin(), image.begin() + kGuestSize)},
      {"driver record only", std::vector<u8>(image.begin(), image.begin() + kGuestSize + 12)},
      {"execution record cut", std::vector<u8>(image.begin(), image.end() - 1)},
      {"one byte appended", image},
      {"junk appended", image},
  };
  cases[3].bytes.push_back(0);
  cases[4].bytes.insert(cases[4].bytes.end(), junk.begin(), junk.end());
  state_test::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(RtlLoadSnapshotFromMemory(c.bytes.data(), c.bytes.size()));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(full_state(), before);
    std::string path = dir / "case.sav";
    ASSERT_TRUE(platform_write_file_atomic(path.c_str(), c.bytes.data(), c.bytes.size()));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(RtlLoadSnapshot(path.c_str()));
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(full_state(), before);
  }
  EXPECT_EQ(RtlStateGeneration(), gen);
  EXPECT_EQ(state_test::g_loaded_calls, 0);
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(image.data(), image.size()));
}

// A huge file (here sparse) that claims to be a guarded snapshot is refused
// without being read into memory.
// A load of a name where no state file can be read says what stands there
// instead (before, a folder, a pipe or a link that leads nowhere was taken
// for no file at all): only a name with no entry of any kind is missing.
TEST_F(SnapshotTest, ALoadThatCannotReadItsFileSaysWhatStandsAtItsName) {
  using namespace file_kinds;
  run_frames(2);
  state_test::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string at = dir / "slot.sav", node = dir / "node";
  enum Plant { kNothing, kKind, kLinkToKind, kDanglingLink, kLinkLoop };
  const struct Case {
    const char* what;
    Plant plant;
    Kind kind;
    const char* said;  // @ is the node, ~ the scratch folder
    const char* brief;
  } cases[] = {
      {"nothing", kNothing, kFolder, nullptr, nullptr},
      {"a folder", kKind, kFolder, "it is a folder, not a state file", "it is a folder"},
      {"a FIFO", kKind, kFifo, "it is a pipe (FIFO), not a state file", "it is a pipe (FIFO)"},
      {"a socket", kKind, kSocket, "it is a socket, not a state file", "it is a socket"},
      {"a link to a FIFO", kLinkToKind, kFifo, "it leads to @, which is a pipe (FIFO), not a state file",
       "it leads to a pipe (FIFO)"},
      {"a dangling link", kDanglingLink, kFolder, "it is a link to ~/gone.sav, where there is no file",
       "it is a broken link"},
      {"a link loop", kLinkLoop, kFolder, "it is a link in a loop of links, which leads to no file",
       "it is a link in a loop"},
      // Device nodes last: where they cannot be made, only they are skipped.
      {"a device", kKind, kNullDevice, "it is a device, not a state file", "it is a device"},
      {"a link to a device", kLinkToKind, kBlockDevice, "it leads to @, which is a block device, not a state file",
       "it leads to a block device"},
  };
  auto filled = [&](std::string text) {
    for (size_t i; (i = text.find('@')) != std::string::npos;) text.replace(i, 1, node);
    for (size_t i; (i = text.find('~')) != std::string::npos;) text.replace(i, 1, dir.path());
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    std::filesystem::remove_all(at, ignored);
    std::filesystem::remove_all(node, ignored);
    bool made = true;
    switch (c.plant) {
      case kNothing: break;
      case kKind: made = Make(at, c.kind); break;
      case kLinkToKind: made = Make(node, c.kind) && symlink(node.c_str(), at.c_str()) == 0; break;
      case kDanglingLink: made = symlink((dir / "gone.sav").c_str(), at.c_str()) == 0; break;
      case kLinkLoop: made = symlink("slot.sav", at.c_str()) == 0; break;
    }
    if (!made) {
      if (errno == EPERM) GTEST_SKIP() << "device nodes cannot be made here (not root): not checked";
      FAIL() << "cannot make " << c.what << ": " << strerror(errno);
    }
    std::vector<u8> before = full_state();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(RtlLoadSnapshot(at.c_str()));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(RtlSnapshotFileMissing(), c.plant == kNothing);
    EXPECT_EQ(RtlSnapshotUnreadable() ? std::string(RtlSnapshotUnreadable()) : "none",
              c.said ? filled(c.said) : "none");
    EXPECT_STREQ(RtlSnapshotUnreadableBrief(), c.brief);
    EXPECT_EQ(full_state(), before);
  }
  // A file that loads leaves no reason behind.
  std::error_code ignored;
  std::filesystem::remove_all(at, ignored);
  ASSERT_TRUE(RtlSaveSnapshot(at.c_str()));
  EXPECT_TRUE(RtlLoadSnapshot(at.c_str()));
  EXPECT_FALSE(RtlSnapshotFileMissing());
  EXPECT_EQ(RtlSnapshotUnreadable(), nullptr);
}

TEST_F(SnapshotTest, HugeFileIsRefusedWithoutReadingIt) {
  state_test::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string path = dir / "huge.sav";
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite("RSGUARD\x01", 1, 8, f);
  fclose(f);
  if (truncate(path.c_str(), 2ll << 40) != 0) GTEST_SKIP() << "no sparse files here";
  std::vector<u8> before = full_state();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(RtlLoadSnapshot(path.c_str()));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("far larger than any snapshot"), std::string::npos);
  EXPECT_STREQ(RtlSnapshotUnreadableBrief(), "it is far too large to be a state");
  EXPECT_EQ(full_state(), before);
}
