// The integrity guard around a snapshot: magic, payload length, the game's
// identity and a CRC-32 of everything before the CRC.
#include <cstring>

#include "base/hash.h"
#include "base/le_bytes.h"
#include "runtime/core/state/snapshot.h"

static const u8 kGuardMagic[8] = {'R', 'S', 'G', 'U', 'A', 'R', 'D', 0x01};

bool snes_snapshot_guard_identity_valid(const char* identity) {
  if (!identity) return false;
  size_t n = strnlen(identity, kSnapshotGuardIdentitySize);
  return n >= 1 && n < kSnapshotGuardIdentitySize;
}

bool snes_snapshot_guard_has_magic(const u8* data, size_t size) {
  return data && size >= sizeof(kGuardMagic) && memcmp(data, kGuardMagic, sizeof(kGuardMagic)) == 0;
}

size_t snes_snapshot_guard_finish(u8* buffer, size_t capacity, size_t payload_length,
                                  const char* identity) {
  if (!snes_snapshot_guard_identity_valid(identity)) return 0;
  if (payload_length > SIZE_MAX - kSnapshotGuardOverhead) return 0;
  size_t total = payload_length + kSnapshotGuardOverhead;
  if (!buffer) return total;
  if (capacity < total) return 0;
  memcpy(buffer, kGuardMagic, 8);
  put_u64(buffer + 8, payload_length);
  memset(buffer + 16, 0, kSnapshotGuardIdentitySize);
  memcpy(buffer + 16, identity, strlen(identity));
  size_t body = kSnapshotGuardHeaderSize + payload_length;
  put_u32(buffer + body, crc32_compute(buffer, body));
  return total;
}

bool snes_snapshot_guard_open(const u8* data, size_t size, const char* identity,
                              const u8** payload, size_t* payload_length) {
  if (!data || !payload || !payload_length) return false;
  if (snes_snapshot_guard_has_magic(data, size)) {
    if (!snes_snapshot_guard_identity_valid(identity)) return false;
    if (size < kSnapshotGuardOverhead) return false;
    u64 n = get_u64(data + 8);
    if (n != (u64)(size - kSnapshotGuardOverhead)) return false;
    char want[kSnapshotGuardIdentitySize] = {};
    memcpy(want, identity, strlen(identity));
    if (memcmp(data + 16, want, sizeof(want)) != 0) return false;
    if (get_u32(data + size - 4) != crc32_compute(data, size - 4)) return false;
    *payload = data + kSnapshotGuardHeaderSize;
    *payload_length = (size_t)n;
    return true;
  }
  // A guarded game refuses unguarded data.
  if (identity) return false;
  *payload = data;
  *payload_length = size;
  return true;
}
