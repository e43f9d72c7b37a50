// Dispatch of guest addresses into hand-written compiled routines: table
// search, mirror retry, variants, the WRAM-code guard and the module registry.
#include "base/hash.h"
#include "tests/runtime/core/bridge/bridge_fixture.h"

namespace {

// The fake routines record here what they saw on entry. Their numbers start at 1, so a test that
// clears g_ran first can read 0 as "no compiled routine ran".
int g_ran = 0;  // which fake routine ran last
u8 g_ran_pb = 0;
u8 g_ran_hrv = 0;
u16 g_ran_s = 0;

// Each N is a separate function, so the status tells which table row was used. 100 + N also cannot
// be confused with the 0 that dispatch returns when nothing compiled ran.
template <int N>
u32 fake(CpuState* cpu) {
  g_ran = N;
  g_ran_pb = cpu->PB;
  g_ran_hrv = cpu->host_return_valid;
  g_ran_s = cpu->S;
  return 100 + N;
}

// The hash of zero bytes is the basis itself, which is why the empty guard row carries this value.
constexpr u32 kFnvBasis = 0x811C9DC5u;

// 32-bit FNV-1a: xor the byte in, then multiply, wrapping at 32 bits. It has to agree with the
// hash the guard check takes of live WRAM, or the routine at $7E2000 would be refused.
u32 fnv1a(const u8* p, u32 len) {
  u32 h = kFnvBasis;
  for (u32 i = 0; i < len; i++) h = (h ^ p[i]) * 16777619u;
  return h;
}

// Rows sorted by pc24.
const DispatchEntry kRows[] = {
    {0x008000, {fake<1>, fake<1>, fake<1>, fake<1>}, 0},
    {0x009000, {nullptr, nullptr, nullptr, fake<2>}, 1},  // only 8-bit A and X compiled
    {0x00C000, {fake<3>, fake<3>, fake<3>, fake<3>}, 5},
    {0x7E2000, {fake<4>, fake<4>, fake<4>, fake<4>}, 0},  // guarded by hash
    {0x7E3000, {fake<5>, fake<5>, fake<5>, fake<5>}, 0},  // no guard row
    {0x7E4000, {fake<6>, fake<6>, fake<6>, fake<6>}, 0},  // empty guard
    {0x7E5000, {fake<7>, fake<7>, fake<7>, fake<7>}, 0},  // no guard row (warning counts)
};
// Not const, because the first row's hash is computed in SetUp from the bytes placed in WRAM.
RamRoutineGuard g_guards[2] = {
    {0x7E2000, 4, 0},  // fnv filled in by the fixture
    {0x7E4000, 0, kFnvBasis},
};

struct DispatchTest : BridgeTest {
  void SetUp() override {
    BridgeTest::SetUp();
    // A skip in the base set-up only returns from that function, so it has to be checked here
    // before the rest of the set-up runs.
    if (IsSkipped()) return;
    static const u8 kBody[4] = {0x60, 0xEA, 0xEA, 0xEA};  // RTS, NOPs
    // g_ram starts at $7E0000, so index 0x2000 is the guarded routine. The same body at 0x3000 has
    // no guard row, which shows that a missing guard is refused whatever the bytes are.
    memcpy(&g_ram[0x2000], kBody, 4);
    memcpy(&g_ram[0x3000], kBody, 4);
    g_guards[0].fnv = fnv1a(kBody, 4);
    cpu_select_program(kRows, sizeof(kRows) / sizeof(kRows[0]), g_guards, 2);
    g_ran = 0;
  }
  void TearDown() override {
    cpu_select_program(nullptr, 0, nullptr, 0);
    BridgeTest::TearDown();
  }
};

}  // namespace

TEST_F(DispatchTest, JumpDispatchFindsRowsAndMirrors) {
  struct Case {
    u32 pc;
    int ran;  // 0: nothing compiled ran
    u8 pb;
  } cases[] = {
      {0x008000, 1, 0x00},
      {0x00C000, 3, 0x00},
      {0x808000, 1, 0x80},  // same ROM byte in the other half of the map: the $00 row, PB = $80
      {0x80C000, 3, 0x80},
      {0x7E4000, 6, 0x7E},  // a zero-length guard always matches
      {0x7E2000, 4, 0x7E},  // live bytes match the guard
      {0x00C001, 0, 0x00},
      {0x408000, 0, 0x40},  // bank bit 6 set: no mirror retry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.pc);
    g_ran = 0;
    // The stack pointer and frame size start at values that differ from the expected results, so a
    // dispatch that left them alone would fail.
    g_cpu.S = 0x1FF0;
    g_cpu.host_return_valid = 3;
    u32 status = cpu_dispatch_pc(&g_cpu, c.pc, 0x1F00);
    EXPECT_EQ(g_ran, c.ran);
    EXPECT_EQ(g_cpu.PB, c.pb);
    if (c.ran) {
      EXPECT_EQ(status, 100u + c.ran);
      EXPECT_EQ(g_ran_pb, c.pb);
      // A jump pushes no return frame, so the marker of 3 set above must be cleared before the
      // routine starts.
      EXPECT_EQ(g_ran_hrv, 0);
    } else {
      EXPECT_EQ(status, 0u);
      EXPECT_EQ(g_cpu.S, 0x1F00);  // nothing ran: the given stack pointer is restored
    }
  }
}

TEST_F(DispatchTest, MirrorRetryWithoutMachineIsUnconditional) {
  Snes* saved = g_snes;
  g_snes = nullptr;
  // $80C000 has no row of its own. With no machine to compare ROM mappings, the retry at $00C000
  // is accepted as it is.
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x80C000), 1);
  // The last column of a row is its inline argument byte count, 5 for $00C000. An address without
  // a row gives 0.
  EXPECT_EQ(cpu_dispatch_inline_arg_bytes(0x80C000), 5u);
  g_snes = saved;
  EXPECT_EQ(cpu_dispatch_inline_arg_bytes(0x00C000), 5u);
  EXPECT_EQ(cpu_dispatch_inline_arg_bytes(0x00C002), 0u);
}

TEST_F(DispatchTest, VariantFollowsRegisterWidths) {
  // Both widths at 8 bits pick slot 3, the one this row fills. Clearing m picks an empty slot, so
  // the same address then counts as having no entry.
  g_cpu.m = 1;
  g_cpu.x = 1;
  EXPECT_EQ(cpu_dispatch_pc_paired(&g_cpu, 0x009000, 3), 102u);
  // Unlike the plain jump, the paired dispatch hands the caller's frame size on to the routine.
  EXPECT_EQ(g_ran_hrv, 3);
  g_ran = 0;
  g_cpu.m = 0;
  EXPECT_EQ(cpu_dispatch_pc_paired(&g_cpu, 0x009000, 3), 0u);
  EXPECT_EQ(g_ran, 0);
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x009000), 0);
  EXPECT_EQ(cpu_dispatch_inline_arg_bytes(0x009000), 1u);  // no variant check
}

TEST_F(DispatchTest, EntryReasons) {
  g_ram[0x2003] = 0xEA;
  struct Case {
    u32 pc, variant;
    const char* reason;
  } cases[] = {
      {0x00C001, 3, "missing_entry"},
      {0x009000, 0, "missing_exact_variant"},
      {0x009000, 7, "compiled_entry_available_check_policy"},  // variant taken & 3
      {0x808000, 0, "compiled_entry_available_check_policy"},
      {0x7E3000, 0, "ram_guard_missing"},
      {0x7E2000, 0, "compiled_entry_available_check_policy"},
  };
  for (const Case& c : cases) EXPECT_STREQ(cpu_dispatch_entry_reason(c.pc, c.variant), c.reason) << std::hex << c.pc;
  // This is the last of the four guarded bytes. The RTS in the first byte is untouched, but the
  // hash covers the full length and no longer matches.
  g_ram[0x2003] = 0x00;
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x7E2000, 0), "ram_guard_mismatch");
}

TEST_F(DispatchTest, StaleWramCodeFallsBackToTheInterpreter) {
  g_ram[0x2002] = 0xCB;  // the routine was rewritten after compilation
  // A jump whose return address is already popped: the interpreter runs the
  // RTS at $7E:2000 and returns to the caller of the caller.
  g_cpu.S = 0x1FF0;
  // RTS pulls the low byte, then the high byte, and adds one: $9000 on the stack continues at
  // $9001 and moves S from 0x1FF0 to 0x1FF2.
  g_ram[0x1FF1] = 0x00;
  g_ram[0x1FF2] = 0x90;
  u64 found0 = 0, found1 = 0, nf0 = 0, nf1 = 0;
  // The totals run on from earlier tests, so only the differences are compared. A routine refused
  // by its guard counts as not found.
  cpu_dispatch_found_totals(&found0, &nf0);
  testing::internal::CaptureStderr();
  u32 status = cpu_dispatch_pc(&g_cpu, 0x7E2000, 0x1FF0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(g_ran, 0);
  EXPECT_EQ(g_cpu.S, 0x1FF2);  // the interpreted RTS ran
  EXPECT_NE(err.find("[ram-guard] $7E2000 live WRAM bytes no longer match"), std::string::npos) << err;
  cpu_dispatch_found_totals(&found1, &nf1);
  EXPECT_EQ(found1, found0);
  EXPECT_EQ(nf1, nf0 + 1);
}

TEST_F(DispatchTest, GuardWarningsArePrintedAtPowersOfTwo) {
  int printed[9] = {};
  // Capturing around each call shows which refusal printed: the 1st, 2nd, 4th and 8th do, the 3rd
  // and the 5th to 7th do not. The count is kept per address, so another test asking about $7E5000
  // first would shift these numbers.
  for (int n = 1; n <= 8; n++) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x7E5000), 0);
    printed[n] = testing::internal::GetCapturedStderr().find("[ram-guard] $7E5000 has an AOT body but no guard") !=
                 std::string::npos;
  }
  EXPECT_EQ(printed[1] + printed[2] + printed[4] + printed[8], 4);
  EXPECT_EQ(printed[3] + printed[5] + printed[6] + printed[7], 0);

  // Once all 32 slots are taken, a new address counts in slot 0.
  u32 used = 0;
  // Slots stay taken from one test to the next, so the number still free is worked out rather than
  // assumed.
  const RamGuardWarning* slots = cpu_dispatch_guard_warnings(&used);
  testing::internal::CaptureStderr();
  static DispatchEntry extra[40];
  u32 n = 0;
  // None of these addresses has a guard row, so each query is refused and takes a slot. Forty rows
  // are enough to fill all 32 slots and leave a new address over: with 3 used, 29 fill the table
  // and 0x7F01D0 is the extra one.
  for (u32 i = 0; i < 40; i++) extra[n++] = {0x7F0000 + i * 16, {fake<8>, fake<8>, fake<8>, fake<8>}, 0};
  cpu_select_program(extra, n, g_guards, 2);
  u32 fill = kRamGuardWarnSlots - used;
  for (u32 i = 0; i < fill; i++) cpu_dispatch_has_entry(&g_cpu, 0x7F0000 + i * 16);
  u64 slot0 = slots[0].count;
  cpu_dispatch_has_entry(&g_cpu, 0x7F0000 + fill * 16);
  testing::internal::GetCapturedStderr();
  cpu_dispatch_guard_warnings(&used);
  EXPECT_EQ(used, (u32)kRamGuardWarnSlots);
  EXPECT_EQ(slots[0].count, slot0 + 1);
}

TEST_F(DispatchTest, NearCallPushesReturnAddressAndMarksFrame) {
  g_cpu.S = 0x1FF0;
  // The call pushes the address of its own last byte, 0xA123 + 2 = 0xA125, since RTS adds one. Two
  // bytes take S from 0x1FF0 to 0x1FEE, and the frame is marked with size 2.
  EXPECT_EQ(cpu_dispatch_call_pc(&g_cpu, 0x00C000, 0x00A123), 103u);
  EXPECT_EQ(g_ran_s, 0x1FEE);
  EXPECT_EQ(g_ran_hrv, 2);
  EXPECT_EQ(g_ram[0x1FF0], 0xA1);  // site + 2, high byte first
  EXPECT_EQ(g_ram[0x1FEF], 0x25);

  int out = 0;
  g_cpu.S = 0x1FF0;
  // Here the return address counts as already on the stack, so S reaches the routine unchanged and
  // the frame size is the one passed in.
  EXPECT_EQ(cpu_dispatch_call_pc_pushed(&g_cpu, 0x008000, 0x00A123, 3, &out), 101u);
  EXPECT_EQ(g_ran_hrv, 3);
  EXPECT_EQ(g_ran_s, 0x1FF0);
}

TEST_F(DispatchTest, ProgramSelection) {
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x008000), 1);
  cpu_select_interpreted_program();
  for (u32 pc : {0x008000u, 0x00C000u, 0x7E4000u, 0x000000u}) EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, pc), 0);
  snes_program_module_select(module());
  EXPECT_EQ(snes_program_module_active(), module());
  // This address comes from the module's own tables, which shows that selecting the module
  // replaced the fixture's rows.
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, addr(kRtBounced)), 1);
  snes_program_module_select(nullptr);  // back to the built-in tables (empty in this build)
  EXPECT_EQ(snes_program_module_active(), nullptr);
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, addr(kRtBounced)), 0);
  // Deselecting the module does not bring back the rows that SetUp selected.
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x008000), 0);
}

TEST_F(DispatchTest, RomMappingCheck) {
  // The arguments are a guest address, the ROM offset expected there and a length. Each bank maps
  // 32 KB from $8000, so $018000 is offset 0x8000, and $808002 mirrors $008002 at offset 2.
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x008000, 0, 4), 1);
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x808002, 2, 2), 1);
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x018000, 0x8000, 1), 1);
  // Lengths of 5 and 0 are refused although the address and offset agree. The cases after them
  // fail on a wrong offset, an offset at the end of the ROM, and a WRAM address.
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x008000, 0, 5), 0);
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x008000, 0, 0), 0);
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x008000, 1, 1), 0);
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x008000, (u32)rom.size(), 1), 0);
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x7E0000, 0, 1), 0);
}

TEST_F(DispatchTest, ModuleRegistry) {
  static SnesProgramModule no_id{};
  static SnesProgramModule empty_id{};
  empty_id.id = "";
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_program_module_register(nullptr), 0);
  EXPECT_EQ(snes_program_module_register(&no_id), 0);
  EXPECT_EQ(snes_program_module_register(&empty_id), 0);
  // Shares its id with the module the fixture registered. The earlier one stays, as the find below
  // confirms.
  static SnesProgramModule twin{};
  twin.id = "bridge-test-program";
  EXPECT_EQ(snes_program_module_register(&twin), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[program-module] refusing a module with no id"), std::string::npos);
  EXPECT_NE(err.find("duplicate module id 'bridge-test-program'"), std::string::npos);
  EXPECT_EQ(snes_program_module_find("bridge-test-program"), module());
  EXPECT_EQ(snes_program_module_find(nullptr), nullptr);

  // The registry keeps pointers to the descriptors and holds on to them after the test, so the
  // descriptors and their id strings must be static.
  static SnesProgramModule filler[16];
  static char ids[16][16];
  // The loop runs until the registry is full, so it works however many modules were registered
  // before.
  for (int i = 0; snes_program_module_count() < kProgramModuleMax; i++) {
    snprintf(ids[i], sizeof(ids[i]), "filler-%d", i);
    filler[i].id = ids[i];
    ASSERT_EQ(snes_program_module_register(&filler[i]), 1);
  }
  static SnesProgramModule seventeenth{};
  seventeenth.id = "one-too-many";
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_program_module_register(&seventeenth), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("registry full (16); module 'one-too-many' dropped"),
            std::string::npos);
  // The machine's builder registered the interpreted program first.
  EXPECT_EQ(snes_program_module_at(0), rtl_interpreted_program());
  EXPECT_EQ(snes_program_module_at(1), module());
  EXPECT_EQ(snes_program_module_at(16), nullptr);
  EXPECT_EQ(snes_program_module_find("one-too-many"), nullptr);
}

TEST(ProgramModule, RomMatchesBySizeAndDigest) {
  const u8 data[5] = {1, 2, 3, 4, 5};
  // rom_size starts at 0, which leaves the size unchecked, so the first match rests on the digest
  // alone.
  SnesProgramModule m{};
  m.id = "digest";
  sha256_compute(data, sizeof(data), m.rom_sha256);
  EXPECT_EQ(snes_program_module_rom_matches(&m, data, sizeof(data)), 1);
  m.rom_size = 5;
  EXPECT_EQ(snes_program_module_rom_matches(&m, data, sizeof(data)), 1);
  // The digest still matches, so the wrong size alone causes the refusal.
  m.rom_size = 6;
  EXPECT_EQ(snes_program_module_rom_matches(&m, data, sizeof(data)), 0);
  // With the size check off again, the digest has to refuse the shortened data.
  m.rom_size = 0;
  EXPECT_EQ(snes_program_module_rom_matches(&m, data, 4), 0);
  EXPECT_EQ(snes_program_module_rom_matches(&m, nullptr, 5), 0);
  EXPECT_EQ(snes_program_module_rom_matches(&m, data, 0), 0);
  EXPECT_EQ(snes_program_module_rom_matches(nullptr, data, 5), 0);
}
