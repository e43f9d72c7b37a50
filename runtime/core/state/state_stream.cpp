#include "runtime/core/state/state_stream.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

// ---- file form ----

static void file_transfer(SaveLoadInfo* self, void* data, size_t length) {
  SaveLoadFile* s = (SaveLoadFile*)self;
  if (s->failed || length == 0) return;
  errno = 0;
  size_t moved = s->saving ? fwrite(data, 1, length, s->file) : fread(data, 1, length, s->file);
  if (moved != length) {
    s->failed = 1;
    if (ferror(s->file)) s->error = errno;
  }
}

static bool file_peek(SaveLoadInfo* self, size_t offset, void* buffer, size_t length) {
  SaveLoadFile* s = (SaveLoadFile*)self;
  if (s->saving || s->failed) return false;
  long pos = ftell(s->file);
  if (pos < 0) return false;
  if (offset > (size_t)INT32_MAX - (size_t)pos) return false;
  if (fseek(s->file, pos + (long)offset, SEEK_SET) != 0) return false;
  size_t got = fread(buffer, 1, length, s->file);
  bool restored = fseek(s->file, pos, SEEK_SET) == 0;
  return restored && got == length;
}

void state_stream_file_init(SaveLoadFile* s, FILE* file, bool saving) {
  s->head.func = file_transfer;
  s->head.peek = saving ? nullptr : file_peek;
  s->file = file;
  s->saving = saving ? 1 : 0;
  s->failed = file ? 0 : 1;
  s->error = 0;
}

// ---- memory form ----

static void mem_transfer(SaveLoadInfo* self, void* data, size_t length) {
  SaveLoadMem* s = (SaveLoadMem*)self;
  if (s->failed) return;
  u64 end = s->position + (u64)length;
  if (end < s->position) {
    s->failed = 1;
    return;
  }
  if (!s->buffer) {
    // Measuring: a save without a buffer only counts; a load has nothing to read.
    if (!s->saving) s->failed = 1;
    else s->position = end;
    return;
  }
  if (end > s->capacity) {
    s->failed = 1;
    return;
  }
  if (length) {
    if (s->saving) memcpy(s->buffer + s->position, data, length);
    else memcpy(data, s->buffer + s->position, length);
  }
  s->position = end;
}

static bool mem_peek(SaveLoadInfo* self, size_t offset, void* buffer, size_t length) {
  SaveLoadMem* s = (SaveLoadMem*)self;
  if (s->saving || s->failed || !s->buffer) return false;
  u64 start = s->position + (u64)offset;
  if (start < s->position) return false;
  u64 end = start + (u64)length;
  if (end < start || end > s->capacity) return false;
  memcpy(buffer, s->buffer + start, length);
  return true;
}

void state_stream_mem_init(SaveLoadMem* s, u8* buffer, u64 capacity, u64 position, bool saving) {
  s->head.func = mem_transfer;
  s->head.peek = saving ? nullptr : mem_peek;
  s->buffer = buffer;
  s->capacity = capacity;
  s->position = position;
  s->saving = saving ? 1 : 0;
  s->failed = 0;
}

// ---- queries shared by both forms ----

static SaveLoadFile* as_file(SaveLoadInfo* s) {
  return (s && s->func == file_transfer) ? (SaveLoadFile*)s : nullptr;
}
static SaveLoadMem* as_mem(SaveLoadInfo* s) {
  return (s && s->func == mem_transfer) ? (SaveLoadMem*)s : nullptr;
}

bool state_stream_failed(SaveLoadInfo* s) {
  if (SaveLoadFile* f = as_file(s)) return f->failed != 0;
  if (SaveLoadMem* m = as_mem(s)) return m->failed != 0;
  return true;
}

bool state_stream_saving(SaveLoadInfo* s) {
  if (SaveLoadFile* f = as_file(s)) return f->saving != 0;
  if (SaveLoadMem* m = as_mem(s)) return m->saving != 0;
  return false;
}

void RtlStateStreamFail(SaveLoadInfo* s) {
  if (SaveLoadFile* f = as_file(s)) f->failed = 1;
  else if (SaveLoadMem* m = as_mem(s)) m->failed = 1;
}

size_t RtlStateBytesRemaining(SaveLoadInfo* s) {
  if (SaveLoadMem* m = as_mem(s)) {
    if (m->saving || m->failed || m->position > m->capacity) return SIZE_MAX;
    return (size_t)(m->capacity - m->position);
  }
  if (SaveLoadFile* f = as_file(s)) {
    if (f->saving || f->failed) return SIZE_MAX;
    long pos = ftell(f->file);
    if (pos < 0) return SIZE_MAX;
    if (fseek(f->file, 0, SEEK_END) != 0) return SIZE_MAX;
    long end = ftell(f->file);
    if (fseek(f->file, pos, SEEK_SET) != 0 || end < 0) return SIZE_MAX;
    return end > pos ? (size_t)(end - pos) : 0;
  }
  return SIZE_MAX;
}

// ---- little-endian field helpers ----

void state_stream_u8(SaveLoadInfo* s, u8* v) { s->func(s, v, 1); }

void state_stream_u16(SaveLoadInfo* s, u16* v) {
  u8 b[2] = {(u8)*v, (u8)(*v >> 8)};
  s->func(s, b, 2);
  *v = (u16)(b[0] | b[1] << 8);
}

void state_stream_u32(SaveLoadInfo* s, u32* v) {
  u8 b[4];
  for (int i = 0; i < 4; i++) b[i] = (u8)(*v >> (8 * i));
  s->func(s, b, 4);
  u32 r = 0;
  for (int i = 0; i < 4; i++) r |= (u32)b[i] << (8 * i);
  *v = r;
}

void state_stream_u64(SaveLoadInfo* s, u64* v) {
  u8 b[8];
  for (int i = 0; i < 8; i++) b[i] = (u8)(*v >> (8 * i));
  s->func(s, b, 8);
  u64 r = 0;
  for (int i = 0; i < 8; i++) r |= (u64)b[i] << (8 * i);
  *v = r;
}
