/*
 * Compares the layout of the launcher's records as two compilers see them. The C unit exports its
 * offsets and sizes as constants, this unit builds its own table from the same field lists, and
 * one helper walks both in step. Sizes and the netplay launch area are checked separately.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "launcher/platform/window/recomp_launcher.h"
#include "record_fields.h"

extern "C" {
// The arrays have no bound here, so their length can't be asked; the loop takes it from the C++
// list.
extern const size_t c_desc_offsets[];
extern const size_t c_settings_offsets[];
extern const size_t c_desc_size;
extern const size_t c_settings_size;
extern const size_t c_netplay_table_size;
extern const size_t c_mod_provider_size;
}

namespace {

// #f turns the field name into text, which a failure then shows.
#define DESC_ENTRY(f) {#f, offsetof(RecompLauncherCGameDesc, f)},
#define SETTINGS_ENTRY(f) {#f, offsetof(RecompLauncherCSettings, f)},

struct Field {
  const char* name;
  size_t offset;
};

const std::vector<Field> kDescFields = {DESC_FIELDS(DESC_ENTRY)};
const std::vector<Field> kSettingsFields = {SETTINGS_FIELDS(SETTINGS_ENTRY)};

// Strictly growing offsets also rule out two fields sharing one place. The checks don't stop at a
// failure, so one run lists every field that moved.
void ExpectOrderedAndSameInC(const std::vector<Field>& fields, const size_t* c_offsets, size_t size) {
  for (size_t i = 0; i < fields.size(); i++) {
    SCOPED_TRACE(fields[i].name);
    if (i > 0) {
      EXPECT_GT(fields[i].offset, fields[i - 1].offset);
    }
    EXPECT_LT(fields[i].offset, size);
    EXPECT_EQ(c_offsets[i], fields[i].offset);
  }
}

}  // namespace

// Every field in the agreed order, and a C compiler lays both records out the
// same way (the host and a launcher built apart must agree byte for byte).
TEST(LauncherRecords, FieldsInOrderAndTheSameLayoutInC) {
  // The counts catch a name dropped from the shared list, which would vanish from both sides
  // unnoticed.
  ASSERT_EQ(kDescFields.size(), 173u);
  ASSERT_EQ(kSettingsFields.size(), 98u);
  ExpectOrderedAndSameInC(kDescFields, c_desc_offsets, sizeof(RecompLauncherCGameDesc));
  ExpectOrderedAndSameInC(kSettingsFields, c_settings_offsets, sizeof(RecompLauncherCSettings));
  EXPECT_EQ(c_desc_size, sizeof(RecompLauncherCGameDesc));
  EXPECT_EQ(c_settings_size, sizeof(RecompLauncherCSettings));
  EXPECT_EQ(c_netplay_table_size, 125 * sizeof(void*));
  EXPECT_EQ(c_mod_provider_size, sizeof(RecompLauncherCModProvider));
}

TEST(LauncherRecords, NetplayLaunchAreaIs248BytesWithItsThreeWords) {
  EXPECT_EQ(sizeof(RecompLauncherCNetplayLaunch), 248u);
  EXPECT_EQ(sizeof(RecompLauncherCSettings{}.netplay_launch), 248u);
  EXPECT_EQ(offsetof(RecompLauncherCNetplayLaunch, valid), 0u);
  EXPECT_EQ(offsetof(RecompLauncherCNetplayLaunch, local_seat), 4u);
  EXPECT_EQ(offsetof(RecompLauncherCNetplayLaunch, match_number), 140u);
  // The area sits between the netplay name and the pad GUIDs.
  EXPECT_EQ(offsetof(RecompLauncherCSettings, pad_guid),
            offsetof(RecompLauncherCSettings, netplay_launch) + sizeof(RecompLauncherCNetplayLaunch));
}
