// The whole machine as one state stream, in a fixed order of component blocks.
// One function serves both directions: every block goes through the stream's
// transfer function, which copies out of the records when saving and into
// them when loading. Older layouts are chosen by the layout version and, for
// the oldest, by looking ahead in the stream.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/machine/apu/apu.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/dma.h"
#include "runtime/machine/joypad.h"
#include "runtime/machine/snes.h"
#include "runtime/machine/snes_core_hooks.h"
#include "runtime/ppu/ppu.h"

static u32 s_saveload_version = 12;

void snes_saveload_set_version(u32 version) { s_saveload_version = version ? version : 12; }
u32 snes_saveload_get_version() { return s_saveload_version; }

enum : size_t {
  kLegacyCoreBlockSize = 40,
  kPpuBlockPayload = 66656,
};

static u32 le32(const u8* p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }

// The PPU block header right after a 216-byte DMA block marks a legacy stream.
static bool ppu_header_at(SaveLoadInfo* s, size_t offset) {
  if (!s->peek) return false;
  u8 probe[8];
  if (!s->peek(s, offset, probe, sizeof(probe))) return false;
  return memcmp(probe, "PPU0", 4) == 0 && le32(probe + 4) == kPpuBlockPayload;
}

static void load_legacy_dma(Dma* dma, SaveLoadInfo* s) {
  u8 block[216];
  memset(block, 0, sizeof(block));
  s->func(s, block, sizeof(block));
  if (!dma) return;
  memcpy(dma->channels, block, sizeof(dma->channels));
  dma->cycleCounter = le32(block + 208);
  dma->busy = block[212] ? 1 : 0;
  dma->hdmaPendingInit = 0;
  dma_sanitize(dma);
}

static void load_legacy_core(Snes* snes, SaveLoadInfo* s) {
  u8 block[kLegacyCoreBlockSize];
  memset(block, 0, sizeof(block));
  s->func(s, block, sizeof(block));
  u8* core = (u8*)snes + kSnesCoreBlockOffset;
  memset(core + 26, 0, 88 - 26);
  memcpy(core, block, 26);
  snes->inVblank = block[26] != 0;
  snes->autoJoypadEnabled = block[27] != 0;
  snes->autoJoypadBusy = (u16)(block[28] | block[29] << 8);
  memcpy(core + 88, block + 32, 8);
}

static void stream_u32(SaveLoadInfo* s, u32* v) {
  u8 b[4] = {(u8)*v, (u8)(*v >> 8), (u8)(*v >> 16), (u8)(*v >> 24)};
  s->func(s, b, 4);
  *v = le32(b);
}

static void stream_u16(SaveLoadInfo* s, u16* v) {
  u8 b[2] = {(u8)*v, (u8)(*v >> 8)};
  s->func(s, b, 2);
  *v = (u16)(b[0] | b[1] << 8);
}

// A loaded field out of its range refuses the whole state (through the
// runtime's stream-fail hook) and is forced into range meanwhile, so nothing
// downstream ever indexes with it.
static void reject(SaveLoadInfo* s, const char* field, double value) {
  fprintf(stderr, "[state] machine field %s out of range (%g); state refused\n", field, value);
  if (g_snes_core_hooks.state_stream_fail) g_snes_core_hooks.state_stream_fail(s);
}

static void check_loaded_core(Snes* snes, SaveLoadInfo* s) {
  if (snes->hPos >= kSnesDotsPerLine) {
    reject(s, "hPos", snes->hPos);
    snes->hPos = 0;
  }
  if (snes->vPos >= kSnesLinesPerFrame) {
    reject(s, "vPos", snes->vPos);
    snes->vPos = 0;
  }
  if (!std::isfinite(snes->apuCatchupCycles)) {
    reject(s, "apuCatchupCycles", 0);
    snes->apuCatchupCycles = 0;
  }
  snes->hTimer &= 0x1FF;
  snes->vTimer &= 0x1FF;
}

// A build that kept no NMI edge ran the frame's NMI as the next frame began
// whenever the NMI was enabled. Its states stand at that frame boundary, on
// the vblank line, where the last instruction may have run past the flag's
// rise, which then does not come again: the NMI is pending there, as it is
// in a state that keeps the edge. (Streams from before the NMI flag was kept
// had the flag up there too.)
static void derive_nmi_edge(Snes* snes, u32 version) {
  bool flag_up = snes->nmiFlag || version < 10;
  if (snes->nmiEnabled && flag_up && !snes->nmiInService && snes->vPos == kSnesVblankLine &&
      snes->hPos >= kSnesNmiDot)
    snes->nmiPending = 1;
  snes->nmiEdgeKept = 1;
}

void snes_saveload(Snes* snes, SaveLoadInfo* s) {
  if (!snes || !s) return;
  const u32 v = s_saveload_version;
  const bool loading = s->peek != nullptr;

  cpu_saveload(snes->cpu, s);
  apu_saveload(snes->apu, s);

  bool legacy = false;
  if (v <= 7 && ppu_header_at(s, 216)) {
    legacy = true;
    load_legacy_dma(snes->dma, s);
  } else {
    dma_saveload(snes->dma, s);
  }

  ppu_saveload(snes->ppu, s);
  cart_saveload(snes->cart, s);

  // A state that does not say it keeps the NMI's edge has it derived below.
  if (loading) snes->nmiEdgeKept = 0;
  if (v >= 6) {
    if (legacy) load_legacy_core(snes, s);
    else s->func(s, (u8*)snes + kSnesCoreBlockOffset, kSnesCoreBlockSize);
  }

  s->func(s, snes->ram, 0x20000);
  stream_u32(s, &snes->wramPort);
  snes->wramPort &= 0x1FFFF;

  if (v < 7) {
    snes->strobeLatch = 0;
    snes->serialIndex1 = snes->serialIndex2 = 0;
    snes->serialShift1 = snes->serialShift2 = 0;
    snes->nmiFlag = 0;
  } else {
    s->func(s, &snes->strobeLatch, 1);
    s->func(s, &snes->serialIndex1, 1);
    s->func(s, &snes->serialIndex2, 1);
    stream_u16(s, &snes->serialShift1);
    stream_u16(s, &snes->serialShift2);
    if (v < 8) {
      snes->nmiFlag = 0;
    } else {
      joypad_saveload(s);
      if (v < 10) snes->nmiFlag = 0;
      else s->func(s, &snes->nmiFlag, 1);
    }
  }

  if (loading) {
    check_loaded_core(snes, s);
    if (!snes->nmiEdgeKept) derive_nmi_edge(snes, v);
    snes_forget_interrupt_times(snes);
  }
  if (snes->cpu) snes->cpu->e = 0;
}
