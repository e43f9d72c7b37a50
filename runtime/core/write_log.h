// Diagnostic logs of guest memory writes: the scope log (every write while one
// chosen routine runs) and the address watch. This build carries only the
// inactive form: no log file is ever opened, so both logs stay off.
#pragma once
#include "base/types.h"

// -1 before the first look-up, then 1 when the scope log file opened, else 0.
extern int g_wlog_configured;
// A scope is open and its writes are being logged.
extern int g_wlog_active;
// -1 before the first look-up, then 1 when the address-watch file opened, else 0.
extern int g_wlog_addr_enabled;

// 1 when a scope may be opened now (log configured, call limit not reached).
int wlog_scope_available();
void wlog_scope_enter(const char* tag);
void wlog_scope_exit();

void wlog_addr_lazy();
void wlog_addr_note_via(u8 bank, u16 addr, u16 value, int width, const char* via);
void wlog_addr_note_direct(u32 wram_offset, u8 value, const char* via);
