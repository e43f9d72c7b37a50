#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <vector>

#include "launcher/model/launcher_netplay_table.h"
#include "netplay_record_fields.h"
#include "tests/launcher/fake_netplay.h"

extern "C" const unsigned char c_netplay_slot_words[125];

namespace {

struct Slot {
  int word;
  const char* name;
  size_t offset;
};
#define SLOT_ENTRY(word, slot) {word, #slot, offsetof(RecompLauncherCNetplayCallbacks, slot)},
const std::vector<Slot> kSlots = {NETPLAY_SLOTS(SLOT_ENTRY)};

struct Field {
  const char* record;
  const char* field;
  size_t offset;
  size_t expected;
};
#define FIELD_ENTRY(record, field, expected) {#record, #field, offsetof(record, field), expected},
const std::vector<Field> kFields = {NETPLAY_RECORD_FIELDS(FIELD_ENTRY)};

struct Size {
  const char* record;
  size_t size;
  size_t expected;
};
#define SIZE_ENTRY(record, expected) {#record, sizeof(record), expected},
const std::vector<Size> kSizes = {NETPLAY_RECORD_SIZES(SIZE_ENTRY)};

}  // namespace

// Every slot sits at its agreed word, so a provider built apart fills the
// same table; the words no slot uses stay in place.
TEST(NetplayTable, EverySlotAtItsWord) {
  EXPECT_EQ(sizeof(RecompLauncherCNetplayCallbacks), 125 * sizeof(void*));
  EXPECT_EQ(offsetof(RecompLauncherCNetplayCallbacks, user_data), 0u);
  ASSERT_EQ(kSlots.size(), 113u);
  for (const Slot& s : kSlots) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(s.offset, (size_t)s.word * sizeof(void*));
    EXPECT_EQ(c_netplay_slot_words[s.word], 1);
  }
  const std::set<int> unused = {21, 22, 35, 38, 46, 47, 48, 49, 74, 75, 119};
  for (int word : unused) EXPECT_EQ(c_netplay_slot_words[word], 0) << word;
}

// The fake provider fills every slot and leaves every unused word empty, so
// tests built on it exercise the whole interface.
TEST(NetplayTable, FakeProviderFillsEverySlot) {
  FakeNetplay fake;
  RecompLauncherCNetplayCallbacks table = fake.Table();
  void* words[125];
  memcpy(words, &table, sizeof words);
  EXPECT_EQ(words[0], &fake);
  for (int word = 1; word < 125; word++) {
    EXPECT_EQ(words[word] != nullptr, c_netplay_slot_words[word] == 1) << "word " << word;
  }
}

// Record layouts, field by field, with the 248-byte launch record among them.
TEST(NetplayRecords, FieldOffsetsAndSizes) {
  for (const Field& f : kFields) {
    SCOPED_TRACE(std::string(f.record) + "." + f.field);
    EXPECT_EQ(f.offset, f.expected);
  }
  for (const Size& s : kSizes) {
    SCOPED_TRACE(s.record);
    EXPECT_EQ(s.size, s.expected);
  }
  EXPECT_EQ(sizeof(RecompLauncherCNetplayLaunch), 248u);
  EXPECT_EQ(offsetof(RecompLauncherCNetplayLaunch, match_number), 140u);
}
