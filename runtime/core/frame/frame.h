// The runtime's front door: game registration, power-on reset, the per-frame
// entry, the pad API and the game-image entry of this build.
#pragma once
#include <cstddef>

#include "base/types.h"
#include "runtime/core/frame/rtl_game.h"

// The machine's Cpu record, kept by the game entry that built the machine.
struct Cpu;
extern Cpu* g_snes_cpu;

// The host's SPC player, when the game host created one; its third
// pointer-sized member is a reset function taking the object.
extern void* g_spc_player;

int RtlRegisterGame(const RtlGameInfo* info);
const char* rtl_game_title();

// Bit 0 of flags keeps the battery RAM; clear, it is zeroed.
void RtlReset(int flags);
void rtl_reset_host_pacing();
u64 RtlStateGeneration();
void rtl_state_generation_bump();

// pads: pad 1 in bits 0-11, pad 2 in bits 12-23. Always returns 0.
int RtlRunFrame(u32 pads);

// What one frame may ask of the sound CPU, in APU cycles. A frame's period
// follows its real length up to 32 nominal frames (over half a second; the
// longest frames a game runs, a general DMA of all eight channels or a GSU
// plot copied out, last a dozen); a state loaded leaves the APU at most 4
// nominal frames behind where the next frame starts, or it is tied there.
// Their sum lies within the run of one frame boundary, so every boundary is
// reached; one that is not lets go of what the APU still owes.
constexpr u64 kRtlApuFramePeriodMax = 32ull * 17088;
constexpr u64 kRtlApuFrameLagMax = 4ull * 17088;

// Opposite directions cancel; the result is a 12-bit mask.
u16 rtl_clean_pad(u32 buttons);

void RtlSetPadState(int pad, u32 buttons);
u32 RtlGetPadState(int pad);
void RtlSetPadConnected(int pad, int on);
int RtlGetPadConnected(int pad);
void RtlSetMultitap(int port, int on);
int RtlGetMultitap(int port);
int RtlPlayerCount();

void SnesInit(const u8* rom, size_t size);
void SnesEnterNativeMode();
const u8* SnesRomPtr(u32 address);
u8* IndirPtrDB(u8 zp, u16 offset);

// Frame-dump hook called after each frame with the frame number and WRAM.
typedef void (*FrameDumpCallback)(u32 frame, const u8* wram);
extern FrameDumpCallback g_framedump_callback;
