// APU port paths of the S-CPU side, the APU catch-up accounting and the direct
// sound-program upload.
#include "runtime/core/audio/apu_port.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/audio_lock.h"
#include "base/env_switch.h"
#include "base/runtime_globals.h"
#include "runtime/core/audio/audio_out.h"
#include "runtime/core/audio/audio_trace.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/cpu/rom_ptr.h"
#include "runtime/core/state/runahead.h"
#include "runtime/machine/apu/apu.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/apu/dsp.h"
#include "runtime/machine/snes.h"
#include "runtime/machine/apu/spc.h"

u64 s_apu_boundary_ns;
u64 s_apu_boundary_calls;

enum : u32 {
  kSyncBudget = 1048576,
  kUploadDrainBudget = 4194304,
  kUploadMaxBlocks = 512,
  kRefillBudget = 4 * 17088,  // APU cycles: four frames
};

static double s_touch_scale = -1.0;
static u32 last_sample_read;
static u64 consume_seen_ms;
static u64 wall_last_ms;

static Apu* port_apu() { return g_snes ? g_snes->apu : nullptr; }

u64 g_apu_deferred_cycles;
bool g_apu_deferral_plain;
bool g_apu_deferral_timeline;
u64 g_apu_deferred_master;
u64 g_apu_port_access_lead;

// The guest cycle of the port access in progress.
static u64 access_guest_cycle() { return rtl_apu_guest_cycle(g_cpu.master + g_apu_port_access_lead); }

// Runs the APU to the guest cycle `guest` as the port sync does, reporting the
// cycles run as one sync. The budget bounds one run of the sync; a noted
// catch-up that spans several is run in as many.
static bool run_to_guest(Apu* apu, u64 guest, u32 runs) {
  audio_trace_set_producer(1);
  const u64 before = apu->apuCycle;
  bool reached = apu_runToGuestCycle(apu, guest, kSyncBudget);
  for (u32 run = 1; !reached && run < runs; run++) reached = apu_runToGuestCycle(apu, guest, kSyncBudget);
  audio_trace_on_guest_sync(0, apu->apuCycle - before);
  audio_trace_set_producer(0);
  return reached;
}

void rtl_apu_settle_slow() {
  if (g_apu_deferral_timeline) {
    g_apu_deferral_timeline = false;
    Apu* apu = port_apu();
    if (!apu) return;
    RtlApuLock();
    if (!run_to_guest(apu, rtl_apu_guest_cycle(g_apu_deferred_master), 64))
      fprintf(stderr, "[apu] CPU-port guest-clock sync timed out\n");
    RtlApuUnlock();
    return;
  }
  const u64 cycles = g_apu_deferred_cycles;
  g_apu_deferred_cycles = 0;
  g_apu_deferral_plain = false;
  Apu* apu = port_apu();
  if (!apu || !cycles) return;
  RtlApuLock();
  audio_trace_set_producer(1);
  apu_runCycles(apu, cycles);
  audio_trace_set_producer(0);
  RtlApuUnlock();
}

void RtlApuWrite(u16 addr, u8 value) {
  if (rtl_apu_port_observers_filter(addr, value)) return;
  rtl_apu_settle();
  RtlApuLock();
  Apu* apu = port_apu();
  if (apu) {
    if (!g_apu_frame_time_valid) {
      rtl_accumulate_apu_catchup();
      snes_catchupApu(g_snes);
    }
    audio_trace_on_cpu_port_write(addr & 3, value);
    if (g_apu_frame_time_valid) {
      const u64 guest = access_guest_cycle();
      // A full queue must not lose the write: run the APU until a slot frees.
      // The oldest write falls due within a frame or so; should it not, it is
      // made visible at once rather than chased for ever.
      for (u32 run = 0; !apu_schedulePortWrite(apu, addr & 3, value, guest); run++) {
        if (run < kRefillBudget) apu_cycle(apu);
        else apu_applyPortQueueHead(apu);
      }
    } else {
      apu_writePortNow(apu, addr & 3, value);
    }
  }
  RtlApuUnlock();
}

u8 rtl_apu_read_port(u16 addr) {
  rtl_apu_settle_owed();  // the sync below takes the noted timeline catch-up with it
  RtlApuLock();
  Apu* apu = port_apu();
  u8 value = 0;
  if (apu) {
    rtl_sync_apu_to_cpu_locked();
    value = apu->apuToCpuPorts[addr & 3];
  }
  value = rtl_apu_port_observers_read(addr, value);
  audio_trace_on_cpu_port_read(addr & 3, value);
  RtlApuUnlock();
  return value;
}

u16 rtl_apu_read_port_word(u16 addr) {
  u8 lo = 0, hi = 0;
  rtl_apu_settle_owed();
  RtlApuLock();
  Apu* apu = port_apu();
  if (apu) {
    rtl_sync_apu_to_cpu_locked();
    lo = apu->apuToCpuPorts[addr & 3];
    hi = apu->apuToCpuPorts[(addr + 1) & 3];
  }
  RtlApuUnlock();
  if (rtl_apu_port_has_read_observers()) {
    lo = rtl_apu_port_observers_read(addr, lo);
    hi = rtl_apu_port_observers_read((u16)(addr + 1), hi);
  }
  g_cpu.open_bus = hi;
  return lo | (hi << 8);
}

void rtl_sync_apu_to_cpu_locked() {
  Apu* apu = port_apu();
  if (!apu) return;
  // A catch-up noted on the timeline ends at or before the present: this
  // sync's run covers it.
  if (g_apu_frame_time_valid) g_apu_deferral_timeline = false;
  rtl_apu_settle();
  if (!g_apu_frame_time_valid) {
    rtl_accumulate_apu_catchup();
    snes_catchupApu(g_snes);
    return;
  }
  if (!run_to_guest(apu, access_guest_cycle(), 1)) fprintf(stderr, "[apu] CPU-port guest-clock sync timed out\n");
}

bool rtl_apu_defer_to_guest() {
  Apu* apu = port_apu();
  if (!apu || !g_apu_frame_time_valid || !apu->mappingValid || apu->queueRead != apu->queueWrite) return false;
  rtl_apu_settle_owed();  // cycles owed before run first
  g_apu_deferred_master = g_cpu.master;
  g_apu_deferral_timeline = true;
  return true;
}

bool rtl_apu_catch_up_deferred(double owed) {
  Apu* apu = port_apu();
  if (!apu || apu->queueRead != apu->queueWrite) return false;
  if (!g_apu_frame_time_valid && !g_interp_apu_driving) return false;
  u64 at = apu->apuCycle + g_apu_deferred_cycles;
  bool to_target = false;
  u64 target = 0;
  if (g_apu_frame_time_valid && apu->mappingValid) {
    const u64 guest = rtl_apu_guest_cycle(g_cpu.master);
    if (guest >= apu->guestAnchor) {
      target = apu->apuAnchor + (guest - apu->guestAnchor);
      if (target < apu->lastTarget) target = apu->lastTarget;
      if (target > at && target - at > kSyncBudget) return false;  // the sync would stop short
      to_target = true;
    }
  }
  g_snes->apuCatchupCycles += owed;
  at += snes_takeApuCatchup(g_snes);
  if (!g_apu_frame_time_valid) {
    // The sync's own catch-up; its pace accounting does nothing while the
    // bridge drives the APU.
    at += snes_takeApuCatchup(g_snes);
  } else if (to_target && at < target) {
    audio_trace_on_guest_sync(0, target - at);
    at = target;
  }
  g_apu_deferred_cycles = at - apu->apuCycle;
  g_apu_deferral_plain = !(g_apu_frame_time_valid && apu->mappingValid);
  return true;
}

static double touch_scale() {
  if (s_touch_scale < 0) {
    // A finite, bounded scale: the scaled cycle count is converted to an integer.
    s_touch_scale = env_switch_real("VELMORA_APU_TOUCH_CYCLES", -1e9, 65536.0, 256.0) / 256.0;
    if (!(s_touch_scale > 0)) s_touch_scale = 1.0;
  }
  return s_touch_scale;
}

void rtl_accumulate_apu_catchup() {
  if (g_interp_apu_driving) return;
  const u64 delta = g_apu_pace_cycles_estimate - g_apu_last_sync_cycles;
  g_apu_last_sync_cycles = g_apu_pace_cycles_estimate;
  if (g_snes) g_snes->apuCatchupCycles += (double)(u64)(delta * touch_scale()) * 2.0 / 7.0;
  g_apu_last_sync_master = g_cpu.master;

  // While no audio device drains the ring, let the APU advance with wall time.
  const u64 now = audio_trace_wall_ms();
  if (snes_runahead_active()) {
    wall_last_ms = now;
    audio_trace_on_pace(1, 0);
    return;
  }
  Apu* apu = port_apu();
  if (apu && apu->dsp->ringRead != last_sample_read) {
    last_sample_read = apu->dsp->ringRead;
    consume_seen_ms = now;
  }
  const bool consuming = consume_seen_ms != 0 && now - consume_seen_ms < 250;
  u32 bonus = 0;
  if (wall_last_ms != 0 && !consuming) {
    const u64 elapsed = now - wall_last_ms;
    bonus = (u32)((elapsed < 32 ? elapsed : 32) * 1024);
    if (g_snes) g_snes->apuCatchupCycles += bonus;
  }
  wall_last_ms = now;
  audio_trace_on_pace(consuming, bonus);
}

void rtl_apu_pace_check() {
  if (snes_frame_counter == 0 || g_cpu.master - g_apu_last_sync_master < 1024) return;
  RtlApuLock();
  g_apu_last_sync_master = g_cpu.master;
  rtl_sync_apu_to_cpu_locked();
  RtlApuUnlock();
}

// The upload stream of (length, address, bytes) blocks lives in the ROM image:
// false when the next `bytes` bytes at p would run past the image's end.
static bool upload_stream_fits(const u8* p, size_t bytes, const u8* end) {
  return p <= end && (size_t)(end - p) >= bytes;
}

// End of the ROM image that holds p (the cartridge's image, through which
// RomPtr maps, or the registered one), or null when p lies in neither.
static const u8* rom_image_end(const u8* p) {
  const Cart* cart = g_snes ? g_snes->cart : nullptr;
  if (cart && cart->rom && p >= cart->rom && p < cart->rom + cart->romSize) return cart->rom + cart->romSize;
  if (g_rom && p >= g_rom && p < g_rom + g_rom_size) return g_rom + g_rom_size;
  return nullptr;
}

int RtlUploadSpcImageFromDpInternal(CpuState* cpu, int set_results, int live) {
  const u32 d = cpu->D;
  const u32 pointer = g_ram[d & 0xFFFF] | (g_ram[(d + 1) & 0xFFFF] << 8) | (g_ram[(d + 2) & 0xFFFF] << 16);
  const u8* p = RomPtr(pointer);
  // The walk is bounded by the ROM image the pointer lies in.
  const u8* end = rom_image_end(p);

  rtl_apu_settle();
  RtlApuLock();
  Apu* apu = port_apu();
  if (!apu) {
    RtlApuUnlock();
    return 0;
  }
  const bool ipl = apu->iplVisible;
  if (!apu_runUntilPortQueueEmpty(apu, kUploadDrainBudget)) {
    RtlApuUnlock();
    fprintf(stderr, "[apu] queued port events did not reach upload boundary\n");
    return 0;
  }
  const u8 port1 = apu->cpuToApuPorts[1];
  if (live && !ipl && !apu_waitForTransferReady(apu, 1, port1, kSyncBudget)) {
    fprintf(stderr,
            "[apu] SPC transfer-ready timeout pc=%04x stopped=%d in=%02x%02x out=%02x%02x edge=%02x%02x "
            "buf=%02x%02x\n",
            apu->spc->pc, apu->spc->stopped, apu->cpuToApuPorts[0], apu->cpuToApuPorts[1], apu->apuToCpuPorts[0],
            apu->apuToCpuPorts[1], apu->audioRam[0], apu->audioRam[1], apu->audioRam[4], apu->audioRam[5]);
    RtlApuUnlock();
    return 0;
  }
  apu_clearPortQueue(apu);

  u32 blocks = 0;
  u16 entry = 0;
  for (;;) {
    if (!end || !upload_stream_fits(p, 4, end)) goto bad_stream;
    const u16 length = p[0] | (p[1] << 8);
    const u16 address = p[2] | (p[3] << 8);
    if (length == 0) {
      entry = address;
      break;
    }
    if (++blocks > kUploadMaxBlocks || !upload_stream_fits(p + 4, length, end)) goto bad_stream;
    for (u32 i = 0; i < length; i++) apu->audioRam[(address + i) & 0xFFFF] = p[4 + i];
    p += 4 + length;
  }

  if (ipl) {
    audio_trace_on_spc_port_read(1, port1);
    memset(apu->cpuToApuPorts, 0, 4);
    memset(apu->apuToCpuPorts, 0, 4);
    apu->outPending = 0;
    apu->iplVisible = false;
    g_snes->apuCatchupCycles = 0;
    apu->spcWaitCycles = 0;
    if (entry != 0) {
      Spc* spc = apu->spc;
      spc->a = spc->x = spc->y = 0;
      if (spc->sp == 0) spc->sp = 0xEF;
      spc->pc = entry;
    }
  } else if (live) {
    if (!apu_finishHleTransfer(apu, entry, kSyncBudget)) {
      RtlApuUnlock();
      fprintf(stderr, "[apu] SPC transfer terminator timed out\n");
      return 0;
    }
  } else {
    memset(apu->cpuToApuPorts, 0, 4);
    memset(apu->apuToCpuPorts, 0, 4);
    apu->outPending = 0;
  }
  g_apu_last_sync_cycles = g_apu_pace_cycles_estimate;
  g_apu_last_sync_master = g_cpu.master;
  RtlApuUnlock();

  if (set_results) {
    cpu->A &= 0xFF00;
    cpu->X = 0;
    cpu->Y = 0;
    cpu->z = 1;
    cpu->n = 0;
    cpu->P = (cpu->P & 0x7D) | 0x02;
  }
  return 1;

bad_stream:
  RtlApuUnlock();
  fprintf(stderr, "[apu] bad SPC upload stream at %02X:%04X\n", (pointer >> 16) & 0xFF, pointer & 0xFFFF);
  return 0;
}

int RtlUploadSpcImageFromDp(CpuState* cpu) { return RtlUploadSpcImageFromDpInternal(cpu, 0, 0); }
int RtlUploadSpcImageFromDpLive(CpuState* cpu) { return RtlUploadSpcImageFromDpInternal(cpu, 0, 1); }
int RtlHandleSpcUpload(CpuState* cpu) { return RtlUploadSpcImageFromDpInternal(cpu, 1, 0); }

void rtl_apu_perf_snapshot(u64* out_ns, u64* out_calls) {
  if (out_ns) *out_ns = s_apu_boundary_ns;
  if (out_calls) *out_calls = s_apu_boundary_calls;
}
