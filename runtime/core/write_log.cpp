// Inactive write log: the runtime calls these at every write and scope change;
// with no log configured they do nothing.
#include "runtime/core/write_log.h"

int g_wlog_configured = 0;
int g_wlog_active = 0;
int g_wlog_addr_enabled = 0;

int wlog_scope_available() { return 0; }
void wlog_scope_enter(const char*) {}
void wlog_scope_exit() {}

void wlog_addr_lazy() { g_wlog_addr_enabled = 0; }
void wlog_addr_note_via(u8, u16, u16, int, const char*) {}
void wlog_addr_note_direct(u32, u8, const char*) {}
