// Helpers shared by the launcher model's source files.
#pragma once
#include <cstddef>
#include <cstdio>

struct LauncherModel;

// Copies `src` (null reads as empty) into a buffer of `size`, cut silently.
void lm_copy(char* dst, size_t size, const char* src);
template <size_t N>
inline void lm_copy(char (&dst)[N], const char* src) {
  lm_copy(dst, N, src);
}
inline bool lm_empty(const char* s) { return !s || !s[0]; }
inline int lm_clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Opens a regular file for binary reading; null for anything else (a folder,
// a device, a path that does not open).
FILE* lm_open_media(const char* path);
// The path is a regular file that opens for reading.
bool lm_file_readable(const char* path);
// Something (a file, a folder, ...) is there under the path.
bool lm_path_exists(const char* path);
// The part after the last '/' or '\'.
const char* lm_file_name(const char* path);
// The ROM sidecar's name: the description's, or "rom.cfg".
const char* lm_rom_sidecar_name(const LauncherModel* m);

// Reads the first line of a sidecar (relative to the working folder, then
// beside the executable) and copies it to `out` when it names a readable file.
bool lm_try_cached_rom_name(const char* name, char* out, size_t size);
// Writes `content` and a line feed to folder + name (a '/' added unless the
// folder ends in one), or removes the file for empty content. A null folder
// means the name alone.
void lm_write_sidecar_in_dir(const char* folder, const char* name, const char* content);
