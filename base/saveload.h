// The one stream every machine component saves into and loads from. The same
// component function serves both directions: it hands each block to `func`,
// which copies out of the record when saving and into it when loading.
#pragma once
#include "base/types.h"

struct SaveLoadInfo;
typedef void (*SaveLoadFunc)(SaveLoadInfo* self, void* data, size_t length);
typedef bool (*SaveLoadPeekFunc)(SaveLoadInfo* self, size_t offset, void* buffer, size_t length);

// Common head of every stream form; the form's own fields follow it.
struct SaveLoadInfo {
  SaveLoadFunc func;
  SaveLoadPeekFunc peek;  // null while saving
};

static inline void saveload_bytes(SaveLoadInfo* s, void* data, size_t length) {
  s->func(s, data, length);
}
