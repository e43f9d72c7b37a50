/*
 * Checks how the launcher model chooses a start image, verifies it against expected digests,
 * writes its path to sidecar files and decides whether PLAY is on. A typical case puts small
 * images and sidecars into the fixture's temporary folder before it calls Init, because Init looks
 * them up, and then inspects the model or calls launcher functions on it. RomResolve holds the
 * digest storage that the C description points to, so that memory lives as long as the model under
 * test. Disc cases use slot tables instead of digests, and the Sidecars test calls the writer
 * directly without a model.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include "base/hash.h"
#include "launcher/model/launcher_model_internal.h"
#include "platform/fs.h"
#include "launcher/model/media/launcher_model_bios.h"
#include "launcher/model/media/rom_tools.h"
#include "tests/launcher/model/model_fixture.h"

namespace {

// The two SHA forms differ because the description takes SHA-256 as 32 raw bytes and SHA-1 as hex
// text.
struct Digests {
  uint32_t crc;
  uint8_t sha256[32];
  std::string sha1;
};

Digests DigestsOf(const std::string& data) {
  Digests d;
  d.crc = lumbra_crc32_compute(data.data(), data.size());
  lumbra_sha256_compute(data.data(), data.size(), d.sha256);
  uint8_t sha1[20];
  // 20 digest bytes give 40 hex digits, plus the terminating zero.
  char hex[41];
  lumbra_sha1_compute(data.data(), data.size(), sha1);
  lumbra_sha1_hex(sha1, hex);
  d.sha1 = hex;
  return d;
}

std::string Upper(std::string s) {
  // toupper is undefined for negative values other than EOF, so a char with its top bit set has to
  // pass through unsigned char.
  for (char& c : s) c = (char)toupper((unsigned char)c);
  return s;
}

}  // namespace

// The description stores bare pointers into the members below, so they must outlive Init and
// commit; locals in Expect would dangle once it returned.
class RomResolve : public ModelTest {
 protected:
  // A description expecting all three digests of `image`.
  void Expect(const std::string& image) {
    digests = DigestsOf(image);
    sha1_text = Upper(digests.sha1);
    // Take this pointer after sha1_text has its final value: an assignment may move the buffer, so
    // a second Expect call has to set it again. The text is upper case while the model's own
    // digest is lower case, so a match depends on ignoring case.
    sha1_list[0] = sha1_text.c_str();
    desc.expected_crc32 = digests.crc;
    desc.has_expected_crc32 = 1;
    desc.expected_sha256 = digests.sha256;
    desc.expected_sha256_count = 1;
    desc.expected_sha1 = sha1_list;
    desc.expected_sha1_count = 1;
  }
  std::string Body(size_t size) {
    std::string data(size, '\0');
    // 13 is odd, so the low byte takes all 256 values before the pattern repeats: byte 0 is 1 and
    // byte 20 is 261 - 256 = 5.
    for (size_t i = 0; i < size; i++) data[i] = (char)(i * 13 + 1);
    return data;
  }

  Digests digests;
  std::string sha1_text;
  const char* sha1_list[1];
};

TEST_F(RomResolve, StartPathFromTheSidecars) {
  std::string rom = WriteImage("game.sfc", 4096);
  std::string other = WriteImage("other.sfc", 2048);
  struct Case {
    const char* name;
    const char* sidecar_name;
    // Empty text means the file is not written at all. A lone newline is written, which gives a
    // sidecar that exists but names nothing.
    std::string cwd_rom_cfg, exe_rom_cfg, cwd_disc_cfg, own_cfg;
    const char* argument;
    std::string loaded;
  } cases[] = {
      {"readable argument first", nullptr, other + "\n", "", "", "", rom.c_str(), rom},
      {"missing argument, rom.cfg names a file", nullptr, rom + "\r\n", "", "", "", "/nowhere/x.sfc", rom},
      {"rom.cfg beside the executable", nullptr, "", rom + "\n", "", "", nullptr, rom},
      {"rom.cfg naming a missing file, then disc.cfg", nullptr, "/nowhere.sfc\n", "", other + "\n", "", nullptr,
       other},
      {"own sidecar first", "game.cfg", rom + "\n", "", "", other + "\n", nullptr, other},
      {"own sidecar empty, rom.cfg next", "game.cfg", rom + "\n", "", "", "\n", nullptr, rom},
      {"nothing found keeps the argument", nullptr, "", "", "", "", "/nowhere/x.sfc", "/nowhere/x.sfc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files left by the previous row would decide this one, so all four go first.
    for (const char* f : {"rom.cfg", "bin/rom.cfg", "disc.cfg", "game.cfg"}) std::remove(dir.Path(f).c_str());
    if (!c.cwd_rom_cfg.empty()) dir.Write("rom.cfg", c.cwd_rom_cfg);
    if (!c.exe_rom_cfg.empty()) dir.Write("bin/rom.cfg", c.exe_rom_cfg);
    if (!c.cwd_disc_cfg.empty()) dir.Write("disc.cfg", c.cwd_disc_cfg);
    if (!c.own_cfg.empty()) dir.Write("game.cfg", c.own_cfg);
    // No checksums are set, so the result depends on the argument and the sidecars alone. A null
    // sidecar name stands for rom.cfg.
    RecompLauncherCGameDesc d{};
    d.rom_sidecar_name = c.sidecar_name;
    Init(&d, c.argument);
    // The path must come back without the line ending, both for "\n" and for the "\r\n" row.
    EXPECT_STREQ(launcher_model_rom_path(model.get()), c.loaded.c_str());
  }
}

// A copier header (size 512 modulo 1024) and an iNES header are not part of
// the image the checksums describe.
TEST_F(RomResolve, HeadersAreSkippedBeforeHashing) {
  // 1 MiB is a multiple of 1024, so the plain file leaves remainder 0 and the one with 512 bytes
  // in front leaves 512. That remainder tells them apart.
  std::string body = Body(1 << 20);
  Expect(body);
  dir.Write("plain.sfc", body);
  dir.Write("headered.smc", std::string(512, '\x55') + body);
  for (const char* name : {"plain.sfc", "headered.smc"}) {
    SCOPED_TRACE(name);
    Init(&desc, name);
    EXPECT_TRUE(model->rom.crc32_matched);
    EXPECT_TRUE(model->rom.sha256_matched);
    EXPECT_TRUE(model->rom.sha1_matched);  // expected in upper case
    EXPECT_EQ(model->rom.sha1, digests.sha1);
    EXPECT_TRUE(launcher_model_rom_verified(model.get()));
  }
  // These two lines see the state of the loop's last Init, headered.smc. 1,048,576 bytes are
  // 8,388,608 bits, hence 8 Mbit.
  EXPECT_STREQ(model->rom.size_text, "1.00 MB (8 Mbit)");
  EXPECT_STREQ(model->rom.display_name, "headered.smc");

  std::string cart = Body(40000);
  Expect(cart);
  // The header is 4 + 12 = 16 bytes. The file has 40016 bytes, which leaves 80 modulo 1024, so the
  // copier rule cannot apply and the match rests on the NES mark.
  dir.Write("game.nes", std::string("NES\x1A", 4) + std::string(12, '\0') + cart);
  Init(&desc, "game.nes");
  EXPECT_TRUE(launcher_model_rom_verified(model.get()));
}

TEST_F(RomResolve, MismatchesAndUnreadableFiles) {
  std::string body = Body(8192);
  Expect(body);
  // One extra byte makes 8193 bytes, remainder 1, so no header is skipped and the byte is hashed
  // with the rest.
  dir.Write("bad.sfc", body + "x");
  Init(&desc, "bad.sfc");
  EXPECT_TRUE(model->rom.set);
  EXPECT_FALSE(model->rom.crc32_matched || model->rom.sha256_matched || model->rom.sha1_matched);
  EXPECT_FALSE(launcher_model_rom_verified(model.get()));

  // An unreadable path still counts as chosen: set stays true, but there is no size and no
  // verification.
  Init(&desc, "missing.sfc");
  EXPECT_TRUE(model->rom.set);
  EXPECT_STREQ(model->rom.size_text, "--");
  EXPECT_FALSE(launcher_model_rom_verified(model.get()));

  // Only the CRC-32 expected: a matching image verifies on it alone.
  RecompLauncherCGameDesc crc_only{};
  // digests still describes body, because Expect has not run again since the mismatch part.
  crc_only.expected_crc32 = digests.crc;
  crc_only.has_expected_crc32 = 1;
  dir.Write("good.sfc", body);
  Init(&crc_only, "good.sfc");
  EXPECT_TRUE(launcher_model_rom_verified(model.get()));
  EXPECT_STREQ(model->rom.sha1, "");  // not asked for
}

TEST_F(RomResolve, CommitRemembersOnlyAVerifiedCartridge) {
  std::string body = Body(4096);
  Expect(body);
  std::string good = dir.Write("good.sfc", body);
  dir.Write("bad.sfc", body + "!");
  // A marker path that is in none of the images' names: if it is still there after commit, nothing
  // was written.
  const std::string kept = "/kept/before.sfc\n";
  struct Case {
    const char* name;
    const char* rom;
    // Edits a copy of the description for this row; null leaves it as Expect filled it.
    void (*adjust)(RecompLauncherCGameDesc&);
    bool written;
  } cases[] = {
      {"verified", "good.sfc", nullptr, true},
      {"CRC-32 mismatch", "bad.sfc", nullptr, false},
      {"setup mode", "good.sfc", [](RecompLauncherCGameDesc& d) { d.setup_enabled = 1; }, false},
      {"disc console", "good.sfc", [](RecompLauncherCGameDesc& d) { d.system_label = "PLAYSTATION"; }, false},
      {"no checksum expected", "bad.sfc",
       [](RecompLauncherCGameDesc& d) {
         // With nothing expected, even bad.sfc is remembered. The two SHA counts stay at 1, so a
         // null pointer alone has to mean that no digest is given.
         d.has_expected_crc32 = 0;
         d.expected_sha256 = nullptr;
         d.expected_sha1 = nullptr;
       },
       true},
      {"sidecars disabled", "good.sfc", [](RecompLauncherCGameDesc& d) { d.sidecars_disabled = 1; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("rom.cfg", kept);
    dir.Write("bin/rom.cfg", kept);
    // Working on a copy keeps one row's change out of the next and leaves desc intact for the
    // folder case after the loop.
    RecompLauncherCGameDesc d = desc;
    if (c.adjust) c.adjust(d);
    Init(&d, c.rom);
    launcher_model_commit(model.get(), nullptr);
    // Init got a bare file name, yet the sidecar must hold the path inside the temporary folder,
    // ended by a newline. A reader started from another folder can then still find it.
    std::string expected = c.written ? dir.Path(c.rom) + "\n" : kept;
    EXPECT_EQ(dir.Read("rom.cfg"), expected);
    EXPECT_EQ(dir.Read("bin/rom.cfg"), expected);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.Path("rom.cfg.tmp")));

  // A sidecar name with a folder part is written there alone.
  std::filesystem::create_directory(dir.Path("cfg"));
  // The name is taken relative to the working folder, so cfg has to exist before commit; no copy
  // goes beside the executable.
  desc.rom_sidecar_name = "cfg/game.cfg";
  Init(&desc, "good.sfc");
  launcher_model_commit(model.get(), nullptr);
  EXPECT_EQ(dir.Read("cfg/game.cfg"), good + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir.Path("bin/cfg")));
}

TEST_F(RomResolve, DiscSlotsFollowTheLoadedImage) {
  // The rows cover the fallbacks: a null label becomes "Disc 1", and a number of 0 is replaced by
  // the position, so the third row counts as disc 3.
  static const LauncherDiscSlot kSlots[3] = {
      {1, nullptr, "set/Game (Disc 1).cue"}, {2, "Second", "set/Game (Disc 2).cue"}, {0, nullptr, "set/Game (Disc 3).cue"}};
  desc.discs = kSlots;
  desc.disc_count = 3;
  desc.system_label = "PLAYSTATION";
  desc.subtitle = "PAL";
  Init(&desc);
  EXPECT_EQ(launcher_model_disc_count(model.get()), 3);
  EXPECT_EQ(launcher_model_disc_number(model.get(), 2), 3);
  EXPECT_STREQ(launcher_model_disc_label(model.get(), 0), "Disc 1");
  EXPECT_STREQ(launcher_model_disc_label(model.get(), 1), "Second");
  // An index past the last slot gives empty text, not null, so a caller can print it.
  EXPECT_STREQ(launcher_model_disc_label(model.get(), 5), "");
  EXPECT_STREQ(launcher_model_disc_suggested_name(model.get(), 1), "Game (Disc 2).cue");

  // Another extension with slot 2's stem selects slot 2.
  launcher_model_set_rom(model.get(), "/elsewhere/Game (Disc 2).bin");
  // Slot indexes count from 0 and the saved selected_disc counts from 1, so index 1 is stored as
  // 2. The slot keeps its own .cue path although a .bin was passed in.
  EXPECT_EQ(launcher_model_disc_selected(model.get()), 1);
  EXPECT_EQ(model->settings.selected_disc, 2);
  EXPECT_STREQ(launcher_model_disc_path(model.get(), 1), "set/Game (Disc 2).cue");
  // A path that matches no slot goes into the selected one.
  launcher_model_set_rom(model.get(), "/elsewhere/Other.cue");
  EXPECT_EQ(launcher_model_disc_selected(model.get()), 1);
  EXPECT_STREQ(launcher_model_disc_path(model.get(), 1), "/elsewhere/Other.cue");
  // Disc images are not hashed; without an inspector the disc is assumed.
  EXPECT_STREQ(model->disc.info.serial, "SCUS-71806");
  // The region repeats the description's subtitle, set to PAL above.
  EXPECT_STREQ(model->disc.info.region, "PAL");
  EXPECT_EQ(model->disc.info.verdict, 1);

  // Selecting a slot also moves the ROM path, and so does a new path for the slot that is
  // selected. A null path drops the replacement and brings back the one from the table.
  launcher_model_select_disc(model.get(), 2);
  EXPECT_STREQ(launcher_model_rom_path(model.get()), "set/Game (Disc 3).cue");
  EXPECT_EQ(model->settings.selected_disc, 3);
  launcher_model_set_disc_path(model.get(), 2, "mine/three.cue");
  EXPECT_STREQ(launcher_model_rom_path(model.get()), "mine/three.cue");
  launcher_model_set_disc_path(model.get(), 2, nullptr);
  EXPECT_STREQ(launcher_model_disc_path(model.get(), 2), "set/Game (Disc 3).cue");

  // An SBI file needs a disc and a resolver first.
  RecompLauncherCGameDesc bare{};
  Init(&bare);
  // The upper-case extension must be recognised as well. The file is turned away before it can
  // become the ROM, so set stays false.
  launcher_model_set_rom(model.get(), "x.SBI");
  EXPECT_FALSE(model->rom.set);
  EXPECT_STREQ(model->error, "Select a supported disc first, then select its matching SBI file.");
}

TEST_F(RomResolve, SiblingDiscsFilledOnlyWhenTheyExist) {
  // The folder name also holds "Disc1", so a search that took the first hit in the whole path
  // would change Disc10 instead of the file name.
  std::filesystem::create_directories(dir.Path("Disc10"));
  dir.Write("Disc10/Game Disc 1.cue", "1");
  dir.Write("Disc10/Game Disc 2.cue", "2");
  dir.Write("Game cd1.bin", "1");
  dir.Write("Game cd3.bin", "3");
  static const LauncherDiscSlot kSlots[4] = {{1, nullptr, "Disc10/Game Disc 1.cue"},
                                             {2, nullptr, "missing-2.cue"},
                                             {3, nullptr, "missing-3.cue"},
                                             {4, nullptr, "missing-4.cue"}};
  desc.discs = kSlots;
  desc.disc_count = 4;
  Init(&desc);
  // Slot 1 points at a real file; the other three name files that do not exist, which leaves them
  // open for filling.
  EXPECT_EQ(launcher_model_discs_ready_count(model.get()), 1);
  // Only disc 2 exists beside disc 1; "Disc10" in the folder is not disc 1.
  EXPECT_EQ(launcher_model_autofill_sibling_discs(model.get()), 1);
  // The name is built from slot 1 by changing its number from 1 to 2, in the same folder. Disc 3
  // has no such file, so its slot stays not ready.
  EXPECT_STREQ(launcher_model_disc_path(model.get(), 1), "Disc10/Game Disc 2.cue");
  EXPECT_FALSE(launcher_model_disc_ready(model.get(), 2));
  EXPECT_EQ(launcher_model_discs_ready_count(model.get()), 2);

  static const LauncherDiscSlot kCds[3] = {{1, nullptr, "Game cd1.bin"}, {2, nullptr, "x.bin"}, {3, nullptr, "y.bin"}};
  desc.discs = kCds;
  desc.disc_count = 3;
  Init(&desc);
  EXPECT_EQ(launcher_model_autofill_sibling_discs(model.get()), 1);
  // A gap does not stop the search: "Game cd2.bin" is absent and x.bin stays, yet disc 3 is still
  // found. Here the number follows "cd" without a space.
  EXPECT_STREQ(launcher_model_disc_path(model.get(), 2), "Game cd3.bin");
  EXPECT_STREQ(launcher_model_disc_path(model.get(), 1), "x.bin");
}

// A sidecar in a folder of any length the system takes is written; one that
// cannot be written says so.
TEST(Sidecars, LongFoldersAndFailedWrites) {
  for (size_t length : {700u, 1500u, 3000u}) {
    TempDir dir;
    // Built from parts of at most 200 characters, since one name may usually not exceed 255. Each
    // round also adds a slash, so the result has length or length + 1 characters.
    std::string folder = dir.path;
    while (folder.size() < length) folder += "/" + std::string(std::min<size_t>(200, length - folder.size()), 'f');
    ASSERT_TRUE(platform_mkdirs(folder.c_str())) << length;
    lm_write_sidecar_in_dir(folder.c_str(), "rom.cfg", "/roms/game.sfc");
    EXPECT_EQ(TempDir::ReadFile(folder + "/rom.cfg"), "/roms/game.sfc\n") << length;
  }
  TempDir dir;
  ::testing::internal::CaptureStderr();
  // The writer does not create the folder; it reports the full path on stderr and returns.
  lm_write_sidecar_in_dir(dir.Path("no/such/folder").c_str(), "rom.cfg", "/roms/game.sfc");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[launcher] cannot write " + dir.Path("no/such/folder/rom.cfg") + "\n");
}

// A folder opens for reading on Linux and reports an enormous size; it is no
// medium: no size, no readiness, no PLAY, whichever role it is given.
TEST_F(RomResolve, AFolderIsNeverReadableMedia) {
  std::filesystem::create_directory(dir.Path("folder.sfc"));
  const std::string folder = dir.Path("folder.sfc");

  RecompLauncherCGameDesc cart{};  // no checksum expected: any readable ROM would do
  Init(&cart, folder.c_str());
  // With no sidecar present the argument is kept, so the folder is shown as chosen although it has
  // no size.
  EXPECT_TRUE(model->rom.set);
  EXPECT_STREQ(model->rom.size_text, "--");
  EXPECT_FALSE(launcher_model_can_launch(model.get()));

  // Named by rom.cfg, the folder is passed over for the next sidecar.
  std::string rom = WriteImage("game.sfc", 4096);
  dir.Write("rom.cfg", folder + "\n");
  dir.Write("disc.cfg", rom + "\n");
  // No argument this time, so the sidecars decide.
  Init(&cart);
  EXPECT_STREQ(launcher_model_rom_path(model.get()), rom.c_str());

  // A disc slot holding a folder is not ready and PLAY stays off.
  static const LauncherDiscSlot kSlots[2] = {{1, nullptr, "folder.sfc"}, {2, nullptr, "game.sfc"}};
  RecompLauncherCGameDesc disc{};
  disc.system_label = "PLAYSTATION";
  disc.discs = kSlots;
  disc.disc_count = 2;
  // disc.cfg still names game.sfc and would load it in the Init below, so both sidecars go first.
  std::remove(dir.Path("rom.cfg").c_str());
  std::remove(dir.Path("disc.cfg").c_str());
  Init(&disc);
  launcher_model_set_rom(model.get(), folder.c_str());
  // The folder matches slot 1 by its stem and gets selected. Slot 2 is ready, but PLAY follows the
  // selected slot.
  EXPECT_EQ(launcher_model_disc_selected(model.get()), 0);
  EXPECT_FALSE(launcher_model_disc_ready(model.get(), 0));
  EXPECT_TRUE(launcher_model_disc_ready(model.get(), 1));
  EXPECT_STREQ(model->rom.size_text, "--");
  EXPECT_FALSE(launcher_model_can_launch(model.get()));

  // A folder chosen as the BIOS is not found; a file there is usable.
  RecompLauncherCGameDesc bios{};
  bios.bios_used = 1;
  // The ROM is readable here, so the BIOS is the one thing that can keep PLAY off. No BIOS digest
  // is expected, which is why game.sfc can serve as one further down.
  Init(&bios, rom.c_str());
  launcher_model_set_bios_path(model.get(), folder.c_str());
  EXPECT_FALSE(model->bios.usable);
  EXPECT_STREQ(model->bios.message, "BIOS file not found.");
  EXPECT_FALSE(launcher_model_can_launch(model.get()));
  launcher_model_set_bios_path(model.get(), rom.c_str());
  EXPECT_TRUE(launcher_model_can_launch(model.get()));
}

// The game's own loader check runs when a ROM is chosen: a file it refuses
// keeps PLAY off, carries the reason and is not remembered; a named file that
// is there but is no ROM is shown, not swapped for the remembered one.
TEST_F(RomResolve, TheGamesRomCheckKeepsPlayOffWithItsReason) {
  const std::string good = WriteImage("good.sfc", 4096);
  const std::string notes = WriteImage("notes.sfc", 24);
  std::filesystem::create_directory(dir.Path("folder.sfc"));
  const std::string folder = dir.Path("folder.sfc");
  RecompLauncherCGameDesc cart{};
  // The verdict depends on the path, not on the contents: 1 accepts, 0 refuses after writing the
  // reason into at most size bytes. Without captures the lambda converts to the plain function
  // pointer the description needs.
  cart.rom_check = [](const char* path, char* reason, int size) {
    if (std::string(path).find("good") != std::string::npos) return 1;
    // rfind gives the last slash and + 1 steps past it. Without a slash npos + 1 wraps to 0, which
    // keeps the whole name.
    snprintf(reason, (size_t)size, "refused %s", std::string(path).substr(std::string(path).rfind('/') + 1).c_str());
    return 0;
  };
  struct Case {
    const std::string* argument;
    const char* problem;
  } cases[] = {{&good, ""}, {&notes, "refused notes.sfc"}, {&folder, "refused folder.sfc"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.argument);
    std::remove(dir.Path("rom.cfg").c_str());
    // The accepted row's commit also writes beside the executable, so that copy has to go too.
    std::remove(dir.Path("bin/rom.cfg").c_str());
    // rom.cfg offers a good ROM, so falling back to it would show up as a different path in the
    // check after Init.
    dir.Write("rom.cfg", good + "\n");
    Init(&cart, c.argument->c_str());
    EXPECT_STREQ(launcher_model_rom_path(model.get()), c.argument->c_str());
    EXPECT_STREQ(model->rom.problem, c.problem);
    EXPECT_EQ(launcher_model_can_launch(model.get()), c.problem[0] == 0);
    // Removed again before commit, so the file exists afterwards just when commit wrote it.
    std::remove(dir.Path("rom.cfg").c_str());
    launcher_model_commit(model.get(), nullptr);
    EXPECT_EQ(std::filesystem::exists(dir.Path("rom.cfg")), c.problem[0] == 0);
  }
}
