// Paths of the running executable and absolute paths, shared by the desktop
// host and the launcher. Both run on the caller's thread and keep no state.
// Tests point them at a made-up executable with platform_exe_path_override
// (platform/process.h), so nothing is ever written beside a test binary.
#pragma once
#include <cstddef>

// `path` made absolute against the working folder (no resolving of links or
// dots); 1 when it fits `size`, else 0.
int velmora_abspath(const char* path, char* dest, size_t size);
// Full path of the running executable; 1 when it was read and fits `size`.
int velmora_exe_path(char* buffer, size_t size);
// The executable's file name without its folder and without a final ".exe" (any
// case, only for names longer than four characters). 0 when the buffer is
// null or empty (untouched), the path cannot be read within 1023 characters,
// the name is empty or does not fit (the buffer is then the empty text).
int velmora_exe_basename(char* dest, size_t size);
// The executable's folder, up to and including its last '/' or '\', followed
// at once by `relative`. 0 without writing when an argument is null, the size
// is 0, the path cannot be read, holds no separator or its folder is "." or
// starts with "./" or ".\"; 0 with the text cut when it does not fit.
int velmora_exe_dir_path(const char* relative, char* buffer, size_t size);
