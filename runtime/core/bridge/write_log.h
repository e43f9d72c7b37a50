// Diagnostic logs of guest memory writes made through the bus accessors, both
// off unless the environment names a file:
// - the scope log records every write made while one chosen routine runs,
//   bracketed by its entry and exit registers, for a limited number of calls
//   (VELMORA_WLOG, VELMORA_WLOG_MAXCALLS);
// - the address watch records every write into an address range, optionally
//   with a register and direct-page snapshot, and can end the process with
//   status 42 when a chosen WRAM byte receives a large enough value
//   (VELMORA_WLOG_ADDR, _ADDR_CAP, _STATE, _ADDR_HALT).
#pragma once
#include <cstdio>

#include "base/types.h"

// Scope log.
extern FILE* g_wlog_fp;
extern u8 g_wlog_inited;
// -1 before the first look-up, then 1 when the scope log file opened, else 0.
extern int g_wlog_configured;
extern int g_wlog_max_calls;
extern int g_wlog_calls;
// A scope is open and its writes are being logged.
extern int g_wlog_active;
extern u8 g_wlog_scope_open;
extern u8 g_wlog_scope_wrote;
// Entry snapshot of the open scope and its routine name.
extern u16 g_wlog_eA, g_wlog_eX, g_wlog_eY;
extern u8 g_wlog_eM, g_wlog_eXf, g_wlog_eDB, g_wlog_ePB;
extern char g_wlog_tag[80];

// Address watch.
// -1 before the first look-up, then 1 when the address-watch file opened, else 0.
extern int g_wlog_addr_enabled;
extern FILE* g_wlog_addr_fp;
extern u16 g_wlog_addr_lo;
extern u16 g_wlog_addr_hi;
extern int g_wlog_addr_n;
extern int g_wlog_addr_cap;
extern int g_wlog_addr_state;
extern int g_wlog_halt_off;
extern u32 g_wlog_halt_min;

// 1 when a scope may be opened now (log configured, call limit not reached).
int wlog_scope_available();
void wlog_scope_enter(const char* tag);
void wlog_scope_exit();
// One write inside the open scope (the bus calls it while g_wlog_active).
void wlog_scope_note(u8 bank, u16 addr, u16 value, int width);

void wlog_addr_lazy();
void wlog_addr_note_via(u8 bank, u16 addr, u16 value, int width, const char* via);
void wlog_addr_note_direct(u32 wram_offset, u8 value, const char* via);

// Closes both files and returns to the "not looked up" state, for tests.
void wlog_reset_for_test();
