// An assembled program drives general DMA and HDMA through the machine bus.
#include <fstream>
#include <iterator>

#include "runtime/core/cpu/interp816.h"
#include "tests/runtime/machine/machine_fixture.h"

namespace {

u8 bus_read(void* user, u32 adr) { return snes_read(static_cast<Snes*>(user), adr); }
void bus_write(void* user, u32 adr, u8 value) { snes_write(static_cast<Snes*>(user), adr, value); }

using DmaRomTest = MachineTest;

TEST_F(DmaRomTest, RomToWramVramAndHdmaTable) {
  const char* env = getenv("VELMORA_TEST_ROM_DIR");
  std::string dir = env && *env ? env : VELMORA_TEST_ROM_DIR;
  std::ifstream f(dir + "/dma_transfer.sfc", std::ios::binary);
  std::vector<u8> rom((std::istreambuf_iterator<char>(f)), {});
  ASSERT_EQ(rom.size(), 0x20000u) << "assembled test ROM missing";
  ASSERT_TRUE(snes_loadRom(snes, rom.data(), (int)rom.size()));
  snes_reset(snes, true);

  Interp816* cpu = interp816_init(snes, bus_read, bus_write);
  ASSERT_NE(cpu, nullptr);
  interp816_reset(cpu);
  int steps = 0;
  while (!cpu->waiting && steps < 10000) {
    interp816_runOpcode(cpu);
    steps++;
  }
  ASSERT_TRUE(cpu->waiting) << "program did not reach its WAI";
  interp816_free(cpu);

  // 1. 256 bytes from $01:8000 (file offset $8000) at $7E:2000.
  for (int i = 0; i < 256; i++) ASSERT_EQ(g_ram[0x2000 + i], (u8)(i * 7 + 3)) << i;
  EXPECT_EQ(g_ram[0x2100], 0);
  // 2. 64 bytes from $01:8100 as 32 VRAM words from $1000.
  for (int w = 0; w < 32; w++) {
    u16 expected = (u16)((255 - 2 * w * 3) & 0xFF) | (u16)(((255 - (2 * w + 1) * 3) & 0xFF) << 8);
    ASSERT_EQ(snes->ppu->vram[0x1000 + w], expected) << w;
  }
  EXPECT_EQ(snes->ppu->vram_pointer, 0x1020);
  // Each general DMA was charged: the first starts on an 8-clock boundary and
  // takes 8 + 8 * 256 + 8 clocks and the DRAM refresh of lines 0 and 1 (2 x
  // 40), 2,144, and the CPU resumes on its 6-clock cycle at 2,148; the second
  // waits 4 clocks for the next boundary and takes 8 + 8 * 64 + 8, 532 in
  // all, resuming at 534.
  EXPECT_EQ(snes->masterClock, 2148u + 534u);

  // 3. HDMA was enabled mid-frame and ended on its first line; the next
  // frame takes up the table a little after its start, out by line 8.
  snes_advance_master_cycles(snes, snes_master_clocks_until_line(snes, 0));
  EXPECT_EQ(snes->vPos, 0);
  EXPECT_EQ(g_ram[0x3000], 0) << "nothing written in the frame of the enable";
  EXPECT_EQ(snes->dma->channels[2].terminated, 1) << "not yet at H=0";
  snes_advance_master_cycles(snes, kSnesHdmaInitDot);
  EXPECT_EQ(snes->dma->channels[2].terminated, 0) << "re-initialised just after the frame start";
  snes_advance_master_cycles(snes, snes_master_clocks_until_line(snes, 8));
  EXPECT_EQ(snes->vPos, 8);
  const u8 hdma_bytes[] = {0x11, 0x21, 0x22, 0x23, 0x31};
  for (int i = 0; i < 5; i++) EXPECT_EQ(g_ram[0x3000 + i], hdma_bytes[i]) << i;
  EXPECT_EQ(g_ram[0x3005], 0);
  EXPECT_EQ(snes->dma->channels[2].terminated, 1);
}

}  // namespace
