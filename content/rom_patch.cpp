/*
 * Applies IPS and BPS patches to a ROM image, building the result in a new heap buffer and leaving
 * the source untouched. The general entry point recognises the format by its leading bytes and
 * passes the work to the matching decoder. Both decoders write into an Image whose size is held
 * under the caller's limit; an error frees it and returns a status, while success hands the
 * malloc-family buffer to the caller. BPS verifies checksums of patch, source and result, whereas
 * the IPS path has only structural checks.
 */
#include "content/rom_patch.h"

#include <cstdlib>
#include <cstring>

#include "base/hash.h"

namespace {

constexpr size_t kImageStart = 0x8000;

// The image under construction: zero beyond `used` up to `capacity`.
struct Image {
  u8* data;
  size_t used;
  size_t capacity;
  // The caller's maximum result size; capacity never exceeds it.
  size_t limit;
};

// Grows the capacity by doubling from 32 KiB (never above the limit) until it
// covers `needed`; new bytes are zero.
bool image_reserve(Image* image, size_t needed) {
  // False means either over the limit or out of memory. Callers test the limit themselves first,
  // so they can report a false as lack of memory.
  if (needed > image->limit) return false;
  if (needed <= image->capacity) return true;
  size_t capacity = image->capacity ? image->capacity : kImageStart;
  while (capacity < needed) {
    // Comparing with half the limit avoids overflow in the doubling. With a limit of 120000 and
    // 100000 needed, 32768 doubles to 65536, which is above 60000, so the capacity becomes the
    // full 120000.
    if (capacity > image->limit / 2) {
      capacity = image->limit;
      break;
    }
    capacity *= 2;
  }
  // Needed when the limit is below the 32 KiB starting size.
  if (capacity > image->limit) capacity = image->limit;
  // If realloc fails, the old block stays in image->data, where fail() can still free it.
  u8* grown = static_cast<u8*>(std::realloc(image->data, capacity));
  if (!grown) return false;
  // IPS records may start beyond the current end, and the gap before them has to read as zero.
  std::memset(grown + image->capacity, 0, capacity - image->capacity);
  image->data = grown;
  image->capacity = capacity;
  return true;
}

u32 read_be(const u8* p, int bytes) {
  u32 value = 0;
  for (int i = 0; i < bytes; i++) value = (value << 8) | p[i];
  return value;
}

u32 read_le32(const u8* p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }

// Releases the image and passes the status through, so error paths can be a single return.
int fail(Image* image, int status) {
  std::free(image->data);
  image->data = nullptr;
  return status;
}

int apply_ips(const u8* source, size_t source_size, const u8* patch, size_t patch_size, size_t max_size,
              u8** out_data, size_t* out_size) {
  if (source_size > max_size) return kRomPatchTooLarge;
  Image image = {nullptr, 0, 0, max_size};
  // Reserves at least one byte, so an empty source still yields a real buffer.
  if (!image_reserve(&image, source_size ? source_size : 1)) return fail(&image, kRomPatchNoMemory);
  if (source_size) std::memcpy(image.data, source, source_size);
  image.used = source_size;

  // Skips the five-byte "PATCH" signature. Detection has guaranteed at least 8 bytes, and pos
  // never passes patch_size, so the subtractions below can't wrap.
  size_t pos = 5;
  for (;;) {
    // The end marker is tested before a record is read, so offset bytes that spell "EOF"
    // (0x454F46) end the patch.
    if (patch_size - pos >= 3 && std::memcmp(patch + pos, "EOF", 3) == 0) break;
    if (patch_size - pos < 5) return fail(&image, kRomPatchMalformed);
    size_t offset = read_be(patch + pos, 3);
    size_t length = read_be(patch + pos + 3, 2);
    pos += 5;
    size_t end;
    if (length) {
      if (patch_size - pos < length) return fail(&image, kRomPatchMalformed);
      end = offset + length;
      if (end > max_size) return fail(&image, kRomPatchTooLarge);
      if (!image_reserve(&image, end)) return fail(&image, kRomPatchNoMemory);
      std::memcpy(image.data + offset, patch + pos, length);
      pos += length;
    } else {
      // A zero length marks a run: a two-byte count and one fill byte follow. A run of zero bytes
      // is refused.
      if (patch_size - pos < 3) return fail(&image, kRomPatchMalformed);
      size_t count = read_be(patch + pos, 2);
      u8 fill = patch[pos + 2];
      if (count == 0) return fail(&image, kRomPatchMalformed);
      end = offset + count;
      if (end > max_size) return fail(&image, kRomPatchTooLarge);
      if (!image_reserve(&image, end)) return fail(&image, kRomPatchNoMemory);
      std::memset(image.data + offset, fill, count);
      pos += 3;
    }
    // Tracks the furthest byte written, so a patch can extend the image but a record inside it
    // doesn't shorten it.
    if (end > image.used) image.used = end;
    if (patch_size - pos < 3) return fail(&image, kRomPatchMalformed);
  }

  // After the marker there may be nothing or a three-byte final size. That size can only shorten
  // the image; a larger value has no effect.
  size_t trailing = patch_size - pos - 3;
  if (trailing == 3) {
    size_t truncate = read_be(patch + pos + 3, 3);
    if (truncate < image.used) image.used = truncate;
  } else if (trailing != 0) {
    return fail(&image, kRomPatchMalformed);
  }
  *out_data = image.data;
  *out_size = image.used;
  return kRomPatchOk;
}

// A BPS number of at most nine bytes; false past `end` or on a tenth byte.
// Nine bytes cannot overflow 64 bits.
bool bps_varint(const u8* patch, size_t end, size_t* pos, u64* value) {
  // Seven bits per byte, lowest first, with the high bit set on the last byte. Adding the new
  // shift after each continued byte removes duplicate encodings: 0x80 is 0, and 0x00 0x80 is 128.
  u64 result = 0;
  u64 shift = 1;
  for (int i = 0; i < 9; i++) {
    if (*pos >= end) return false;
    u8 b = patch[(*pos)++];
    result += (u64)(b & 0x7F) * shift;
    if (b & 0x80) {
      *value = result;
      return true;
    }
    shift <<= 7;
    result += shift;
  }
  return false;
}

// Applies a signed BPS step to a cursor; false when it would leave [0, limit].
bool bps_step(u64 d, u64* cursor, u64 limit) {
  // The low bit is the sign and the rest the distance, so 6 moves forward 3 and 7 moves back 3.
  u64 magnitude = d >> 1;
  if (d & 1) {
    if (magnitude > *cursor) return false;
    *cursor -= magnitude;
  } else {
    // Written as a subtraction so that a huge magnitude can't overflow the sum.
    if (magnitude > limit || *cursor > limit - magnitude) return false;
    *cursor += magnitude;
  }
  return true;
}

}  // namespace

int rom_patch_apply_bps(const u8* source, size_t source_size, const u8* patch, size_t patch_size, size_t max_size,
                        u8** out_data, size_t* out_size, u64* out_target_size) {
  if (!patch || patch_size < 16 || std::memcmp(patch, "BPS1", 4) != 0) return kRomPatchMalformed;
  if (!source && source_size) return kRomPatchMalformed;
  if (crc32_compute(patch, patch_size - 4) != read_le32(patch + patch_size - 4)) return kRomPatchMalformed;
  // The last 12 bytes hold three little-endian checksums: source at end, result at end + 4, patch
  // at end + 8. Actions must stop before them.
  const size_t end = patch_size - 12;
  if (end - 4 < 5) return kRomPatchMalformed;

  size_t pos = 4;
  u64 declared_source, target_size, metadata;
  if (!bps_varint(patch, end, &pos, &declared_source) || !bps_varint(patch, end, &pos, &target_size) ||
      !bps_varint(patch, end, &pos, &metadata))
    return kRomPatchMalformed;
  // Set before the source and size checks, so a caller can learn the wanted size even when the
  // call then fails with kRomPatchTooLarge.
  if (out_target_size) *out_target_size = target_size;
  if (metadata > end - pos) return kRomPatchMalformed;
  pos += (size_t)metadata;

  if (declared_source != source_size) return kRomPatchWrongSource;
  if (crc32_compute(source, source_size) != read_le32(patch + end)) return kRomPatchWrongSource;
  if (target_size > max_size) return kRomPatchTooLarge;

  Image image = {nullptr, 0, 0, max_size};
  // The full target is reserved at once, so out stays valid for the whole loop.
  if (!image_reserve(&image, target_size ? (size_t)target_size : 1)) return fail(&image, kRomPatchNoMemory);
  u8* out = image.data;
  const u64 source_len = source_size;
  // The two relative cursors persist between actions; each copy moves its cursor by a signed step
  // and leaves it just after the bytes it read.
  u64 out_pos = 0, source_rel = 0, target_rel = 0;
  while (pos < end) {
    u64 n;
    if (!bps_varint(patch, end, &pos, &n)) return fail(&image, kRomPatchMalformed);
    // The low two bits select the action and the rest is the length minus one: 13 is action 1 with
    // length 4.
    u64 length = (n >> 2) + 1;
    // Checked before any write. As out_pos never exceeds target_size, the subtraction can't wrap,
    // and each action below has room for its length.
    if (length > target_size - out_pos) return fail(&image, kRomPatchMalformed);
    switch (n & 3) {
      case 0:  // SourceRead
        // This action copies from the same position in the source as in the output.
        if (out_pos + length > source_len) return fail(&image, kRomPatchMalformed);
        std::memcpy(out + out_pos, source + out_pos, (size_t)length);
        break;
      case 1:  // TargetRead
        if (length > end - pos) return fail(&image, kRomPatchMalformed);
        std::memcpy(out + out_pos, patch + pos, (size_t)length);
        pos += (size_t)length;
        break;
      case 2: {  // SourceCopy
        u64 d;
        if (!bps_varint(patch, end, &pos, &d) || !bps_step(d, &source_rel, source_len) ||
            length > source_len - source_rel)
          return fail(&image, kRomPatchMalformed);
        std::memcpy(out + out_pos, source + source_rel, (size_t)length);
        source_rel += length;
        break;
      }
      case 3: {  // TargetCopy: forward, so an overlapping copy repeats bytes
        u64 d;
        // The copy must start in bytes already written, though its length may run past out_pos.
        if (!bps_varint(patch, end, &pos, &d) || !bps_step(d, &target_rel, out_pos) || target_rel >= out_pos)
          return fail(&image, kRomPatchMalformed);
        u64 distance = out_pos - target_rel;
        u64 done = 0;
        if (distance == 1) {
          std::memset(out + out_pos, out[target_rel], (size_t)length);
          done = length;
        }
        while (done < length) {
          // Chunks no longer than the distance keep the ranges apart, as memcpy requires, while
          // later chunks read what earlier ones wrote. With distance 3 and length 8 the chunks are
          // 3, 3 and 2.
          u64 chunk = length - done < distance ? length - done : distance;
          std::memcpy(out + out_pos + done, out + target_rel + done, (size_t)chunk);
          done += chunk;
        }
        target_rel += length;
        break;
      }
    }
    out_pos += length;
  }
  // Actions that end short of the declared size are an error, so no unwritten tail is returned.
  if (out_pos != target_size) return fail(&image, kRomPatchMalformed);
  if (crc32_compute(out, (size_t)target_size) != read_le32(patch + end + 4)) return fail(&image, kRomPatchBadResult);
  *out_data = image.data;
  *out_size = (size_t)target_size;
  return kRomPatchOk;
}

int snes_rom_patch_detect(const u8* data, size_t size) {
  if (!data) return kRomPatchNone;
  // The minimum sizes are relied on by the decoders: 8 bytes hold the IPS signature and end
  // marker, 16 hold the BPS signature and its three checksums.
  if (size >= 8 && std::memcmp(data, "PATCH", 5) == 0) return kRomPatchIps;
  if (size >= 16 && std::memcmp(data, "BPS1", 4) == 0) return kRomPatchBps;
  return kRomPatchNone;
}

int snes_rom_patch_apply(const u8* source, size_t source_size, const u8* patch, size_t patch_size, size_t max_size,
                         u8** out_data, size_t* out_size) {
  // Outputs are cleared first, so after any failure they read as null and zero.
  if (out_data) *out_data = nullptr;
  if (out_size) *out_size = 0;
  if (!out_data || !out_size || !source || !patch || max_size == 0) return kRomPatchMalformed;
  switch (snes_rom_patch_detect(patch, patch_size)) {
    case kRomPatchIps: return apply_ips(source, source_size, patch, patch_size, max_size, out_data, out_size);
    case kRomPatchBps:
      return rom_patch_apply_bps(source, source_size, patch, patch_size, max_size, out_data, out_size, nullptr);
    default: return kRomPatchMalformed;
  }
}

// Returns string literals, which the caller must not free; unknown codes get a general text.
const char* snes_rom_patch_status_text(int code) {
  switch (code) {
    case kRomPatchOk: return "ok";
    case kRomPatchMalformed: return "patch is not a valid IPS or BPS file";
    case kRomPatchWrongSource: return "patch was made for a different source ROM";
    case kRomPatchBadResult: return "patched result failed its own checksum";
    case kRomPatchTooLarge: return "patched result exceeds the size limit";
    case kRomPatchNoMemory: return "out of memory";
    default: return "unknown patch error";
  }
}
