// ROM addresses as host pointers for recompiled code, and two small helpers
// generated code calls.
#pragma once
#include "base/types.h"

// Off-rails flag: set by the first ROM lookup that finds no mapping; never
// cleared (generated code may read it).
extern u8 g_fail;

// A guest long pointer as generated code keeps it in memory.
#pragma pack(push, 1)
struct LongPtr {
  u16 addr;
  u8 bank;
};
#pragma pack(pop)
static_assert(sizeof(LongPtr) == 3, "a guest long pointer is 3 bytes");

// Pointer to the ROM (or coprocessor RAM) byte mapped at the address; never null.
const u8* RomPtr(u32 addr24);
// Host pointer for the guest address p + offset (WRAM, low-RAM mirror or ROM).
u8* IndirPtr_Slow(const LongPtr* p, u16 offset);
void MemCpy(void* dst, const void* src, int len);
// Generated code reached a path it marked unreachable.
int Unreachable();
