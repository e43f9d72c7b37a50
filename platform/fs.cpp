#include "platform/fs.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static PlatformFsFaultHook s_fault_hook;

void platform_fs_set_fault_hook(PlatformFsFaultHook hook) { s_fault_hook = hook; }

static bool fault(const char* op, const char* path) {
  return s_fault_hook && s_fault_hook(op, path ? path : "");
}

bool platform_fsync(FILE* file) {
  if (!file) return false;
  if (fflush(file) != 0) return false;
  if (fault("fsync", "")) return false;
  return fsync(fileno(file)) == 0;
}

// Commits a rename or link so that it survives a power loss: the directory
// that holds the entry is synced too. Best effort: some file systems refuse.
static void sync_parent_dir(const char* path) {
  char dir[kPlatformPathMax];
  size_t n = strlen(path);
  if (n >= sizeof(dir)) return;
  memcpy(dir, path, n + 1);
  char* slash = nullptr;
  for (char* p = dir; *p; p++)
    if (*p == '/' || *p == '\\') slash = p;
  if (slash == dir) {
    dir[1] = 0;
  } else if (slash) {
    *slash = 0;
  } else {
    strcpy(dir, ".");
  }
  int fd = open(dir, O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

bool platform_replace_file(const char* from, const char* to) {
  if (!from || !to) return false;
  if (fault("rename", to)) return false;
  if (rename(from, to) != 0) return false;
  sync_parent_dir(to);
  return true;
}

bool platform_is_directory(const char* path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool platform_list_directory(const char* path, void (*fn)(const char* name, void* ctx), void* ctx) {
  DIR* d = path ? opendir(path) : nullptr;
  if (!d) return false;
  while (const dirent* e = readdir(d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    fn(e->d_name, ctx);
  }
  closedir(d);
  return true;
}

bool platform_file_exists(const char* path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool platform_same_file(const char* a, const char* b) {
  struct stat sa, sb;
  if (!a || !b || stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool platform_mkdir(const char* path) {
  if (!path || !*path) return false;
  if (platform_is_directory(path)) return true;
  if (fault("mkdir", path)) return false;
  if (mkdir(path, 0777) == 0) return true;
  return errno == EEXIST && platform_is_directory(path);
}

bool platform_mkdirs(const char* path) {
  if (!path || !*path) return false;
  char buf[kPlatformPathMax];
  size_t n = strlen(path);
  if (n >= sizeof(buf)) return false;
  memcpy(buf, path, n + 1);
  for (size_t i = 1; i < n; i++) {
    if (buf[i] != '/' && buf[i] != '\\') continue;
    char c = buf[i];
    buf[i] = 0;
    if (!platform_mkdir(buf)) return false;
    buf[i] = c;
  }
  return platform_mkdir(buf);
}

bool platform_write_target(const char* path, char* out, size_t size) {
  if (!path || !out || size == 0) return false;
  std::string at = path;
  for (int hops = 0; hops < 40; hops++) {
    char target[kPlatformPathMax];
    const ssize_t n = readlink(at.c_str(), target, sizeof target - 1);
    if (n < 0) break;
    target[n] = 0;
    const size_t slash = at.find_last_of('/');
    at = target[0] == '/' || slash == std::string::npos ? std::string(target) : at.substr(0, slash + 1) + target;
  }
  if (at.size() + 1 > size) return false;
  memcpy(out, at.c_str(), at.size() + 1);
  return true;
}

bool platform_remove_file(const char* path) {
  if (!path) return false;
  if (fault("remove", path)) return false;
  if (unlink(path) == 0) return true;
  return errno == ENOENT;
}

bool platform_copy_file_atomic(const char* from, const char* to) {
  if (fault("copy", to)) return false;
  FILE* in = fopen(from, "rb");
  if (!in) return false;
  PlatformAtomicFile af;
  if (!platform_atomic_open(&af, to)) {
    fclose(in);
    return false;
  }
  char chunk[4096];
  bool ok = true;
  size_t got;
  while ((got = fread(chunk, 1, sizeof(chunk), in)) > 0) {
    if (fwrite(chunk, 1, got, af.file) != got) {
      ok = false;
      break;
    }
  }
  if (ferror(in)) ok = false;
  fclose(in);
  if (!ok) {
    platform_atomic_abort(&af);
    return false;
  }
  return platform_atomic_commit(&af);
}

bool platform_link_or_copy(const char* from, const char* to) {
  if (!from || !to) return false;
  if (fault("link", to)) return false;
  // A link cannot replace an existing name, so clear it first; the caller's
  // `from` still holds the data while `to` is briefly absent.
  if (!platform_remove_file(to)) return false;
  if (link(from, to) == 0) {
    sync_parent_dir(to);
    return true;
  }
  return platform_copy_file_atomic(from, to);
}

// Creates the temporary file as a new entry, never through what stands at
// its name: opened through a planted symbolic link the write would land in
// the file the link names (and the rename would then put the link in place
// of the final file), and opened over a second name of another file it would
// empty that file. So the name is created exclusively and not followed; an
// entry already there (left by a crash, or put there) is removed first, which
// takes away that name only, never what a link names or a file's other names.
// A folder cannot be removed so and stays: the open fails with that reason.
static FILE* create_temp_file(const char* temp_path) {
  for (int attempt = 0; attempt < 3; attempt++) {
    const int fd = open(temp_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      FILE* file = fdopen(fd, "wb");
      if (!file) {
        const int err = errno;
        close(fd);
        unlink(temp_path);
        errno = err;
      }
      return file;
    }
    if (errno != EEXIST) return nullptr;
    if (unlink(temp_path) != 0 && errno != ENOENT) return nullptr;
  }
  // Something puts the name back each time it is removed.
  errno = EEXIST;
  return nullptr;
}

bool platform_atomic_open(PlatformAtomicFile* af, const char* path) {
  if (!af || !path) return false;
  af->file = nullptr;
  size_t n = strlen(path);
  errno = ENAMETOOLONG;
  if (n + 1 > sizeof(af->final_path)) return false;
  memcpy(af->final_path, path, n + 1);
  // A cut temporary name would be another file, renamed over the wrong one.
  if (snprintf(af->temp_path, sizeof(af->temp_path), "%s.tmp", path) >= (int)sizeof(af->temp_path)) return false;
  errno = 0;
  if (fault("write", af->temp_path)) return false;
  af->file = create_temp_file(af->temp_path);
  return af->file != nullptr;
}

bool platform_atomic_commit(PlatformAtomicFile* af) {
  if (!af || !af->file) return false;
  // A full disk usually shows only here, when the buffered tail is flushed;
  // the reason is printed, since callers only learn that it failed.
  const char* step = nullptr;
  int err = 0;
  errno = 0;
  if (ferror(af->file)) {
    step = "write";
  } else if (!platform_fsync(af->file)) {
    step = "flush";
    err = errno;
  }
  if (fclose(af->file) != 0 && !step) {
    step = "close";
    err = errno;
  }
  af->file = nullptr;
  if (!step) {
    errno = 0;
    if (!platform_replace_file(af->temp_path, af->final_path)) {
      step = "rename";
      err = errno;
    }
  }
  if (!step) return true;
  unlink(af->temp_path);
  fprintf(stderr, "[fs] could not %s %s: %s; %s is unchanged\n", step, af->temp_path,
          err ? strerror(err) : "refused", af->final_path);
  errno = err;  // the reason, for a caller that tells the user
  return false;
}

void platform_atomic_abort(PlatformAtomicFile* af) {
  if (!af) return;
  if (af->file) fclose(af->file);
  af->file = nullptr;
  unlink(af->temp_path);
}

bool platform_write_file_atomic(const char* path, const void* data, size_t size) {
  PlatformAtomicFile af;
  if (!platform_atomic_open(&af, path)) return false;
  errno = 0;
  if (size && fwrite(data, 1, size, af.file) != size) {
    const int err = errno;
    fprintf(stderr, "[fs] could not write %s: %s; %s is unchanged\n", af.temp_path, err ? strerror(err) : "refused",
            path);
    platform_atomic_abort(&af);
    errno = err;
    return false;
  }
  return platform_atomic_commit(&af);
}
