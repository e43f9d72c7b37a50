// Snapshots of the whole running game: an "SLTR" header, the machine stream
// and the game's own records, optionally wrapped in an "RSGUARD" integrity
// guard. The same image is written to files and to memory.
#pragma once
#include "base/saveload.h"

// "SLTR" header: magic then u32 version.
constexpr size_t kSnapshotHeaderSize = 8;
constexpr u32 kSnapshotVersion = 12;
constexpr u32 kSnapshotOldestVersion = 6;
// From this version on a state always carries the game's records and nothing
// after them; older ones may end after the machine stream.
constexpr u32 kSnapshotCompleteLayoutVersion = 10;

// "RSGUARD": magic (8), payload length (8), identity (32), payload, CRC-32 (4).
constexpr size_t kSnapshotGuardHeaderSize = 48;
constexpr size_t kSnapshotGuardOverhead = 52;
constexpr size_t kSnapshotGuardIdentitySize = 32;

// Files are written through "<path>.tmp" and renamed over `path` only once
// complete and synced, so a failed save leaves the previous file intact.
bool RtlSaveSnapshot(const char* path);
// Bytes written, 0 on failure; a null buffer asks for the size a save needs.
size_t RtlSaveSnapshotToMemory(void* buffer, size_t capacity);
// A load that fails at any point leaves the running machine as it was.
bool RtlLoadSnapshot(const char* path);
bool RtlLoadSnapshotFromMemory(const void* data, size_t size);
// Header plus machine stream at the current layout (no game records, no guard).
size_t RtlSnapshotGuestSize(u32* version_out);

// Refuses the state being loaded for a reason the player is told: fails the
// stream and keeps `what`, a lasting text saying what the state is ("a state
// of ..."), until the next load begins. Game record readers call it.
void RtlSnapshotRefuse(SaveLoadInfo* s, const char* what);
// What the last refused load was, as given to RtlSnapshotRefuse; null when
// it was refused without a reason given (damaged, another ROM's) or loaded.
const char* RtlSnapshotRefusedAs();
// Refuses the state being loaded, a state of this ROM whose contents do not
// belong together (its clocks disagree, say), for a reason the player is
// told: fails the stream and keeps `reason`, a lasting short text, until the
// next load begins.
void RtlSnapshotRefuseBecause(SaveLoadInfo* s, const char* reason);
// Why the last refused load was refused, as given to
// RtlSnapshotRefuseBecause; null otherwise.
const char* RtlSnapshotRefusedBecause();
// The version of the last refused state when it was refused as one a newer
// version of the program wrote (a version above kSnapshotVersion); 0
// otherwise. Kept until the next load begins.
u32 RtlSnapshotRefusedNewer();
// The version of the last refused state when it was refused as one an older
// version of the program wrote, which this one no longer loads (a version
// below RtlSnapshotOldestLoadable); 0 otherwise. Kept until the next load
// begins.
u32 RtlSnapshotRefusedOlder();
// The oldest state version this program loads, for the game registered now.
u32 RtlSnapshotOldestLoadable();
// Why the last RtlLoadSnapshot could not read its file, to follow the file's
// name: what stands there instead of a file, with the name a link leads to
// ("it leads to /dev/sda, which is a block device, not a state file"), or
// the system's reason ("it cannot be read (Input/output error)"); null when
// the file was read (what it holds is judged by the functions above) or
// nothing was there. The brief form, without names, is for the screen ("it
// leads to a block device"). Kept until the next load begins.
const char* RtlSnapshotUnreadable();
const char* RtlSnapshotUnreadableBrief();
// Whether the last RtlLoadSnapshot found no entry of any kind at its name
// (no file, no link, no folder): the one case of an empty slot.
bool RtlSnapshotFileMissing();

bool snes_snapshot_guard_identity_valid(const char* identity);
bool snes_snapshot_guard_has_magic(const u8* data, size_t size);
size_t snes_snapshot_guard_finish(u8* buffer, size_t capacity, size_t payload_length,
                                  const char* identity);
bool snes_snapshot_guard_open(const u8* data, size_t size, const char* identity,
                              const u8** payload, size_t* payload_length);
