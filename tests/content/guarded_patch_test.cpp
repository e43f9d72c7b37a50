/*
 * Drives guarded patches, records that swap a short run of bytes for a replacement while checking
 * what is in memory, through apply, verify, revert, suspend and resume, and through the registry
 * behind the calls on all patches. The state table is one long sequence: its rows share a memory
 * block, two records and the suspend depth, so a row is meaningful only after those above it. The
 * registry outlives a single test, so the tests that register patches empty it before and after.
 * Results are compared as plain numbers, from 0 for ok to 6 for a full registry, and the name test
 * ties them to words.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "content/guarded_patch.h"

namespace {

// Reverts first, so that patched bytes are put back while the registry can still reach their
// records. The loop can then keep removing index 0: removal moves the last entry into the gap, so
// slot 0 stays filled until the count is 0.
void unregister_all() {
  guarded_patch_revert_all();
  while (guarded_patch_registered_count()) guarded_patch_unregister(guarded_patch_registered_at(0));
}

// Folds a record into one string, so a table row can compare it whole and a failure prints it
// readably. The suspended flag is looked at only when applied is set: a suspended patch still
// counts as applied although its original bytes are back in memory.
std::string state(const GuardedPatch& p) {
  return std::string(p.applied ? (p.suspended ? "suspended" : "in-force") : "not-applied") +
         " applies=" + std::to_string(p.apply_count) + " mismatches=" + std::to_string(p.mismatch_count) +
         " last=" + guarded_patch_status_name(p.last_status);
}

}  // namespace

// Two registered patches over one memory block, driven through every state
// change; each row checks the result, the memory and the record afterwards.
TEST(GuardedPatch, StateTable) {
  unregister_all();
  // Patch a covers bytes 0 and 1, patch b bytes 6 and 7. The four bytes between belong to neither
  // and must read 3, 4, 5, 6 in each row.
  u8 memory[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const u8 expected_a[2] = {1, 2}, replacement_a[2] = {0xA1, 0xA2};
  const u8 expected_b[2] = {7, 8}, replacement_b[2] = {0xB7, 0xB8};
  GuardedPatch a, b;
  ASSERT_EQ(guarded_patch_init(&a, "a", memory, 2, expected_a, replacement_a), 0u);
  // A null name is accepted and replaced by a default, which the next check reads back.
  ASSERT_EQ(guarded_patch_init(&b, nullptr, memory + 6, 2, expected_b, replacement_b), 0u);
  EXPECT_STREQ(b.name, "guarded_patch");
  ASSERT_EQ(guarded_patch_register(&a), 0u);
  ASSERT_EQ(guarded_patch_register(&b), 0u);

  // The operations capture the patches and the memory by reference, so they act on live state when
  // the loop calls them, not when the table is built. The two strings are the expected output of
  // state() for a and b; mismatch counts accumulate over the rows and are not reset by a later
  // success.
  struct Row {
    const char* step;
    std::function<u32()> op;
    u32 result;
    std::vector<u8> memory;
    std::string a, b;
  } rows[] = {
      {"apply a", [&] { return guarded_patch_apply(&a); }, 0, {0xA1, 0xA2, 3, 4, 5, 6, 7, 8},
       "in-force applies=1 mismatches=0 last=ok", "not-applied applies=0 mismatches=0 last=ok"},
      {"apply a again", [&] { return guarded_patch_apply(&a); }, 1, {0xA1, 0xA2, 3, 4, 5, 6, 7, 8},
       "in-force applies=1 mismatches=0 last=already-applied", "not-applied applies=0 mismatches=0 last=ok"},
      {"verify a", [&] { return guarded_patch_verify(&a); }, 0, {0xA1, 0xA2, 3, 4, 5, 6, 7, 8},
       "in-force applies=1 mismatches=0 last=ok", "not-applied applies=0 mismatches=0 last=ok"},
      {"game changes b's bytes", [&] { memory[7] = 9; return 0u; }, 0, {0xA1, 0xA2, 3, 4, 5, 6, 7, 9},
       "in-force applies=1 mismatches=0 last=ok", "not-applied applies=0 mismatches=0 last=ok"},
      {"apply b over other bytes", [&] { return guarded_patch_apply(&b); }, 3, {0xA1, 0xA2, 3, 4, 5, 6, 7, 9},
       "in-force applies=1 mismatches=0 last=ok", "not-applied applies=0 mismatches=1 last=expected-mismatch"},
      {"verify b", [&] { return guarded_patch_verify(&b); }, 3, {0xA1, 0xA2, 3, 4, 5, 6, 7, 9},
       "in-force applies=1 mismatches=0 last=ok", "not-applied applies=0 mismatches=2 last=expected-mismatch"},
      {"game restores b's bytes", [&] { memory[7] = 8; return guarded_patch_apply(&b); }, 0,
       {0xA1, 0xA2, 3, 4, 5, 6, 0xB7, 0xB8}, "in-force applies=1 mismatches=0 last=ok",
       "in-force applies=1 mismatches=2 last=ok"},
      {"suspend", [&] { guarded_patch_suspend_all(); return 0u; }, 0, {1, 2, 3, 4, 5, 6, 7, 8},
       "suspended applies=1 mismatches=0 last=ok", "suspended applies=1 mismatches=2 last=ok"},
      {"suspend nested", [&] { guarded_patch_suspend_all(); return 0u; }, 0, {1, 2, 3, 4, 5, 6, 7, 8},
       "suspended applies=1 mismatches=0 last=ok", "suspended applies=1 mismatches=2 last=ok"},
      {"inner resume keeps them out", [&] { guarded_patch_resume_all(); return 0u; }, 0, {1, 2, 3, 4, 5, 6, 7, 8},
       "suspended applies=1 mismatches=0 last=ok", "suspended applies=1 mismatches=2 last=ok"},
      {"revert a suspended patch", [&] { return guarded_patch_revert(&a); }, 2, {1, 2, 3, 4, 5, 6, 7, 8},
       "suspended applies=1 mismatches=0 last=not-applied", "suspended applies=1 mismatches=2 last=ok"},
      {"game writes under suspended b", [&] { memory[6] = 0; return 0u; }, 0, {1, 2, 3, 4, 5, 6, 0, 8},
       "suspended applies=1 mismatches=0 last=not-applied", "suspended applies=1 mismatches=2 last=ok"},
      {"outer resume: a back, b dropped", [&] { guarded_patch_resume_all(); return 0u; }, 0,
       {0xA1, 0xA2, 3, 4, 5, 6, 0, 8}, "in-force applies=1 mismatches=0 last=ok",
       "not-applied applies=1 mismatches=3 last=expected-mismatch"},
      {"resume at depth 0 does nothing", [&] { guarded_patch_resume_all(); return 0u; }, 0,
       {0xA1, 0xA2, 3, 4, 5, 6, 0, 8}, "in-force applies=1 mismatches=0 last=ok",
       "not-applied applies=1 mismatches=3 last=expected-mismatch"},
      {"game overwrites part of a", [&] { memory[1] = 0x55; return guarded_patch_verify(&a); }, 4,
       {0xA1, 0x55, 3, 4, 5, 6, 0, 8}, "in-force applies=1 mismatches=1 last=patch-mismatch",
       "not-applied applies=1 mismatches=3 last=expected-mismatch"},
      {"revert a still restores", [&] { return guarded_patch_revert(&a); }, 4, {1, 2, 3, 4, 5, 6, 0, 8},
       "not-applied applies=1 mismatches=2 last=patch-mismatch",
       "not-applied applies=1 mismatches=3 last=expected-mismatch"},
      {"revert a not applied", [&] { return guarded_patch_revert(&a); }, 2, {1, 2, 3, 4, 5, 6, 0, 8},
       "not-applied applies=1 mismatches=2 last=not-applied",
       "not-applied applies=1 mismatches=3 last=expected-mismatch"},
      {"suspended patch re-applied", [&] {
         // Applying a patch while it is suspended succeeds with 0, not with 1 for already applied,
         // and puts it in force at once. Both applies count, so the total goes from 1 to 3. No
         // resume follows, so the suspend is still open when the next row starts.
         guarded_patch_apply(&a);
         guarded_patch_suspend_all();
         return guarded_patch_apply(&a);
       },
       0, {0xA1, 0xA2, 3, 4, 5, 6, 0, 8}, "in-force applies=3 mismatches=2 last=ok",
       "not-applied applies=1 mismatches=3 last=expected-mismatch"},
      {"revert all", [&] {
         // Spoils one patched byte, giving 0x11, 0xA2. The revert still writes back 1, 2, but
         // counts a mismatch (2 becomes 3) and leaves patch-mismatch as the last status.
         memory[0] = 0x11;
         guarded_patch_revert_all();
         return 0u;
       },
       0, {1, 2, 3, 4, 5, 6, 0, 8}, "not-applied applies=3 mismatches=3 last=patch-mismatch",
       "not-applied applies=1 mismatches=3 last=expected-mismatch"},
      {"depth is 0 after revert all", [&] {
         // Shows that reverting all patches also closed the suspend left open earlier. Had the
         // depth stayed at 1, this suspend would be a nested one and the memory would still hold
         // 0xA1, 0xA2.
         guarded_patch_apply(&a);
         guarded_patch_suspend_all();
         return 0u;
       },
       0, {1, 2, 3, 4, 5, 6, 0, 8}, "suspended applies=4 mismatches=3 last=ok",
       "not-applied applies=1 mismatches=3 last=expected-mismatch"},
  };
  for (const Row& row : rows) {
    // The operation runs in a statement of its own, before memory and records are read, so the
    // later checks see its effects. EXPECT rather than ASSERT lets the remaining rows run after a
    // failure.
    EXPECT_EQ(row.op(), row.result) << row.step;
    EXPECT_EQ(std::vector<u8>(memory, memory + 8), row.memory) << row.step;
    EXPECT_EQ(state(a), row.a) << row.step;
    EXPECT_EQ(state(b), row.b) << row.step;
  }
  // Patch a is still suspended here, and emptying the registry must not bring its replacement
  // back. Both records are locals that the registry refers to by address, so they have to leave it
  // before the test returns.
  unregister_all();
  EXPECT_EQ(std::vector<u8>(memory, memory + 8), (std::vector<u8>{1, 2, 3, 4, 5, 6, 0, 8}));
}

TEST(GuardedPatch, InvalidRecordsAndLengths) {
  // The buffers are longer than the largest length tried, so even 257 bytes would stay inside
  // them.
  u8 memory[300] = {};
  u8 bytes[300] = {};
  GuardedPatch p;
  EXPECT_EQ(guarded_patch_init(nullptr, "x", memory, 4, bytes, bytes), 5u);
  // These are the lengths just outside the accepted range of 1 to 256; 256 itself is accepted
  // further down.
  for (u64 length : {0ull, 257ull}) {
    EXPECT_EQ(guarded_patch_init(&p, "x", memory, length, bytes, bytes), 5u) << length;
    // A refused init still writes to the record: the target is cleared and the status is set to
    // invalid.
    EXPECT_EQ(p.target, nullptr);
    EXPECT_EQ(p.last_status, 5u);
    // A hand-made record with that length is refused everywhere.
    p.target = memory;
    p.length = length;
    // Starts from a known 0, so that the last check of the loop can tell whether one of the
    // refused calls wrote its 5 into the record.
    p.last_status = 0;
    EXPECT_EQ(guarded_patch_apply(&p), 5u);
    EXPECT_EQ(guarded_patch_revert(&p), 5u);
    EXPECT_EQ(guarded_patch_verify(&p), 5u);
    EXPECT_EQ(guarded_patch_register(&p), 5u);
    EXPECT_EQ(p.last_status, 0u) << "invalid calls store nothing";
  }
  EXPECT_EQ(guarded_patch_init(&p, "x", nullptr, 4, bytes, bytes), 5u);
  EXPECT_EQ(guarded_patch_init(&p, "x", memory, 4, nullptr, bytes), 5u);
  EXPECT_EQ(guarded_patch_apply(nullptr), 5u);
  EXPECT_EQ(guarded_patch_register(nullptr), 5u);
  EXPECT_EQ(guarded_patch_init(&p, "x", memory, 256, bytes, bytes), 0u);

  const char* names[] = {"ok", "already-applied", "not-applied", "expected-mismatch", "patch-mismatch",
                         "invalid", "registry-full", "unknown"};
  // Codes 0 to 6 have names of their own; 7 is the first one past them and, like 1000, yields
  // "unknown".
  for (u32 code = 0; code < 8; code++) EXPECT_STREQ(guarded_patch_status_name(code), names[code]);
  EXPECT_STREQ(guarded_patch_status_name(1000), "unknown");
}

TEST(GuardedPatch, RegistryKeepsOneEntryPerPatchAndRefusesThe65th) {
  unregister_all();
  static u8 memory[65];
  static GuardedPatch patches[65];
  u8 expected = 0, replacement = 1;
  // One patch more than the registry holds, each on its own byte. They are registered but not
  // applied here.
  for (int i = 0; i < 65; i++) ASSERT_EQ(guarded_patch_init(&patches[i], "p", &memory[i], 1, &expected, &replacement), 0u);
  EXPECT_EQ(guarded_patch_register(&patches[0]), 0u);
  // Registering the same patch again reports success but adds no second entry, so the count stays
  // at 1.
  EXPECT_EQ(guarded_patch_register(&patches[0]), 0u);
  EXPECT_EQ(guarded_patch_registered_count(), 1u);
  for (int i = 1; i < 64; i++) ASSERT_EQ(guarded_patch_register(&patches[i]), 0u);
  EXPECT_EQ(guarded_patch_register(&patches[64]), 6u);
  EXPECT_EQ(patches[64].last_status, 0u) << "registering stores no status";
  // With 64 entries the last valid index is 63; an index equal to the count gives null.
  EXPECT_EQ(guarded_patch_registered_at(64), nullptr);
  // Removal moves the last entry into the gap.
  EXPECT_EQ(guarded_patch_unregister(&patches[5]), 63u);
  EXPECT_EQ(guarded_patch_registered_at(5), &patches[63]);
  // This patch was refused above and has no entry, so removing it changes nothing and the returned
  // number of remaining entries is still 63.
  EXPECT_EQ(guarded_patch_unregister(&patches[64]), 63u);
  // The slot freed by patch 5 makes room for the patch that was refused before.
  EXPECT_EQ(guarded_patch_register(&patches[64]), 0u);
  unregister_all();
  EXPECT_EQ(guarded_patch_registered_count(), 0u);
}
