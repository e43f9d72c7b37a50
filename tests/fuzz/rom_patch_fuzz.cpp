// IPS and BPS patches through the game's patch engine and the launcher's
// appliers. Input: one byte that sets the source size (times 64) and whether
// the BPS checksums are made right first, then the patch. Every result stays
// within its limit; a BPS result matches its checksum; the two IPS appliers
// build the same image whenever the engine takes the patch.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/hash.h"
#include "content/rom_patch.h"
#include "fuzz_util.h"
#include "launcher/model/media/rom_tools.h"

namespace {

constexpr size_t kLimit = 32u << 20;

void put_le32(u8* p, u32 v) {
  for (int i = 0; i < 4; i++) p[i] = (u8)(v >> (8 * i));
}
u32 le32(const u8* p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  std::vector<u8> source((size_t)(data[0] & 0x7F) * 64);
  for (size_t i = 0; i < source.size(); i++) source[i] = (u8)(i * 13 + (i >> 7));
  std::vector<u8> patch(data + 1, data + size);
  // Checksums a mutation cannot keep right by chance: made right on request,
  // so that the actions behind them are reached.
  if ((data[0] & 0x80) && patch.size() >= 16 && memcmp(patch.data(), "BPS1", 4) == 0) {
    put_le32(&patch[patch.size() - 12], crc32_compute(source.data(), source.size()));
    put_le32(&patch[patch.size() - 4], crc32_compute(patch.data(), patch.size() - 4));
  }
  const u8 empty = 0;
  const u8* src = source.empty() ? &empty : source.data();

  u8* engine = nullptr;
  size_t engine_size = 0;
  int status = snes_rom_patch_apply(src, source.size(), patch.data(), patch.size(), kLimit, &engine, &engine_size);
  FUZZ_CHECK(status >= kRomPatchOk && status <= kRomPatchNoMemory);
  FUZZ_CHECK(strlen(snes_rom_patch_status_text(status)) > 0);
  FUZZ_CHECK((status == kRomPatchOk) == (engine != nullptr));
  if (status == kRomPatchOk) {
    FUZZ_CHECK(engine_size <= kLimit);
    if (snes_rom_patch_detect(patch.data(), patch.size()) == kRomPatchBps)
      FUZZ_CHECK(crc32_compute(engine, engine_size) == le32(&patch[patch.size() - 8]));
  }

  uint8_t* launcher = nullptr;
  size_t launcher_size = 0;
  int ok = rom_patch_apply(src, source.size(), patch.data(), patch.size(), &launcher, &launcher_size);
  FUZZ_CHECK((ok == 1) == (launcher != nullptr));
  if (ok) FUZZ_CHECK(launcher_size <= kRomToolsMaxImage);
  if (status == kRomPatchOk && ips_detect_format(patch.data(), patch.size()) != kPatchIps32) {
    FUZZ_CHECK(ok == 1);
    FUZZ_CHECK(launcher_size == engine_size && memcmp(launcher, engine, engine_size) == 0);
  }
  if (ok && ips_detect_format(patch.data(), patch.size()) == kPatchBps && status != kRomPatchTooLarge)
    FUZZ_CHECK(status == kRomPatchOk);
  free(engine);
  free(launcher);
  return 0;
}
