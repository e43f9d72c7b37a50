// SuperFX record: lifecycle, catch-up, the 65816's register window and its
// view of ROM and RAM, the save-state block and program-counter hooks.
#include "runtime/machine/superfx/superfx.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/machine/superfx/gsu_core.h"

namespace {

// Steps one superfx_sync call may take. Cycles left when it runs out stay in owed, so the next
// call carries on with them.
constexpr u32 kCatchUpBudget = 2000000;

// Wraps offsets for power-of-two sizes: 0x8000 gives 0x7FFF, so offset 0x8001 lands on 1.
u32 mask_for(u32 size) { return size ? size - 1 : 0; }

// Sets only the nonzero fields, so the block must be zeroed first, by calloc or by the memset in
// superfx_reset.
void set_power_on_values(SuperFx* g) {
  g->s.vcr = 4;
  g->s.pipeline = 0x01;
  g->s.pixel[0].offset = g->s.pixel[1].offset = 0xFFFF;
  g->currentPc = kSuperFxNoPc;
}

void report_budget() {
  static u32 count;
  count++;
  if ((count & (count - 1)) == 0)
    fprintf(stderr, "[superfx] catch-up budget of %u steps used up (%u times)\n", kCatchUpBudget, count);
}

void start_job(SuperFx* g) {
  g->startPc = g->s.r[15].value;
  // GO goes up before the calls below because superfx_replay_on_start may copy the record, and a
  // copy without GO would not run the job.
  g->s.sfr |= kSfrGo;
  superfx_joblog_start(g);
  superfx_replay_on_start(g);
}

}  // namespace

SuperFx* superfx_create(const u8* rom, u32 romSize, u8* ram, u32 ramSize) {
  SuperFx* g = static_cast<SuperFx*>(calloc(1, sizeof(SuperFx)));
  if (!g) return nullptr;
  g->rom = rom;
  g->romSize = rom ? romSize : 0;
  g->romMask = mask_for(g->romSize);
  g->ram = ram;
  g->ramSize = ram ? ramSize : 0;
  g->ramMask = mask_for(g->ramSize);
  set_power_on_values(g);
  return g;
}

void superfx_reset(SuperFx* g) {
  SuperFx keep = *g;
  // Clears from s up to but not including presentation. A field added in between is lost on reset
  // unless it is put back from keep below.
  memset(&g->s, 0, offsetof(SuperFx, presentation) - offsetof(SuperFx, s));
  g->romMask = mask_for(g->romSize);
  g->ramMask = mask_for(g->ramSize);
  g->sideColor = keep.sideColor;
  g->sideMask = keep.sideMask;
  g->latchedColor = keep.latchedColor;
  g->latchedMask = keep.latchedMask;
  g->snapshot = keep.snapshot;
  g->snapshotRam = keep.snapshotRam;
  g->extraColumns = keep.extraColumns;
  g->enhancementMode = keep.enhancementMode;
  g->hooks = keep.hooks;
  g->hookCount = keep.hookCount;
  g->hookCapacity = keep.hookCapacity;
  if (g->presentation) g->presentation->armed = 0;
  set_power_on_values(g);
}

void superfx_destroy(SuperFx* g) {
  if (!g) return;
  // The log knows its owner by address alone, so a new record allocated at this one's address
  // would otherwise pass for it.
  superfx_joblog_forget(g);
  superfx_free_widescreen_buffers(g);
  if (g->presentation) free(g->presentation->ram);
  free(g->presentation);
  free(g->hooks);
  free(g);
}

void superfx_sync(SuperFx* g, u64 target) {
  if (!g) return;
  GsuState& s = g->s;
  // A clock that moved back only re-anchors the record; nothing is run and the owed cycles are
  // dropped.
  if (target < s.lastMaster) {
    s.lastMaster = target;
    s.owed = 0;
    return;
  }
  // owed is signed because the last step may cost more than was left; the overdraft comes off the
  // next call's cycles.
  s.owed += (i64)(target - s.lastMaster);
  s.lastMaster = target;
  if (s.owed < 6) return;
  for (u32 steps = 0; steps < kCatchUpBudget;) {
    if (!(s.sfr & kSfrGo) && !s.romCountdown && !s.ramCountdown) {
      // An idle GSU with empty buffers only burns 6 cycles a step.
      u64 idle = (u64)s.owed / 6;
      // At least 6 cycles are owed here, so idle is at least 1: 100 owed cycles make 16 steps and
      // leave 4. The cap keeps steps within the budget.
      if (idle > kCatchUpBudget - steps) idle = kCatchUpBudget - steps;
      s.owed -= (i64)(idle * 6);
      steps += (u32)idle;
    } else {
      gsu_run_one(g);
      if (g->presentation || g->replayRequested) superfx_after_step(g);
      steps++;
    }
    if (s.owed <= 5) return;
  }
  report_budget();
}

int superfx_is_running(SuperFx* g) { return g && (g->s.sfr & kSfrGo) ? 1 : 0; }

int superfx_irq_pending(SuperFx* g) { return g && g->s.irqRaised ? 1 : 0; }

// The cache as the 65816 sees it at $3100-$32FF: offset 0 is the byte at CBR.
static u32 cache_index(const SuperFx* g, u16 address) {
  // The XOR turns $3100 into 0 and $3200 into 0x300, which the final mask makes 0x100; with CBR
  // 0x40 they select bytes 0x40 and 0x140.
  return (((address & 0x3FF) ^ 0x100) + g->s.cbr) & 0x1FF;
}

u8 superfx_cpu_read_io(SuperFx* g, u16 address) {
  GsuState& s = g->s;
  u16 a = address & 0x3FF;
  if (a >= 0x100 && a < 0x300) return s.cache[cache_index(g, address)];
  if (a < 0x20) return (u8)(s.r[a >> 1].value >> ((a & 1) * 8));
  switch (a) {
    case 0x30: return (u8)s.sfr;
    case 0x31: {
      u8 v = (u8)(s.sfr >> 8);
      // Reading the high byte acknowledges the IRQ; v was taken first, so this read still shows
      // the flag.
      s.sfr &= (u16)~kSfrIrq;
      s.irqRaised = 0;
      return v;
    }
    case 0x34: return s.pbr;
    case 0x36: return s.rombr;
    case 0x3B: return s.vcr;
    case 0x3C: return s.rambr;
    case 0x3E: return (u8)s.cbr;
    case 0x3F: return (u8)(s.cbr >> 8);
    default: return 0;
  }
}

void superfx_cpu_write_io(SuperFx* g, u16 address, u8 value) {
  GsuState& s = g->s;
  u16 a = address & 0x3FF;
  if (a >= 0x100 && a < 0x300) {
    u32 i = cache_index(g, address);
    s.cache[i] = value;
    if ((i & 0xF) == 0xF) s.cacheValid[i >> 4] = 1;
    return;
  }
  if (a < 0x20) {
    GsuReg& r = s.r[a >> 1];
    r.value = (a & 1) ? (u16)((r.value & 0x00FF) | value << 8) : (u16)((r.value & 0xFF00) | value);
    r.modified = 1;
    if ((a >> 1) == 14) gsu_start_rom_fetch(g);
    // Only the high byte of R15 starts the job, so the low byte has to be in place before it.
    if (a == 0x1F) start_job(g);
    return;
  }
  switch (a) {
    case 0x30: {
      bool wasRunning = s.sfr & kSfrGo;
      s.sfr = (u16)((s.sfr & 0xFF00) | value);
      // Clearing GO from this side drops the cache but bypasses superfx_on_stop, so no IRQ is
      // raised.
      if (wasRunning && !(value & kSfrGo)) {
        s.cbr = 0;
        gsu_invalidate_cache(g);
      }
      break;
    }
    case 0x31: s.sfr = (u16)((s.sfr & 0x00FF) | value << 8); break;
    case 0x33: s.bramr = value & 1; break;
    case 0x34:
      s.pbr = value & 0x7F;
      // The valid flags carry no bank, so lines filled from the old bank would be taken for the
      // new one's.
      gsu_invalidate_cache(g);
      break;
    case 0x37: s.cfgr = value & 0xA0; break;
    case 0x38: s.scbr = value; break;
    case 0x39: s.clsr = value & 1; break;
    case 0x3A: s.scmr = value & 0x3F; break;
    default: break;
  }
}

// While the GSU owns the ROM bus the 65816 reads fixed vector values.
u8 superfx_cpu_read_rom(SuperFx* g, u32 offset) {
  static const u8 kBusyRom[16] = {0x00, 0x01, 0x00, 0x01, 0x04, 0x01, 0x00, 0x01,
                                  0x00, 0x01, 0x08, 0x01, 0x00, 0x01, 0x0C, 0x01};
  if ((g->s.sfr & kSfrGo) && (g->s.scmr & 0x10)) return kBusyRom[offset & 0xF];
  return g->rom ? g->rom[offset & g->romMask] : 0;
}

u8 superfx_cpu_read_ram(SuperFx* g, u32 offset, u8 openBus) {
  if ((g->s.sfr & kSfrGo) && (g->s.scmr & 0x08)) return openBus;
  return g->ram ? g->ram[offset & g->ramMask] : openBus;
}

void superfx_cpu_write_ram(SuperFx* g, u32 offset, u8 value) {
  if (g->ram) g->ram[offset & g->ramMask] = value;
}

void superfx_saveload(SuperFx* g, SaveLoadInfo* stream) {
  GsuState before = g->s;
  saveload_bytes(stream, &g->s, sizeof(g->s));
  // Only loading streams can peek; a changed block is a load in any case.
  if (!stream->peek && memcmp(&before, &g->s, sizeof(before)) == 0) return;
  GsuState& s = g->s;
  // Fields that index registers or memories, and the buffer countdowns, are
  // brought back into their ranges.
  s.sreg &= 15;
  s.dreg &= 15;
  s.rambr &= 1;
  s.clsr &= 1;
  s.pbr &= 0x7F;
  if (s.romCountdown > 6) s.romCountdown = 6;
  if (s.ramCountdown > 6) s.ramCountdown = 6;
  if (memcmp(&before, &s, sizeof(s)) != 0) {
    // currentPc is not in the block and is rebuilt from R15, which runs one byte ahead of the
    // instruction in the pipeline: bank 1 with R15 0x8001 gives 0x018000.
    g->currentPc = (s.sfr & kSfrGo) ? ((u32)s.pbr << 16 | (u16)(s.r[15].value - 1)) : kSuperFxNoPc;
    g->redirectRequested = 0;
  }
}

u16 superfx_reg(SuperFx* g, int n) { return g->s.r[n & 15].value; }

// Unlike a write through the register window, setting R15 here starts no job.
void superfx_set_reg(SuperFx* g, int n, u16 value) {
  g->s.r[n & 15].value = value;
  g->s.r[n & 15].modified = 1;
  if ((n & 15) == 14) gsu_start_rom_fetch(g);
}

u8 superfx_ram_peek(SuperFx* g, u16 address) {
  const GsuState& s = g->s;
  // A store still counting down has not reached RAM yet, so its buffered byte is returned.
  if (s.ramCountdown && s.ramBufAddr == address) return s.ramBufByte;
  if (!g->ram) return 0;
  return g->ram[((u32)(s.rambr & 1) << 16 | address) & g->ramMask];
}

// ---------------------------------------------------------------------------
// Program-counter hooks

int superfx_set_pc_hook(SuperFx* g, u32 pc, SuperFxHookFn callback, void* user) {
  if (!g) return 0;
  pc &= 0xFFFFFF;
  for (u32 i = 0; i < g->hookCount; i++) {
    if (g->hooks[i].pc != pc) continue;
    if (callback) {
      g->hooks[i].callback = callback;
      g->hooks[i].user = user;
    } else {
      // The last hook fills the gap. Order does not matter because a program counter has at most
      // one hook.
      g->hooks[i] = g->hooks[--g->hookCount];
    }
    return 1;
  }
  if (!callback) return 1;
  if (g->hookCount == g->hookCapacity) {
    u32 cap = g->hookCapacity ? (u32)g->hookCapacity * 2 : 8;
    if (cap > 0xFFFF) return 0;
    SuperFxHook* grown = static_cast<SuperFxHook*>(realloc(g->hooks, cap * sizeof(SuperFxHook)));
    if (!grown) return 0;
    g->hooks = grown;
    g->hookCapacity = (u16)cap;
  }
  g->hooks[g->hookCount++] = SuperFxHook{pc, 0, callback, user};
  return 1;
}

void superfx_clear_pc_hooks(SuperFx* g) {
  if (g) g->hookCount = 0;
}

void superfx_hook_redirect(SuperFx* g, u16 pc) {
  if (!g) return;
  // Only notes the request: superfx_run_hook acts on it once the callback returns, and discards
  // one made before the callback started.
  g->redirectRequested = 1;
  g->redirectPc = pc;
}

void superfx_run_hook(SuperFx* g, bool* skip) {
  g->redirectRequested = 0;
  for (u32 i = 0; i < g->hookCount; i++) {
    if (g->hooks[i].pc != g->currentPc) continue;
    // Copied because the callback may add or remove hooks, which can move the array; the loop ends
    // after the call for the same reason.
    SuperFxHook h = g->hooks[i];
    h.callback(g, g->currentPc, h.user);
    break;
  }
  if (!g->redirectRequested) return;
  g->redirectRequested = 0;
  gsu_redirect(g, g->redirectPc);
  *skip = true;
}

// The stop actions of the STOP instruction.
void superfx_on_stop(SuperFx* g) {
  SuperFxPresentationReplay* p = g->presentation;
  if (p && p->armed) {
    // An armed copy only becomes pending here; superfx_after_step runs it once the STOP
    // instruction is complete.
    p->armed = 0;
    p->pending = 1;
  }
  if (g->snapshotTaken && g->enhancementMode == 1) {
    g->snapshotTaken = 0;
    g->replayRequested = 1;
  }
  if (!(g->s.cfgr & 0x80)) {
    g->s.sfr |= kSfrIrq;
    g->s.irqRaised = 1;
  }
  superfx_joblog_stop(g);
}
