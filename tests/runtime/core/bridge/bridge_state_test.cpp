// Bridge state that outlives a run: the rollback block, the rings and the
// scheduler accessors.
#include <gtest/gtest.h>

#include <cstring>

#include "base/program_tables.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/bridge/interp_bridge.h"

namespace {

// Stores the least significant byte first whatever the host's byte order: 0xC01234 becomes 34 12
// C0 00. The layout test can then compare blocks byte for byte.
void put_u32(u8* p, u32 v) {
  for (int i = 0; i < 4; i++) p[i] = (u8)(v >> (8 * i));
}
void put_u64(u8* p, u64 v) {
  for (int i = 0; i < 8; i++) p[i] = (u8)(v >> (8 * i));
}

// A block laid out by hand from the documented offsets.
void golden_block(u8* b, u32 resume_pc) {
  // The bytes not written below, 4 to 7, the last two of each dynamic entry and 594 to 599, stay
  // zero. The whole-block comparison in the layout test depends on that, because a save writes
  // reserved bytes as zero.
  memset(b, 0, kInterpBridgeRollbackSize);
  memcpy(b, "SRBI", 4);
  // Each 64-bit field repeats a digit of its own, so two swapped offsets show up as a wrong value.
  put_u64(b + 8, 0x1111111111111111ull);   // pending APU master clocks
  put_u64(b + 16, 0x2222222222222222ull);  // write epoch
  put_u64(b + 24, 0x3333333333333333ull);  // continuous-read epoch
  put_u64(b + 32, 0x4444444444444444ull);  // dynamic-progress epoch
  put_u64(b + 40, 0x5555555555555555ull);  // bus master
  put_u32(b + 48, 0x66666666u);            // bus cycles
  put_u32(b + 52, 0);                      // bus timing active
  put_u32(b + 56, resume_pc);
  put_u32(b + 60, 1);                      // WAI yield
  put_u64(b + 64, 0x7777777777777777ull);  // master deadline
  // 64 entries of 8 bytes fill offsets 72 to 583, which puts the next field at 584. The valid flag
  // in byte 5 is set for odd entries only, so both states are carried through a load and save.
  for (int i = 0; i < 64; i++) {
    u8* e = b + 72 + 8 * i;
    put_u32(e, 0x7E0000u + (u32)i);
    e[4] = (u8)(0xA0 + i);
    e[5] = (u8)(i & 1);
  }
  put_u64(b + 584, 0x8888888888888888ull);  // where the last instruction looked at the interrupt lines
  b[592] = 1;                               // ... kept
  b[593] = 1;                               // IRQ masked there
}

}  // namespace

TEST(BridgeState, RollbackBlockHasTheDocumentedLayout) {
  EXPECT_EQ(interp_bridge_rb_state_size(), 600u);
  u8 golden[kInterpBridgeRollbackSize];
  golden_block(golden, 0xC01234);
  interp_bridge_rb_state_load(golden);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC01234u);
  // The accessors tie each offset to the state it feeds. The save and compare below could not do
  // that alone, since a load and a save that swapped the same two fields would still agree.
  EXPECT_EQ(interp_bridge_apu_pending_master(), 0x1111111111111111ull);
  EXPECT_EQ(g_interp_bridge_write_epoch, 0x2222222222222222ull);
  EXPECT_EQ(interp_bridge_continuous_read_epoch(), 0x3333333333333333ull);
  EXPECT_EQ(interp_bridge_dynamic_progress_epoch(), 0x4444444444444444ull);
  EXPECT_EQ(interp_bridge_interrupt_sample().clock, 0x8888888888888888ull);
  EXPECT_EQ(interp_bridge_interrupt_sample().irq_masked, 1);

  u8 saved[kInterpBridgeRollbackSize];
  // The filler makes any byte the save leaves unwritten differ from the golden block.
  memset(saved, 0xCC, sizeof(saved));
  interp_bridge_rb_state_save(saved);
  EXPECT_EQ(memcmp(saved, golden, sizeof(saved)), 0);

  // Reserved bytes are ignored on load and written as zero.
  golden[4] = 0xEE;
  // Byte 6 of the first dynamic entry, just past its valid flag.
  golden[72 + 6] = 0xEE;
  interp_bridge_rb_state_load(golden);
  interp_bridge_rb_state_save(saved);
  EXPECT_EQ(saved[4], 0);
  EXPECT_EQ(saved[72 + 6], 0);

  // A block written before the look was kept makes the CPU count as looking now.
  golden[592] = 0;
  // Bytes 584 to 591 and 593 still hold the old sample, but a zero at 592 makes the load ignore
  // them: the clock becomes all ones and the mask follows the CPU.
  interp_bridge_rb_state_load(golden);
  EXPECT_EQ(interp_bridge_interrupt_sample().clock, ~0ull);
  EXPECT_EQ(interp_bridge_interrupt_sample().irq_masked, kInterruptMaskAsCpu);

  // Bridge state belongs to the process, not to the test. Without these calls the block's pending
  // clocks and deadline would still be set when the next test starts.
  interp_bridge_reset_dynamic_cache();
  interp_bridge_set_apu_pending_master(0);
  interp_bridge_lle_took_wai();
  interp_bridge_set_master_deadline(0);
}

TEST(BridgeState, RollbackLoadNotesOnlyAChangedResumePoint) {
  u8 block[kInterpBridgeRollbackSize];
  interp_bridge_set_lle_resume_pc(0x008123);
  interp_bridge_rb_state_save(block);
  // Rows are numbered from zero over the whole process, so the total is also the index of the next
  // row to be noted. The lookup below uses it that way.
  u64 rows = interp_bridge_resume_total();
  // The block was saved from the live state, so its resume point is already 0x008123 and no row is
  // added.
  interp_bridge_rb_state_load(block);
  EXPECT_EQ(interp_bridge_resume_total(), rows);

  golden_block(block, 0x00ABCD);
  interp_bridge_rb_state_load(block);
  ASSERT_EQ(interp_bridge_resume_total(), rows + 1);
  InterpResumeRow row{};
  ASSERT_TRUE(interp_bridge_resume_get(rows, &row));
  EXPECT_EQ(row.site, kResumeRollback);
  EXPECT_EQ(row.kind, kResumeKindRestore);
  EXPECT_EQ(row.from, 0x008123u);
  EXPECT_EQ(row.to, 0x00ABCDu);

  // A wrong magic leaves everything as it was.
  block[0] = 'X';
  // The resume point is changed along with the magic; a load that skipped the magic check would
  // show up as 0x00FFFF.
  put_u32(block + 56, 0x00FFFF);
  interp_bridge_rb_state_load(block);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x00ABCDu);
  interp_bridge_rb_state_load(nullptr);
  interp_bridge_rb_state_save(nullptr);

  interp_bridge_reset_dynamic_cache();
  interp_bridge_set_apu_pending_master(0);
  interp_bridge_lle_took_wai();
  interp_bridge_set_master_deadline(0);
}

TEST(BridgeState, DamagedRollbackBlockLoadsWithFieldsInRange) {
  u8 block[kInterpBridgeRollbackSize];
  golden_block(block, 0x00ABCD);
  put_u32(block + 56, 0xFFFFFFFFu);  // resume point beyond 24 bits
  // Entry 3 starts at 72 + 24 = 96, so this writes bytes 96 to 99, and its valid flag is byte 101.
  put_u32(block + 72 + 8 * 3, 0xFF7E0003u);  // dynamic entry address beyond 24 bits
  block[72 + 8 * 3 + 5] = 0xFF;              // and a valid flag that is not 0/1
  interp_bridge_rb_state_load(block);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xFFFFFFu);
  u8 again[kInterpBridgeRollbackSize];
  // Saving again exposes the dynamic entries as the load kept them, after any out-of-range bits
  // were dropped.
  interp_bridge_rb_state_save(again);
  InterpBridgeRollbackState st;
  // The struct has the block's layout. Copying into it avoids reading a byte array through a type
  // with stricter alignment.
  memcpy(&st, again, sizeof st);
  EXPECT_EQ(st.resume_pc24, 0xFFFFFFu);
  for (const InterpBridgeDynamicValue& v : st.dynamic_values) {
    EXPECT_LE(v.valid, 1);
    EXPECT_LE(v.address, 0xFFFFFFu);
  }
  interp_bridge_reset_dynamic_cache();
  interp_bridge_set_apu_pending_master(0);
  interp_bridge_lle_took_wai();
  interp_bridge_set_master_deadline(0);
}

TEST(BridgeState, ResumeRingKeepsTheLast1024Rows) {
  u64 base = interp_bridge_resume_total();
  // Each value differs from the one before, so each call adds a row. After 1030 calls a ring of
  // 1024 has lost i = 0 to 5 and holds 6 to 1029.
  for (u32 i = 0; i < 1030; i++) interp_bridge_set_lle_resume_pc(0x010000 + i);
  u64 total = interp_bridge_resume_total();
  EXPECT_EQ(total, base + 1030);
  InterpResumeRow row{};
  // Index total - 1025 is the row for i = 5, already overwritten. Index total - 1024 is the oldest
  // one kept, i = 6, which came from i = 5.
  EXPECT_EQ(interp_bridge_resume_get(total - 1025, &row), 0);
  ASSERT_EQ(interp_bridge_resume_get(total - 1024, &row), 1);
  EXPECT_EQ(row.to, 0x010000u + 6);
  EXPECT_EQ(row.from, 0x010000u + 5);
  EXPECT_EQ(row.site, kResumeExternal);
  // The index equal to the total has not been written yet. A null output gives 0 even for a row
  // that exists.
  EXPECT_EQ(interp_bridge_resume_get(total, &row), 0);
  EXPECT_EQ(interp_bridge_resume_get(total - 1, nullptr), 0);
  EXPECT_EQ(interp_bridge_resume_capacity(), 1024u);
}

TEST(BridgeState, EdgeNotesMergeWithinTheLastEightRows) {
  u64 base = interp_bridge_edge_total();
  // 0x1008100 loses its top bit and becomes 0x008100, so the next note is the same edge and raises
  // the count to 2.
  interp_edge_note(0x008000, 0x1008100, kEdgeBranch, 0xD0, 0x1FF0);  // target masked to 24 bits
  interp_edge_note(0x008000, 0x008100, kEdgeBranch, 0xD0, 0x1FF0);
  EXPECT_EQ(interp_bridge_edge_total(), base + 1);
  InterpEdgeRow row{};
  ASSERT_TRUE(interp_bridge_edge_get(base, &row));
  EXPECT_EQ(row.count, 2u);
  EXPECT_EQ(row.to, 0x008100u);

  interp_edge_note(0x008000, 0x008100, kEdgeJump, 0x4C, 0x1FF0);  // another kind: new row
  // Seven different source addresses give seven rows. With the branch and the jump that makes
  // nine, which pushes the branch row out of the eight that are searched.
  for (u32 i = 0; i < 7; i++) interp_edge_note(0x009000 + i, 0x009100, kEdgeCall, 0x20, 0);
  EXPECT_EQ(interp_bridge_edge_total(), base + 9);
  interp_edge_note(0x008000, 0x008100, kEdgeBranch, 0xD0, 0x1FF0);  // now nine rows back: appended
  EXPECT_EQ(interp_bridge_edge_total(), base + 10);
  interp_edge_note(0x009006, 0x009100, kEdgeCall, 0x20, 0);  // two rows back: merged
  EXPECT_EQ(interp_bridge_edge_total(), base + 10);
}

TEST(BridgeState, NamesAndPolicies) {
  // The names are looked up by plain number, and a number without a name gives "?". Unlike the
  // sites, the edge kinds have no name for 0.
  EXPECT_STREQ(interp_bridge_resume_site_name(0), "irq_pending");
  EXPECT_STREQ(interp_bridge_resume_site_name(15), "rollback");
  EXPECT_STREQ(interp_bridge_resume_site_name(16), "interrupt_return");
  EXPECT_STREQ(interp_bridge_resume_site_name(17), "?");
  EXPECT_STREQ(interp_bridge_resume_kind_name(2), "unwind_consume");
  EXPECT_STREQ(interp_bridge_resume_kind_name(4), "?");
  EXPECT_STREQ(interp_bridge_edge_kind_name(7), "aot_call");
  EXPECT_STREQ(interp_bridge_edge_kind_name(0), "?");
  EXPECT_STREQ(interp_bridge_edge_kind_name(9), "?");

  // The call returns the policy it stored, limited to -1 to 1: -7 becomes -1 and 42 becomes 1.
  EXPECT_EQ(interp_bridge_set_scheduler_aot_policy(-7), -1);
  EXPECT_EQ(interp_bridge_set_scheduler_aot_policy(0), 0);
  EXPECT_EQ(interp_bridge_set_scheduler_aot_policy(42), 1);
  interp_bridge_set_scheduler_aot_policy(-1);
}

TEST(BridgeState, DeadlinePollFiresOnlyInsideABounce) {
  CpuState cpu;
  cpu_state_init(&cpu, nullptr);
  cpu.master = 1000;
  interp_bridge_set_master_deadline(500);
  // The clock, 1000, is well past the deadline of 500, yet the poll answers 0 because no bounce is
  // running.
  EXPECT_EQ(interp_bridge_lle_master_deadline_reached(&cpu), 0);
  EXPECT_EQ(interp_bridge_lle_master_deadline_reached(nullptr), 0);
  EXPECT_EQ(interp_bridge_has_direct_paired_bounce(), 0);
  EXPECT_EQ(interp_bridge_return_targets_owner(0x1FF0, 0x1FF0), 0);
  interp_bridge_set_master_deadline(0);
}

TEST(BridgeState, YieldUnwindArmsAndReturnsTheUnwindStatus) {
  CpuState cpu;
  cpu_state_init(&cpu, nullptr);
  cpu.S = 0x1F80;
  u64 rows = interp_bridge_resume_total();
  // The target keeps its low 24 bits, so 0xFF123456 is noted as 0x123456, together with the stack
  // pointer at that moment.
  EXPECT_EQ(interp_bridge_lle_yield_unwind(&cpu, 0xFF123456), kRecompStatusYieldUnwind);
  EXPECT_TRUE(interp_bridge_unwind_active());
  InterpResumeRow row{};
  ASSERT_TRUE(interp_bridge_resume_get(rows, &row));
  EXPECT_EQ(row.site, kResumeYieldPrimitive);
  EXPECT_EQ(row.kind, kResumeKindUnwindArm);
  EXPECT_EQ(row.to, 0x123456u);
  EXPECT_EQ(row.s, 0x1F80);
  // Drops the armed unwind, which would otherwise still be active in the tests that follow.
  interp_bridge_abandon_runs();
  EXPECT_FALSE(interp_bridge_unwind_active());
}
