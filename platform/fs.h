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
// so `to` is either the old file or the complete copy. Only a regular file is
// copied: anything else at `from` (a FIFO, a device, a folder) fails at once,
// without waiting on it, and `to` is untouched.
bool platform_copy_file_atomic(const char* from, const char* to);

// Writes `size` bytes to `path` through "<path>.tmp": write, flush, sync, close,
// rename. A failure removes the temporary file and leaves `path` untouched,
// with the system's reason in errno (0 when it gave none). What stands at
// `path` decides as platform_atomic_open says; a symbolic link there is
// replaced (see platform_write_target for writing through it).
bool platform_write_file_atomic(const char* path, const void* data, size_t size);

// Why a write that replaces `path` must not go there, the name itself not
// followed: "it is a folder", "it is a pipe (FIFO)", "it is a socket", "it
// is a block device" or "it is a device that is not written into"; null when
// a write may go ahead (no entry yet, a regular file, a symbolic link, which
// the write replaces, or a device that keeps nothing of what it is given,
// such as a null device, which is written into).
const char* platform_write_refusal(const char* path);

// A file being written under a temporary name until it is committed.
struct PlatformAtomicFile {
  FILE* file;
  char final_path[kPlatformPathMax];
  char temp_path[kPlatformPathMax];
  // The write goes into a character device at the final name (such as a
  // null device, which keeps nothing): no temporary, nothing renamed.
  bool device;
  // Set when platform_atomic_open refused what stands at the final name:
  // the reason, as platform_write_refusal gives it.
  const char* refused;
  // Set when platform_atomic_commit failed: the step that did, "write"
  // (an earlier write into the file), "flush" (the data could not be put
  // on the disk), "close", "rename" or "publish" (the file could not be
  // put in place).
  const char* failed_step;
  // The temporary file created, as the system knows it.
  unsigned long long temp_dev, temp_ino;
};
// Creates "<path>.tmp" afresh for binary writing (mode 0666 less the umask):
// whatever stood at that name, a symbolic link or a file left there, is
// removed as a name, never followed or written into (a folder stays, and the
// open fails). While another program is still writing "<path>.tmp" (each
// write marks its temporary so until it is in place), a name of this write's
// own ("<path>.tmp-" and 8 hex digits) is taken instead, so two programs
// writing one file never take each other's temporary. False (nothing created) on failure,
// with errno the reason, also when the temporary name is longer than the
// system takes (ENAMETOOLONG).
// What stands at `path` is never replaced unless it is a regular file or a
// symbolic link: a null, zero or full device there (one that keeps nothing
// of what it is given) is opened for writing without waiting and written
// into (`device` set); a pipe, a socket, a block device or any other device
// is refused (`refused` says why, errno is EPERM) and nothing is made. A
// folder there stays, as the rename over it fails.
bool platform_atomic_open(PlatformAtomicFile* af, const char* path);
// Flushes, syncs, closes and renames the temporary over the final name.
// What is put in place is always the file this write made: the temporary
// is moved to a name of this write's own and checked to be that file before
// the final rename, and when something else had taken its place the write
// fails (errno EBUSY) and publishes nothing. On any failure the temporary is
// removed, the final file is untouched, `failed_step` says which step failed
// and errno is the system's reason (0 when it gave none). Into a device:
// flushed and closed, nothing renamed.
// Once the file is in place, what earlier writes of it left behind is
// removed: "<path>.tmp" and "<path>.tmp-" with 8 hex digits that no live
// writer holds (a write that stopped, say by a crash, between its steps).
bool platform_atomic_commit(PlatformAtomicFile* af);
// Closes and removes the temporary file (by its name only while that name
// still holds this write's file).
void platform_atomic_abort(PlatformAtomicFile* af);

// Test seam: called before each step that changes the disk ("write", "fsync",
// "link", "copy", "rename", "remove", "mkdir") with the path concerned, and
// ("publish", the final name) between the two renames of a commit, after the
// temporary took the name of the write's own and before that is renamed over
// the final name. A hook returning true makes that step fail as if the
// system had refused it; a hook may also throw to stand for a crash at that
// point. Null removes the hook.
typedef bool (*PlatformFsFaultHook)(const char* op, const char* path);
void platform_fs_set_fault_hook(PlatformFsFaultHook hook);
