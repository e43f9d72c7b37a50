// The two forms of the state stream: over a stdio file and over a memory
// buffer. Both embed the common SaveLoadInfo head as their first member, so a
// component's save/load function sees only the head; the transfer function
// tells which form it is.
#pragma once
#include <cstdio>

#include "base/saveload.h"

struct SaveLoadFile {
  SaveLoadInfo head;
  FILE* file;
  u8 saving;
  u8 failed;
  int error;  // errno of the transfer the file refused (a read or write error); 0 otherwise
};

struct SaveLoadMem {
  SaveLoadInfo head;
  u8* buffer;  // null while measuring a size
  u64 capacity;
  u64 position;  // bytes transferred so far, counted from the buffer start
  u8 saving;
  u8 failed;
};

// Builds a file stream. Loading streams get the look-ahead operation.
void state_stream_file_init(SaveLoadFile* s, FILE* file, bool saving);
// Builds a memory stream positioned at `position`. A loading stream only reads
// the buffer, so a const image may be passed through the cast.
void state_stream_mem_init(SaveLoadMem* s, u8* buffer, u64 capacity, u64 position, bool saving);

// Failed flag of either form; a null or foreign handle counts as failed.
bool state_stream_failed(SaveLoadInfo* s);
bool state_stream_saving(SaveLoadInfo* s);

// Marks the stream failed; a null or foreign handle is ignored. Record readers
// call it on bad data.
void RtlStateStreamFail(SaveLoadInfo* s);
// Bytes left to read; SIZE_MAX for a null or foreign handle, while saving,
// after a failure, or when the position cannot be measured.
size_t RtlStateBytesRemaining(SaveLoadInfo* s);

// Little-endian helpers over the stream, for records written field by field.
void state_stream_u8(SaveLoadInfo* s, u8* v);
void state_stream_u16(SaveLoadInfo* s, u16* v);
void state_stream_u32(SaveLoadInfo* s, u32* v);
void state_stream_u64(SaveLoadInfo* s, u64* v);
