// The SuperFX as the 65816 and the machine see it: cycle costs of the cache
// and buffers, the register window, catch-up, the job log, hooks and the
// save-state block.
#include <vector>

#include "runtime/core/state/state_stream.h"
#include "tests/runtime/machine/superfx/gsu_asm.h"

namespace {

using namespace gsu;

// One opcode is held in the pipeline, so a step runs that one and pays for fetching the next. A
// fill loads a whole 16-byte line: 16 x 6 = 96 clocks at CLSR 0 and 16 x 5 = 80 at CLSR 1.
TEST_F(GsuTest, CacheFillAndHitCosts) {
  struct Case {
    u8 clsr;
    i64 mem, fill, hit;
  } cases[] = {{0, 6, 96, 2}, {1, 5, 80, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE((int)c.clsr);
    superfx_reset(g);
    io(0x3039, c.clsr);
    put(0, cache() + nop() + nop() + nop());
    start(0x00, 0x8000);
    EXPECT_EQ(step(), c.mem) << "start: opcode at $8000 from ROM";
    EXPECT_EQ(step(), c.mem) << "CACHE; $8001 still from ROM";
    EXPECT_EQ(g->s.cbr, 0x8000);
    EXPECT_EQ(step(), c.fill) << "first fetch in the line fills it";
    EXPECT_EQ(step(), c.hit);
    EXPECT_EQ(step(), c.hit);
    EXPECT_EQ(g->s.cacheValid[0], 1);
    EXPECT_EQ(g->s.cacheValid[1], 0);
  }
}

// A RAM byte counts down 6 clocks at CLSR 0, and a cached fetch costs 2. The first STW takes 2 + 6
// = 8. When the second runs, a fetch has used up 2 clocks of the pending byte's countdown, so it
// takes 2 + 4 left + 6 for its own first byte = 12. At CLSR 1 the sums are 1 + 5 = 6 and 1 + 4 + 5
// = 10.
TEST_F(GsuTest, PendingStoresChargeTheRestOfTheirCountdown) {
  struct Case {
    u8 clsr;
    i64 first, second, third;
  } cases[] = {{0, 2, 8, 12}, {1, 1, 6, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE((int)c.clsr);
    superfx_reset(g);
    io(0x3039, c.clsr);
    set(1, 0x0100);
    set(2, 0x0200);
    set(0, 0xA55A);
    // The code runs from the cache so that no ROM fetch time mixes with the RAM waits being
    // measured.
    inject(stw(1) + stw(2) + stop());
    go(0x0000);
    EXPECT_EQ(step(), c.first) << "NOP from the pipeline, STW fetched from the cache";
    EXPECT_EQ(step(), c.second) << "the word's second byte waits for the first";
    EXPECT_EQ(ram[0x100], 0x5A);
    EXPECT_EQ(step(), c.third) << "the next store first completes the pending byte";
    EXPECT_EQ(ram[0x101], 0xA5);
    EXPECT_EQ(superfx_ram_peek(g, 0x0201), 0xA5) << "pending byte seen through the buffer";
    EXPECT_EQ(ram[0x201], 0x00);
  }
}

// Each cost includes the cached fetch of the next opcode, 2 clocks at CLSR 0 and 1 at CLSR 1.
// Opcode $81 at CLSR 0 thus adds 2 clocks of its own, or none with CFGR bit $20 set; $9F adds 14,
// or 6 with that bit.
TEST_F(GsuTest, MultiplyCosts) {
  struct Case {
    u8 clsr, cfgr;
    Code code;
    i64 cost;
  } cases[] = {
      {0, 0x00, op(0x81), 4},         {0, 0x20, op(0x81), 2},         {1, 0x00, op(0x81), 2},
      {1, 0x20, op(0x81), 1},         {0, 0x00, op(0x9F), 16},        {0, 0x20, op(0x9F), 8},
      {1, 0x00, op(0x9F), 8},         {1, 0x20, op(0x9F), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (int)c.clsr << " " << (int)c.cfgr << " " << (int)c.code.bytes[0]);
    superfx_reset(g);
    io(0x3039, c.clsr);
    io(0x3037, c.cfgr);
    inject(c.code + stop());
    go(0x0000);
    // This step only runs the pipelined NOP and fetches the multiply, so the cost is measured on
    // the next one.
    step();
    EXPECT_EQ(step(), c.cost);
  }
}

TEST_F(GsuTest, RomBufferFetchFromR14) {
  // The first 32 KiB of ROM appear at $8000, so R14 = $9234 reads offset $9234 - $8000 = $1234.
  rom[0x1234] = 0x77;
  superfx_set_reg(g, 14, 0x9234);
  EXPECT_TRUE(sfr() & kSfrR);
  // Targets are absolute clocks: going from 5 to 6 adds a single clock, which completes one idle
  // step of 6.
  superfx_sync(g, 5);
  EXPECT_TRUE(sfr() & kSfrR) << "5 clocks owed run nothing";
  superfx_sync(g, 6);
  EXPECT_FALSE(sfr() & kSfrR) << "an idle step counts the fetch down";
  EXPECT_EQ(g->s.romByte, 0x77);

  // GETB right after IWT R14 waits for the fetch: cached IWT, then GETB pays
  // the rest of the countdown.
  superfx_reset(g);
  inject(iwt(14, 0x9234) + getb() + stop());
  go(0x0000);
  step();
  EXPECT_EQ(step(), 2 * 3) << "IWT: three cache hits";
  EXPECT_EQ(step(), 2 + 6 - 2) << "GETB: its fetch, then the countdown less that fetch";
  EXPECT_EQ(r(0), 0x77);
}

TEST_F(GsuTest, RegisterWindow) {
  set(3, 0xBEEF);
  // Register n sits at $3000 + 2n, low byte first, so R3 is at $3006 and $3007.
  EXPECT_EQ(io(0x3006), 0xEF);
  EXPECT_EQ(io(0x3007), 0xBE);
  EXPECT_EQ(io(0x303B), 4) << "VCR";
  // Writing all ones shows which bits a register keeps: $A0 of CFGR, bit 0 of CLSR and BRAMR, the
  // low six bits of SCMR and the low seven of PBR at $3034.
  io(0x3037, 0xFF);
  io(0x3039, 0xFF);
  io(0x303A, 0xFF);
  io(0x3033, 0xFF);
  io(0x3038, 0x12);
  io(0x3034, 0xFF);
  EXPECT_EQ(g->s.cfgr, 0xA0);
  EXPECT_EQ(g->s.clsr, 1);
  EXPECT_EQ(g->s.scmr, 0x3F);
  EXPECT_EQ(g->s.bramr, 1);
  EXPECT_EQ(g->s.scbr, 0x12);
  EXPECT_EQ(io(0x3034), 0x7F);
  EXPECT_EQ(io(0x3036), 0);
  EXPECT_EQ(io(0x3035), 0) << "unassigned";
  io(0x3032, 0xFF);
  io(0x3036, 0xFF);
  EXPECT_EQ(io(0x3036), 0) << "ROMBR is not writable from the 65816";

  // The cache window starts at CBR.
  g->s.cbr = 0x0130;
  io(0x3100, 0x11);
  EXPECT_EQ(g->s.cache[0x130], 0x11);
  // The window wraps within the 512-byte cache: offset $1FF + CBR $130 = $32F, and $32F & $1FF =
  // $12F, the last byte of line $12. The byte written through $3100 opens line $13, which stays
  // invalid because its last byte was not written.
  io(0x32FF, 0x22);
  EXPECT_EQ(g->s.cache[0x12F], 0x22);
  EXPECT_EQ(io(0x3100), 0x11);
  EXPECT_EQ(g->s.cacheValid[0x12], 1) << "the line's last byte validates it";
  EXPECT_EQ(g->s.cacheValid[0x13], 0);
  EXPECT_EQ(io(0x303E), 0x30);
  EXPECT_EQ(io(0x303F), 0x01);

  // Clearing GO of a running GSU drops CBR and the cache; of an idle one not.
  io(0x3030, 0x00);
  EXPECT_EQ(g->s.cbr, 0x0130);
  EXPECT_EQ(g->s.cacheValid[0x12], 1);
  io(0x3030, kSfrGo);
  io(0x3030, 0x00);
  EXPECT_EQ(g->s.cbr, 0);
  EXPECT_EQ(g->s.cacheValid[0x12], 0);
  // CBR is 0 again, so the same address now lands on cache byte $1FF, the end of line $1F.
  io(0x32FF, 0x22);
  EXPECT_EQ(g->s.cacheValid[0x1F], 1);
  io(0x3034, 0x01);
  EXPECT_EQ(g->s.cacheValid[0x1F], 0) << "writing PBR invalidates the cache";
}

TEST_F(GsuTest, BusOwnershipWhileRunning) {
  rom[0x0004] = 0x99;
  ram[0x0010] = 0x42;
  io(0x303A, 0x18);  // RON and RAN
  EXPECT_EQ(superfx_cpu_read_rom(g, 0x0004), 0x99) << "idle GSU";
  EXPECT_EQ(superfx_cpu_read_ram(g, 0x0010, 0xEE), 0x42);
  start(0x00, 0x8000);
  for (u32 i = 0; i < 16; i++) {
    // With GO and RON set, a ROM read by the 65816 gives one of these fixed bytes, chosen here by
    // the offset from $1230, in place of the ROM's data.
    static const u8 kBusy[16] = {0, 1, 0, 1, 4, 1, 0, 1, 0, 1, 8, 1, 0, 1, 12, 1};
    EXPECT_EQ(superfx_cpu_read_rom(g, 0x1230 + i), kBusy[i]);
  }
  // The last argument is the value the read gives back while the GSU holds the RAM; the idle read
  // above ignored it.
  EXPECT_EQ(superfx_cpu_read_ram(g, 0x0010, 0xEE), 0xEE);
  superfx_cpu_write_ram(g, 0x0010, 0x43);
  EXPECT_EQ(ram[0x0010], 0x43) << "65816 RAM writes always land";
  io(0x303A, 0x00);
  EXPECT_EQ(superfx_cpu_read_rom(g, 0x0004), 0x99) << "RON clear";
}

// Clocks too few for a step are carried to the next call, so cutting time into small slices does
// not slow the chip down.
TEST_F(GsuTest, CatchUpCarriesOwedClocks) {
  put(0, inc(1) + inc(1) + inc(1) + inc(1) + stop());
  superfx_sync(g, 1002);  // idle: 167 steps of 6
  EXPECT_EQ(g->s.owed, 0);
  start(0x00, 0x8000);
  superfx_sync(g, 1007);
  EXPECT_EQ(g->instructions, 0u) << "5 owed clocks run nothing";
  EXPECT_EQ(g->s.owed, 5);
  superfx_sync(g, 1008);
  EXPECT_EQ(g->instructions, 1u);
  EXPECT_EQ(g->s.owed, 0);
  superfx_sync(g, 1015);  // owed 7: one ROM step of 6 leaves 1
  EXPECT_EQ(g->instructions, 2u);
  EXPECT_EQ(g->s.owed, 1);
  superfx_sync(g, 500);
  EXPECT_EQ(g->s.owed, 0) << "a target below the last clock discards what was owed";
  EXPECT_EQ(g->s.lastMaster, 500u);
  EXPECT_EQ(g->instructions, 2u);
  // Catching up goes on from clock 500 and the job from where it stood: the NOP and one INC have
  // run, and the three INCs left bring R1 to 4.
  superfx_sync(g, 100000);
  EXPECT_FALSE(superfx_is_running(g));
  EXPECT_EQ(r(1), 4);
}

TEST_F(GsuTest, CatchUpStopsAtItsStepBudget) {
  // The branch targets itself. BRA fetches two cached bytes for 4 clocks and the NOP one for 2, so
  // 4 a step is the upper limit behind the bound on owed below.
  inject(bra(-2) + nop());  // a loop that never stops, from the cache
  go(0x0000);
  superfx_sync(g, 10000000);
  EXPECT_EQ(g->instructions, 2000000u);
  EXPECT_GT(g->s.owed, 10000000 - 2000000 * 4) << "the rest stays owed";
  EXPECT_TRUE(superfx_is_running(g));
}

TEST_F(GsuTest, JobLogRecordsStartAndStop) {
  SuperFxJob none[1];
  EXPECT_EQ(superfx_job_log(none, 0), 0);
  put(0x100, inc(1) + stop());
  // 4002 is 667 idle steps of 6, so nothing is owed when the job starts and its 18 clocks count
  // from exactly there.
  superfx_sync(g, 4002);
  start(0x00, 0x8100);
  superfx_sync(g, 4602);
  SuperFxJob j[1];
  ASSERT_EQ(superfx_job_log(j, 1), 1);
  EXPECT_EQ(j[0].start_master, 4002u);
  EXPECT_EQ(j[0].pc24, 0x008100u);
  // NOP, INC and STOP each cost one 6-clock ROM fetch; the idle steps that
  // follow do not move the stop clock.
  EXPECT_EQ(j[0].stop_master, 4002u + 18u);
  superfx_sync(g, 9000);
  start(0x00, 0x8100);
  SuperFxJob two[2];
  ASSERT_EQ(superfx_job_log(two, 2), 2);
  EXPECT_EQ(two[0].stop_master, 4020u) << "oldest first";
  EXPECT_EQ(two[1].start_master, 9000u);
  EXPECT_EQ(two[1].stop_master, 0u) << "still running";
}

// The job log follows a state load: jobs of the run that was left go, and
// the job the loaded state runs is the open entry whose stop is stamped when
// it stops, also in a record that never saw it start.
TEST_F(GsuTest, JobLogFollowsAStateLoad) {
  // R12 = 200 turns of a one-instruction loop, then STOP.
  put(0x200, iwt(12, 200) + iwt(13, 0x8206) + loop() + nop() + stop());
  put(0x300, stop());
  superfx_sync(g, 10000);
  start(0x00, 0x8200);
  // One LOOP and NOP turn is two ROM fetches, 12 clocks, so 200 turns need about 2400 and 500
  // clocks leave the job well inside the loop.
  superfx_sync(g, 10500);
  ASSERT_TRUE(superfx_is_running(g));
  std::vector<u8> image(1 << 16);
  SaveLoadMem out;
  state_stream_mem_init(&out, image.data(), image.size(), 0, true);
  superfx_saveload(g, &out.head);
  superfx_saveload_jobs(g, &out.head);
  // Both the saved and the loaded run use the same slice clocks from 11500 on, so their stop
  // clocks can be compared. The upper limit ends the wait if a job never stops.
  auto finish = [](SuperFx* gsu) {
    for (u64 c = 11500; superfx_is_running(gsu) && c < 2000000; c += 1000) superfx_sync(gsu, c);
    return !superfx_is_running(gsu);
  };
  ASSERT_TRUE(finish(g));
  SuperFxJob want[1];
  ASSERT_EQ(superfx_job_log(want, 1), 1);
  ASSERT_NE(want[0].stop_master, 0u);
  start(0x00, 0x8300);  // a job of the run that is left
  superfx_sync(g, 900000);

  auto load = [&](SuperFx* into) {
    SaveLoadMem in;
    state_stream_mem_init(&in, image.data(), out.position, 0, false);
    superfx_saveload(into, &in.head);
    superfx_saveload_jobs(into, &in.head);
    // Loading must consume exactly what saving wrote, or whatever follows the block in a larger
    // state would be read from the wrong place.
    EXPECT_EQ(in.position, out.position);
  };
  for (bool fresh : {false, true}) {
    SCOPED_TRACE(fresh ? "a fresh record" : "the same record");
    std::vector<u8> ram2(ram.size());
    // The image carries no cartridge RAM. This job works in registers alone, so zeroed RAM of its
    // own is enough for the fresh record.
    SuperFx* into = fresh ? superfx_create(rom.data(), (u32)rom.size(), ram2.data(), (u32)ram2.size()) : g;
    load(into);
    SuperFxJob j[2];
    ASSERT_GE(superfx_job_log(j, 2), 1);
    // Entries come oldest first, so the open job is the last one, and an earlier job may stand
    // before it.
    const SuperFxJob& last = j[superfx_job_log(j, 2) - 1];
    EXPECT_EQ(last.start_master, want[0].start_master);
    EXPECT_EQ(last.pc24, 0x008200u);
    EXPECT_EQ(last.stop_master, 0u) << "running again";
    ASSERT_TRUE(finish(into));
    superfx_job_log(j, 1);
    EXPECT_EQ(j[0].start_master, want[0].start_master);
    EXPECT_EQ(j[0].stop_master, want[0].stop_master);
    if (fresh) superfx_destroy(into);
  }
}

// Filled through the hook's user pointer. Each call adds one entry to both vectors, so equal
// indexes belong to the same call. A negative redirect means none, since 0 is an address a hook
// may ask for.
struct HookLog {
  std::vector<u32> pcs;
  std::vector<u16> r1;
  int redirect = -1;
};

void record_hook(SuperFx* g, u32 pc, void* user) {
  HookLog* log = static_cast<HookLog*>(user);
  log->pcs.push_back(pc);
  log->r1.push_back(superfx_reg(g, 1));
  if (log->redirect >= 0) superfx_hook_redirect(g, (u16)log->redirect);
}

TEST_F(GsuTest, HooksFireBeforeTheInstructionAndCanRedirect) {
  HookLog log;
  put(0x100, inc(1) + inc(1) + stop());
  put(0x200, inc(2) + stop());
  ASSERT_EQ(superfx_set_pc_hook(g, 0x008100, record_hook, &log), 1);
  ASSERT_EQ(superfx_set_pc_hook(g, 0xFF008101, record_hook, &log), 1) << "PC cut to 24 bits";
  start(0x00, 0x8100);
  ASSERT_TRUE(run());
  ASSERT_EQ(log.pcs.size(), 2u);
  EXPECT_EQ(log.pcs[0], 0x008100u);
  EXPECT_EQ(log.r1[0], 0) << "before the job's first instruction";
  EXPECT_EQ(log.r1[1], 1);

  // Removing one hook leaves the other; a redirect skips the instruction.
  ASSERT_EQ(superfx_set_pc_hook(g, 0x008101, nullptr, nullptr), 1);
  EXPECT_EQ(g->hookCount, 1);
  // The log is reset in place because the hook still registered at $8100 holds its address.
  log = HookLog{};
  log.redirect = 0x8200;
  set(1, 0);
  // The hook at $8100 sends the job to $8200 before the INC R1 there runs, so R1 stays 0 and only
  // the INC R2 counts.
  start(0x00, 0x8100);
  ASSERT_TRUE(run());
  EXPECT_EQ(r(1), 0);
  EXPECT_EQ(r(2), 1);
  superfx_clear_pc_hooks(g);
  EXPECT_EQ(g->hookCount, 0);

  // Many hooks grow the array.
  for (u32 i = 0; i < 20; i++) ASSERT_EQ(superfx_set_pc_hook(g, 0x010000 + i, record_hook, &log), 1);
  EXPECT_EQ(g->hookCount, 20);
  EXPECT_GE(g->hookCapacity, 20);
}

// The stream callbacks receive a pointer to head and cast it back to MemStream, so head must stay
// the first member.
struct MemStream {
  SaveLoadInfo head;
  std::vector<u8> data;
  size_t pos = 0;
};

void save_func(SaveLoadInfo* s, void* p, size_t n) {
  MemStream* m = reinterpret_cast<MemStream*>(s);
  const u8* b = static_cast<const u8*>(p);
  m->data.insert(m->data.end(), b, b + n);
}
void load_func(SaveLoadInfo* s, void* p, size_t n) {
  MemStream* m = reinterpret_cast<MemStream*>(s);
  memcpy(p, &m->data[m->pos], n);
  m->pos += n;
}
// Copies nothing and returns false, so a load that tries to look ahead in this stream gets no
// data.
bool peek_func(SaveLoadInfo*, size_t, void*, size_t) { return false; }

TEST_F(GsuTest, SaveStateBlock) {
  HookLog log;
  put(0, iwt(1, 0x1234) + inc(2) + inc(2) + inc(2) + stop());
  start(0x00, 0x8000);
  // The three steps run the pipelined NOP, the IWT and the first INC R2. The second INC waits in
  // the pipeline, so the two left bring R2 to 3 after the load.
  for (int i = 0; i < 3; i++) gsu_run_one(g);
  MemStream saved{{save_func, nullptr}, {}};
  superfx_saveload(g, &saved.head);
  // The size and the byte offsets below pin the block's layout. Adding, widening or moving a field
  // changes what existing states mean, and these checks then fail. R1 at byte 4 and SFR at byte 64
  // fit 16 registers of 4 bytes each.
  ASSERT_EQ(saved.data.size(), 696u);
  EXPECT_EQ(saved.data[4], 0x34) << "R1 value";
  EXPECT_EQ(saved.data[5], 0x12);
  EXPECT_EQ(saved.data[64] & kSfrGo, kSfrGo) << "SFR";
  EXPECT_EQ(saved.data[77], 4) << "VCR";
  EXPECT_EQ(saved.data[80], g->s.pipeline);
  u32 pcAtSave = g->currentPc;

  // The reset clears the running job, so the values checked after the load come from the block and
  // not from the record's earlier run.
  superfx_reset(g);
  ASSERT_EQ(superfx_set_pc_hook(g, pcAtSave, record_hook, &log), 1);
  MemStream load{{load_func, peek_func}, saved.data};
  // Only the low four bits can name one of the 16 registers, so $F3 must load as $F3 & $0F = 3.
  load.data[84] = 0xF3;  // source register out of range
  superfx_saveload(g, &load.head);
  EXPECT_EQ(g->s.sreg, 3) << "masked";
  EXPECT_EQ(g->currentPc, pcAtSave) << "the pipelined instruction's address";
  ASSERT_TRUE(run());
  ASSERT_EQ(log.pcs.size(), 1u);
  EXPECT_EQ(r(2), 3);
}

}  // namespace
