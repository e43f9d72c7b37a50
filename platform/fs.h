// File-system services for writing player files safely: flushing to disk,
// atomic replacement, directory creation and keeping an old file by link or
// copy. All return true on success; a missing file is not an error for
// platform_remove_file.
#pragma once
#include <climits>
#include <cstdio>
#include <cstddef>

// The longest path, terminator included, that the system takes.
enum { kPlatformPathMax = PATH_MAX };

// Flushes the stdio buffer and commits the file's data to the storage device.
bool platform_fsync(FILE* file);

// Renames `from` over `to` in one step (the old `to` is replaced atomically),
// then commits the directory entry.
bool platform_replace_file(const char* from, const char* to);

// Creates one directory; an existing directory is success.
bool platform_mkdir(const char* path);
// Creates a directory and every missing parent ('/' and '\' both separate).
bool platform_mkdirs(const char* path);

bool platform_file_exists(const char* path);
// Both names lead to one file (same device and inode); false when either
// cannot be read.
bool platform_same_file(const char* a, const char* b);
bool platform_is_directory(const char* path);
bool platform_remove_file(const char* path);
// Where a write that replaces `path` should land: through a symbolic link
// there (a chain of them too, relative or absolute) to the name it leads to,
// which need not exist yet, so that a file kept elsewhere by a link is
// replaced there and the link stays; `path` itself when it is no link. False
// when the name does not fit `size`.
bool platform_write_target(const char* path, char* out, size_t size);

// Calls fn(name, ctx) for every entry of a directory except "." and "..", in
// the order the system lists them. False when the directory cannot be read.
bool platform_list_directory(const char* path, void (*fn)(const char* name, void* ctx), void* ctx);

// Makes `to` a second name of `from` (hard link); where links are not possible,
// a flushed copy written through a temporary file. An existing `to` is replaced.
bool platform_link_or_copy(const char* from, const char* to);
// Copies `from` to `to` through a flushed temporary file renamed into place,
// so `to` is either the old file or the complete copy.
bool platform_copy_file_atomic(const char* from, const char* to);

// Writes `size` bytes to `path` through "<path>.tmp": write, flush, sync, close,
// rename. A failure removes the temporary file and leaves `path` untouched,
// with the system's reason in errno (0 when it gave none).
bool platform_write_file_atomic(const char* path, const void* data, size_t size);

// A file being written under a temporary name until it is committed.
struct PlatformAtomicFile {
  FILE* file;
  char final_path[kPlatformPathMax];
  char temp_path[kPlatformPathMax];
};
// Creates "<path>.tmp" afresh for binary writing (mode 0666 less the umask):
// whatever stood at that name, a symbolic link or a file left there, is
// removed as a name, never followed or written into (a folder stays, and the
// open fails). False (nothing created) on failure, with errno the reason,
// also when "<path>.tmp" is longer than the system takes (ENAMETOOLONG).
bool platform_atomic_open(PlatformAtomicFile* af, const char* path);
// Flushes, syncs, closes and renames the temporary over the final name.
// On any failure the temporary is removed, the final file is untouched and
// errno is the system's reason (0 when it gave none).
bool platform_atomic_commit(PlatformAtomicFile* af);
// Closes and removes the temporary file.
void platform_atomic_abort(PlatformAtomicFile* af);

// Test seam: called before each step that changes the disk ("write", "fsync",
// "link", "copy", "rename", "remove", "mkdir") with the path concerned. A hook
// returning true makes that step fail as if the system had refused it; a hook
// may also throw to stand for a crash at that point. Null removes the hook.
typedef bool (*PlatformFsFaultHook)(const char* op, const char* path);
void platform_fs_set_fault_hook(PlatformFsFaultHook hook);
