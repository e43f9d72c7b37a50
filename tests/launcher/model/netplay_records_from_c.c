/* The netplay interface read by a C compiler: the same words and offsets as
 * the C++ layout test expects, checked where C lays the records out. */
#include <stddef.h>

#include "launcher/model/launcher_netplay_table.h"
#include "netplay_record_fields.h"

#define C_SLOT(word, slot) \
  _Static_assert(offsetof(RecompLauncherCNetplayCallbacks, slot) == (word) * sizeof(void*), #slot);
#define C_SIZE(record, size) _Static_assert(sizeof(record) == (size), #record);
#define C_FIELD(record, field, offset) _Static_assert(offsetof(record, field) == (offset), #record "." #field);

NETPLAY_SLOTS(C_SLOT)
NETPLAY_RECORD_SIZES(C_SIZE)
NETPLAY_RECORD_FIELDS(C_FIELD)
_Static_assert(sizeof(RecompLauncherCNetplayCallbacks) == 125 * sizeof(void*), "netplay table");

/* Which of the table's words a C caller sees as slots (1) or unused (0). */
#define C_WORD(word, slot) [word] = 1,
const unsigned char c_netplay_slot_words[125] = {NETPLAY_SLOTS(C_WORD)};
