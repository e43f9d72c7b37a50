/*
 * Computes digests, applies ROM patches and writes blank memory cards. The digest functions
 * forward to the base hash code. For patches, the leading bytes choose the path: rom_patch_apply
 * sends BPS to the shared ROM patch code and the rest to ips_apply, which rejects a format it does
 * not know. ips_apply edits its own copy of the source, growing it as records reach past its end.
 * The appliers write the output pointers only on success.
 */
#include "launcher/model/media/rom_tools.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/hash.h"
#include "content/rom_patch.h"
#include "platform/fs.h"

uint32_t lumbra_crc32_compute(const void* data, size_t length) { return crc32_compute(data, length); }

void lumbra_sha256_compute(const void* data, size_t length, uint8_t out[32]) { sha256_compute(data, length, out); }

void lumbra_sha1_compute(const void* data, size_t length, uint8_t out[20]) { sha1_compute(data, length, out); }

void lumbra_sha1_hex(const uint8_t digest[20], char out[41]) {
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 20; i++) {
    // High nibble first: the byte 0xA7 becomes 'a' then '7'.
    out[i * 2] = kDigits[digest[i] >> 4];
    out[i * 2 + 1] = kDigits[digest[i] & 15];
  }
  out[40] = 0;
}

int ips_detect_format(const uint8_t* data, size_t length) {
  if (!data || length < 4) return kPatchUnknown;
  if (length >= 5 && memcmp(data, "PATCH", 5) == 0) return kPatchIps;
  if (length >= 5 && memcmp(data, "IPS32", 5) == 0) return kPatchIps32;
  if (memcmp(data, "BPS1", 4) == 0) return kPatchBps;
  return kPatchUnknown;
}

namespace {

// The first byte is the most significant: 01 02 03 gives 0x010203, or 66051. At most 8 bytes fit
// the result.
uint64_t read_be(const uint8_t* p, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; i++) value = value << 8 | p[i];
  return value;
}

// The output of an IPS run: zero-filled when it grows past its length.
struct IpsOutput {
  uint8_t* data = nullptr;
  size_t length = 0;
  size_t capacity = 0;

  // Makes room for `end` bytes, doubling; false past the image bound.
  bool reach(uint64_t end) {
    if (end > kRomToolsMaxImage) return false;
    if (end > capacity) {
      // Doubling needs a capacity above zero. From 3000 bytes, a request for 7000 goes 6000, then
      // 12000.
      size_t grown = capacity;
      while (grown < end) grown *= 2;
      if (grown > kRomToolsMaxImage) grown = kRomToolsMaxImage;
      uint8_t* bigger = static_cast<uint8_t*>(realloc(data, grown));
      // A failed realloc keeps the old block, so `data` is still owned by the caller, who must
      // free it.
      if (!bigger) return false;
      data = bigger;
      capacity = grown;
    }
    if (end > length) {
      // A record may start past the current end; the gap must read as zero and not as whatever
      // realloc returned.
      memset(data + length, 0, (size_t)end - length);
      length = (size_t)end;
    }
    return true;
  }
};

}  // namespace

int ips_apply(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length,
              uint8_t** out, size_t* out_length) {
  if (!out || !out_length || !patch || patch_length <= 4 || (!source && source_length)) return 0;
  int format = ips_detect_format(patch, patch_length);
  // The least a patch can hold is its 5-byte magic and its terminator: 5 + 3 for IPS, 5 + 4 for
  // IPS32. This also keeps the first subtraction from `patch_length` below from wrapping.
  if (!(format == kPatchIps && patch_length >= 8) && !(format == kPatchIps32 && patch_length >= 9)) return 0;
  if (source_length > kRomToolsMaxImage) return 0;
  const int offset_bytes = format == kPatchIps ? 3 : 4;
  const char* terminator = format == kPatchIps ? "EOF" : "EEOF";
  const size_t terminator_length = strlen(terminator);

  IpsOutput image;
  // An empty source still needs a starting capacity, because reach() grows by doubling.
  image.capacity = source_length ? source_length : 4096;
  image.data = static_cast<uint8_t*>(malloc(image.capacity));
  if (!image.data) return 0;
  if (source_length) memcpy(image.data, source, source_length);
  image.length = source_length;

  size_t pos = 5;
  for (;;) {
    size_t left = patch_length - pos;
    if (left >= terminator_length && memcmp(patch + pos, terminator, terminator_length) == 0) break;
    if (left < (size_t)offset_bytes + 2) {
      free(image.data);
      return 0;
    }
    uint64_t offset = read_be(patch + pos, offset_bytes);
    size_t size = (size_t)read_be(patch + pos + offset_bytes, 2);
    pos += offset_bytes + 2;
    left = patch_length - pos;
    bool ok;
    // A non-zero size means literal bytes follow. The offset is 64-bit, so adding the size cannot
    // wrap before reach() tests the bound.
    if (size) {
      ok = left >= size && image.reach(offset + size);
      if (ok) memcpy(image.data + offset, patch + pos, size);
      pos += ok ? size : 0;
    } else {
      // Size zero marks a run: a 2-byte count and one fill byte, so 00 10 FF writes sixteen 0xFF
      // bytes.
      ok = left >= 3;
      size_t count = ok ? (size_t)read_be(patch + pos, 2) : 0;
      ok = ok && image.reach(offset + count);
      if (ok) memset(image.data + offset, patch[pos + 2], count);
      pos += ok ? 3 : 0;
    }
    if (!ok) {
      free(image.data);
      return 0;
    }
    // A patch cut short after a whole record is as damaged as one cut inside
    // a record: only the terminator says that every record arrived.
    if (patch_length - pos < terminator_length) {
      free(image.data);
      return 0;
    }
  }
  // After the terminator: nothing, or the size to cut the image to (as wide
  // as an offset); a larger size leaves the image as it is.
  size_t trailing = patch_length - pos - terminator_length;
  if (trailing == (size_t)offset_bytes) {
    // With "EOF" followed by 00 80 00, a 40000-byte image is cut to 32768 bytes. Only the length
    // changes; the buffer is not reallocated.
    uint64_t truncate = read_be(patch + pos + terminator_length, offset_bytes);
    if (truncate < image.length) image.length = (size_t)truncate;
  } else if (trailing != 0) {
    free(image.data);
    return 0;
  }
  *out = image.data;
  *out_length = image.length;
  return 1;
}

int bps_apply(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length,
              uint8_t** out, size_t* out_length) {
  if (!out || !out_length || !patch || patch_length <= 18 || memcmp(patch, "BPS1", 4) != 0) return 0;
  if (!source && source_length) return 0;
  uint8_t* data = nullptr;
  size_t size = 0;
  if (rom_patch_apply_bps(source, source_length, patch, patch_length, kRomToolsMaxImage, &data, &size, nullptr) !=
      kRomPatchOk)
    return 0;
  *out = data;
  *out_length = size;
  return 1;
}

int rom_patch_apply(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length,
                    uint8_t** out, size_t* out_length) {
  // A null patch is detected as unknown and so falls to ips_apply, whose own check refuses it.
  if (ips_detect_format(patch, patch_length) == kPatchBps)
    return bps_apply(source, source_length, patch, patch_length, out, out_length);
  return ips_apply(source, source_length, patch, patch_length, out, out_length);
}

namespace {

constexpr size_t kCardSize = 128 * 1024;
constexpr size_t kFrame = 128;

// Stores the XOR of the first 127 bytes in the last one, so it must run after the frame's other
// bytes are set. The header gives 'M' ^ 'C' = 0x0E; a free directory frame gives 0xA0, since its
// two 0xFF bytes cancel.
void seal_frame(uint8_t* frame) {
  uint8_t x = 0;
  for (size_t i = 0; i < kFrame - 1; i++) x ^= frame[i];
  frame[kFrame - 1] = x;
}

}  // namespace

int lumbra_memcard_format_file(const char* path) {
  if (!path || !path[0]) return -1;
  std::vector<uint8_t> card(kCardSize, 0xFF);
  uint8_t* block0 = card.data();
  // Only the first 64 frames (8 KiB) are cleared; the rest of the card stays 0xFF. Frames not
  // filled below remain zero, for which a zero checksum is already right.
  memset(block0, 0, 64 * kFrame);
  block0[0] = 'M';
  block0[1] = 'C';
  seal_frame(block0);
  for (int f = 1; f <= 15; f++) {  // directory: every block free
    uint8_t* frame = block0 + f * kFrame;
    frame[0] = 0xA0;
    frame[8] = frame[9] = 0xFF;
    seal_frame(frame);
  }
  for (int f = 16; f <= 35; f++) {  // broken-sector list: none
    uint8_t* frame = block0 + f * kFrame;
    memset(frame, 0xFF, 4);
    frame[8] = frame[9] = 0xFF;
    seal_frame(frame);
  }
  // Frame 63 repeats the header, so it is copied after frame 0 has been sealed.
  memcpy(block0 + 63 * kFrame, block0, kFrame);

  // Whole or not at all: a full disk leaves no card that looks formatted.
  return platform_write_file_atomic(path, card.data(), card.size()) ? 0 : -1;
}
