#include "platform/fs.h"

#include <cerrno>
#include <cstring>
#include <atomic>
#include <climits>
#include <ctime>
#include <string>
#include <vector>
#include <cctype>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// Opens `path` for reading only when it is a regular file, never waiting on
// what stands there (a FIFO would wait for a writer, a device never end).
static FILE* open_regular_for_reading(const char* path) {
  const int fd = path ? open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
  if (fd < 0) return nullptr;
  struct stat st;
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int err = fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) ? (S_ISDIR(st.st_mode) ? EISDIR : ENODEV) : errno;
    close(fd);
    errno = err;
    return nullptr;
  }
  FILE* f = fdopen(fd, "rb");
  if (!f) {
    const int err = errno;
    close(fd);
    errno = err;
  }
  return f;
}

bool platform_copy_file_atomic(const char* from, const char* to) {
  if (fault("copy", to)) return false;
  FILE* in = open_regular_for_reading(from);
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

// The devices a write may go into: those that take whatever is written and
// keep nothing (the null and zero devices), or refuse it (the full device).
// Any other device may act on what it is given, or on being opened at all.
static bool discarding_device(const struct stat& st) {
  return S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 &&
         (minor(st.st_rdev) == 3 || minor(st.st_rdev) == 5 || minor(st.st_rdev) == 7);
}

const char* platform_write_refusal(const char* path) {
  struct stat st;
  if (!path || lstat(path, &st) != 0) return nullptr;
  if (S_ISCHR(st.st_mode) && !discarding_device(st)) return "it is a device that is not written into";
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (S_ISFIFO(st.st_mode)) return "it is a pipe (FIFO)";
  if (S_ISSOCK(st.st_mode)) return "it is a socket";
  if (S_ISBLK(st.st_mode)) return "it is a block device";
  return nullptr;
}

namespace {

bool same_entry(const struct stat& st, unsigned long long dev, unsigned long long ino) {
  return (unsigned long long)st.st_dev == dev && (unsigned long long)st.st_ino == ino;
}

// True while `path` names the file this write created.
bool holds_own_file(const PlatformAtomicFile* af, const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISREG(st.st_mode) && same_entry(st, af->temp_dev, af->temp_ino);
}

// Removes `path` only while it still names this write's file: another
// writer's temporary, or anything put there since, stays.
void remove_own(const PlatformAtomicFile* af, const char* path) {
  if (holds_own_file(af, path)) unlink(path);
}

// A name beside `temp` that no other writer takes: "<temp>-" and 8 random
// hex digits, or ".tmp-" and the digits in the same folder when the file
// name would grow too long. False when it does not fit.
bool private_name(const char* temp, char* out, size_t size) {
  static std::atomic<unsigned> s_counter;
  unsigned r = 0;
  if (getrandom(&r, sizeof r, GRND_NONBLOCK) != (ssize_t)sizeof r) r = 0;
  r ^= (unsigned)getpid() * 2654435761u ^ (unsigned)time(nullptr) ^ s_counter.fetch_add(0x9E3779B9u);
  const char* slash = strrchr(temp, '/');
  const char* base = slash ? slash + 1 : temp;
  int n;
  if (strlen(base) + 13 <= NAME_MAX)
    n = snprintf(out, size, "%s-%08x", temp, r);
  else
    n = snprintf(out, size, "%.*s.tmp-%08x", (int)(base - temp), temp, r);
  return n > 0 && (size_t)n < size;
}

// Renames without replacing what stands at `to` where the system can; the
// names used are this write's own, so a plain rename is the fallback.
int rename_noreplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  return rename(from, to);
}

// The folder of `path`, for a file made in it with no name yet.
std::string folder_of(const char* path) {
  const char* slash = strrchr(path, '/');
  if (!slash) return ".";
  if (slash == path) return "/";
  return std::string(path, (size_t)(slash - path));
}

// Marks the file open at `fd` as being written by this process (a lock no
// other process may take while this one lives; it ends with the process, so
// a crash leaves no lock behind).
void lock_file(int fd) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  fcntl(fd, F_SETLK, &lock);
}

// Makes a new file at `path` that this write holds locked from its first
// moment, so that another writer never takes it for a leftover: made without
// a name, locked, then given the name (which fails when the name is taken).
// Where the system cannot, it is created exclusively and locked at once.
// -1 with errno EEXIST when the name is taken.
int create_locked(const char* path) {
  int fd = open(folder_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) {
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    lock_file(fd);
    if (linkat(AT_FDCWD, self, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) return fd;
    const int err = errno;
    close(fd);
    if (err == EEXIST) {
      errno = EEXIST;
      return -1;
    }
  }
  fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) lock_file(fd);
  return fd;
}

enum class Holder { kWriter, kNone, kUnknown };

// Who holds the regular file at `path`: kWriter while another process that
// is writing it lives (a write in progress), kNone when it is a leftover,
// kUnknown when it cannot be told (the file cannot be opened, or is no
// longer the one seen).
Holder holder_of(const char* path, const struct stat& seen) {
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Holder::kUnknown;
  struct stat st;
  Holder holder = Holder::kUnknown;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && same_entry(st, (unsigned long long)seen.st_dev,
                                                                 (unsigned long long)seen.st_ino))
  {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_GETLK, &lock) == 0) holder = lock.l_type != F_UNLCK ? Holder::kWriter : Holder::kNone;
  }
  close(fd);
  return holder;
}

bool held_by_writer(const char* path, const struct stat& seen) { return holder_of(path, seen) == Holder::kWriter; }

// Creates the temporary file as a new entry, never through what stands at
// its name: opened through a planted symbolic link the write would land in
// the file the link names (and the rename would then put the link in place
// of the final file), and opened over a second name of another file it would
// empty that file. So the name is created exclusively and not followed; an
// entry already there (left by a crash, or put there) is removed first, which
// takes away that name only, never what a link names or a file's other names.
// A folder cannot be removed so and stays: the open fails with that reason.
// A temporary another writer is still writing is left to it: this write
// takes a name of its own.
int create_temp_file(PlatformAtomicFile* af) {
  for (int attempt = 0; attempt < 3; attempt++) {
    const int fd = create_locked(af->temp_path);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
    struct stat st;
    if (lstat(af->temp_path, &st) != 0) continue;
    if (S_ISREG(st.st_mode) && held_by_writer(af->temp_path, st)) {
      char own[kPlatformPathMax];
      for (int tries = 0; tries < 3; tries++) {
        if (!private_name(af->temp_path, own, sizeof own)) {
          errno = ENAMETOOLONG;
          return -1;
        }
        const int mine = create_locked(own);
        if (mine < 0 && errno == EEXIST) continue;
        if (mine < 0) return -1;
        memcpy(af->temp_path, own, strlen(own) + 1);
        return mine;
      }
      errno = EEXIST;
      return -1;
    }
    if (unlink(af->temp_path) != 0 && errno != ENOENT) return -1;
  }
  // Something puts the name back each time it is removed.
  errno = EEXIST;
  return -1;
}

// Opens the character device at `path` for the write to go into it, never
// waiting on it and never making it the terminal of this process.
bool open_device(PlatformAtomicFile* af, const char* path) {
  const int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !discarding_device(st) || isatty(fd)) {
    af->refused = "it changed while it was opened";
    close(fd);
    errno = EPERM;
    return false;
  }
  af->file = fdopen(fd, "wb");
  if (!af->file) {
    const int err = errno;
    close(fd);
    errno = err;
    return false;
  }
  af->device = true;
  return true;
}

}  // namespace

bool platform_atomic_open(PlatformAtomicFile* af, const char* path) {
  if (!af || !path) return false;
  af->file = nullptr;
  af->device = false;
  af->refused = nullptr;
  af->failed_step = nullptr;
  af->temp_dev = af->temp_ino = 0;
  af->final_path[0] = af->temp_path[0] = 0;
  size_t n = strlen(path);
  errno = ENAMETOOLONG;
  if (n + 1 > sizeof(af->final_path)) return false;
  memcpy(af->final_path, path, n + 1);
  // A cut temporary name would be another file, renamed over the wrong one;
  // the name of this write's own, taken at the commit, must fit as well.
  if (snprintf(af->temp_path, sizeof(af->temp_path), "%s.tmp", path) >= (int)sizeof(af->temp_path)) return false;
  char own[kPlatformPathMax];
  if (!private_name(af->temp_path, own, sizeof own)) return false;
  errno = 0;
  if (fault("write", af->temp_path)) return false;
  // Only a regular file (or a link, which the rename replaces) is replaced.
  struct stat st;
  if (lstat(path, &st) == 0 && discarding_device(st)) {
    if (open_device(af, path)) return true;
    if (af->refused) fprintf(stderr, "[fs] %s was not written: %s\n", path, af->refused);
    return false;
  }
  // A folder there stays what it is: the rename over it fails.
  const char* refusal = platform_write_refusal(path);
  if (refusal && !S_ISDIR(st.st_mode)) {
    af->refused = refusal;
    fprintf(stderr, "[fs] %s was not written: %s, and nothing there is replaced\n", path, af->refused);
    errno = EPERM;
    return false;
  }
  const int fd = create_temp_file(af);
  if (fd < 0) return false;
  if (fstat(fd, &st) != 0 || !(af->file = fdopen(fd, "wb"))) {
    const int err = errno;
    close(fd);
    unlink(af->temp_path);
    errno = err;
    return false;
  }
  af->temp_dev = (unsigned long long)st.st_dev;
  af->temp_ino = (unsigned long long)st.st_ino;
  return true;
}

namespace {

// Puts this write's temporary in place of the final name. The temporary
// name may be shared with other writers (and the folder with other
// programs), so what stands there is first moved to a name of this write's
// own and checked to be this write's file; only then is it renamed over the
// final name. Something else found there goes back where it was (or, when
// the name was taken again meanwhile, is removed as a name) and nothing is
// published. False with the step and errno set.
bool publish(PlatformAtomicFile* af, const char** step) {
  *step = "rename";
  if (fault("rename", af->final_path)) {
    errno = 0;
    return false;
  }
  char own[kPlatformPathMax];
  const char* from = af->temp_path;
  const char* shared_suffix = af->temp_path + strlen(af->temp_path) - 4;
  const bool shared = strlen(af->temp_path) >= 4 && strcmp(shared_suffix, ".tmp") == 0;
  if (shared) {
    if (!private_name(af->temp_path, own, sizeof own)) {
      errno = ENAMETOOLONG;
      return false;
    }
    if (rename_noreplace(af->temp_path, own) != 0) return false;
    from = own;
  }
  if (!holds_own_file(af, from)) {
    *step = "publish";
    if (shared && rename_noreplace(own, af->temp_path) != 0) unlink(own);
    errno = EBUSY;
    return false;
  }
  errno = 0;
  const bool refused = fault("publish", af->final_path);
  if (refused || rename(from, af->final_path) != 0) {
    const int err = refused ? 0 : errno;
    if (refused) *step = "publish";
    if (shared && rename_noreplace(own, af->temp_path) != 0) remove_own(af, own);
    errno = err;
    return false;
  }
  sync_parent_dir(af->final_path);
  return true;
}

// Whether `name` is one a write of the file named `base` takes for its
// temporary: "<base>.tmp", or a name of a write's own, "<base>.tmp-" and 8
// hex digits (".tmp-" and the digits alone where the file's name is too
// long for that, so `short_own` is set).
bool temporary_name_of(const char* name, const std::string& base, bool short_own) {
  const char* rest = nullptr;
  if (strncmp(name, base.c_str(), base.size()) == 0 && strncmp(name + base.size(), ".tmp", 4) == 0)
    rest = name + base.size() + 4;
  else if (short_own && strncmp(name, ".tmp-", 5) == 0)
    rest = name + 4;
  if (!rest) return false;
  if (!*rest) return true;
  if (rest[0] != '-' || strlen(rest) != 9) return false;
  for (const char* p = rest + 1; *p; p++)
    if (!isxdigit((unsigned char)*p)) return false;
  return true;
}

// Removes what earlier writes of `final_path` left behind: regular files at
// its temporary names that no live writer holds (a write stopped between its
// steps, by a crash or a kill). A file being written stays, as does one that
// cannot be told (no right to open it) and anything that is no regular file.
void clear_leftovers(const char* final_path) {
  const std::string folder = folder_of(final_path);
  const char* slash = strrchr(final_path, '/');
  const std::string base = slash ? slash + 1 : final_path;
  const bool short_own = base.size() + 4 + 13 > NAME_MAX;
  DIR* d = opendir(folder.c_str());
  if (!d) return;
  std::vector<std::string> found;
  while (const dirent* e = readdir(d))
    if (temporary_name_of(e->d_name, base, short_own)) found.push_back(e->d_name);
  closedir(d);
  for (const std::string& name : found) {
    const std::string path = slash ? std::string(final_path, (size_t)(slash - final_path) + 1) + name : name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (holder_of(path.c_str(), st) != Holder::kNone) continue;
    if (fault("remove", path.c_str())) continue;
    unlink(path.c_str());
  }
}

}  // namespace

bool platform_atomic_commit(PlatformAtomicFile* af) {
  if (!af || !af->file) return false;
  // A full disk usually shows only here, when the buffered tail is flushed;
  // the reason is printed, since callers only learn that it failed.
  const char* step = nullptr;
  int err = 0;
  errno = 0;
  if (af->device) {
    if (ferror(af->file)) {
      step = "write";
    } else if (fflush(af->file) != 0) {
      step = "write";
      err = errno;
    }
    if (fclose(af->file) != 0 && !step) {
      step = "close";
      err = errno;
    }
    af->file = nullptr;
    if (!step) return true;
    af->failed_step = step;
    fprintf(stderr, "[fs] could not %s into %s: %s\n", step, af->final_path, err ? strerror(err) : "refused");
    errno = err;
    return false;
  }
  if (ferror(af->file)) {
    step = "write";
  } else if (!platform_fsync(af->file)) {
    step = "flush";
    err = errno;
  }
  // The file stays open (and so marked as being written) until it is in
  // place; its bytes are on the disk already.
  if (!step) {
    errno = 0;
    if (publish(af, &step)) {
      fclose(af->file);
      af->file = nullptr;
      clear_leftovers(af->final_path);
      return true;
    }
    err = errno;
  }
  remove_own(af, af->temp_path);
  fclose(af->file);
  af->file = nullptr;
  af->failed_step = step;
  if (err == EBUSY && strcmp(step, "publish") == 0)
    fprintf(stderr,
            "[fs] could not publish %s: another program replaced it before it was put in place; %s is unchanged\n",
            af->temp_path, af->final_path);
  else
    fprintf(stderr, "[fs] could not %s %s: %s; %s is unchanged\n", step, af->temp_path,
            err ? strerror(err) : "refused", af->final_path);
  errno = err;  // the reason, for a caller that tells the user
  return false;
}

void platform_atomic_abort(PlatformAtomicFile* af) {
  if (!af) return;
  const bool device = af->device;
  if (af->file) {
    if (!device) remove_own(af, af->temp_path);
    fclose(af->file);
  }
  af->file = nullptr;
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
