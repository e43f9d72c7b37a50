/*
 * Reads files under a size limit, writes settings files back by replacement and takes their text
 * apart, with small string, byte-array and packed-block helpers beside that. Reads go through one
 * gate, OpenRegularFileFd, which judges the descriptor it has opened; the whole-file readers then
 * gather the bytes and end them with a NUL. The tokenizers rely on that NUL and cut the same
 * buffer in place, so the tokens live as long as the buffer does. Writes and removals first
 * resolve the path through settings_target. Include tracking is kept in a chain record owned by
 * the caller, where each Enter needs its Leave.
 */
#include "base/ini_text.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fatal.h"
#include "platform/fs.h"

// A null outcome is replaced by a local one, so the code below can record the result without
// testing for it. The size starts at -1, which tells a file that was refused from one that
// reported 0 bytes. A file of exactly max_size bytes passes.
int OpenRegularFileFd(const char* path, FileReadOutcome* outcome, u64 max_size) {
  FileReadOutcome unused;
  FileReadOutcome& how = outcome ? *outcome : unused;
  how = FileReadOutcome{0, -1, 0};
  if (!path) {
    how.error = errno = EINVAL;
    return -1;
  }
  // A folder, a device or a pipe opens on Linux but has no end to read to
  // (and a pipe would wait for a writer): only regular files are read.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    how.error = errno;
    return -1;
  }
  // The checks ask the descriptor and not the path, so they describe the very file that will be
  // read even if the name is pointed elsewhere meanwhile.
  struct stat st;
  if (fstat(fd, &st) != 0) {
    how.error = errno;
  } else {
    how.file_type = (unsigned)(st.st_mode & S_IFMT);
    if (!S_ISREG(st.st_mode))
      how.error = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
    else if (st.st_size < 0 || (max_size && (u64)st.st_size > max_size))
      how.error = EFBIG;
  }
  if (!how.error) {
    how.size_reported = st.st_size;
    // Reads of the file then wait as usual.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) how.error = errno;
  }
  if (how.error) {
    close(fd);
    // close may change errno, so the recorded reason is put back after it.
    errno = how.error;
    return -1;
  }
  return fd;
}

FILE* OpenRegularFile(const char* path, const char* mode, FileReadOutcome* outcome, u64 max_size) {
  FileReadOutcome unused;
  FileReadOutcome& how = outcome ? *outcome : unused;
  const int fd = OpenRegularFileFd(path, &how, max_size);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, mode && mode[0] ? mode : "rb");
  // On success the stream owns the descriptor and fclose closes it; when fdopen fails it still
  // belongs to this function and would leak without the close.
  if (!f) {
    how.error = errno;
    close(fd);
    errno = how.error;
  }
  return f;
}

// The file type is tested before the error, since a refused folder or device carries both. The
// text for other kinds sits in a per-thread buffer, valid until the next such call on the same
// thread.
const char* FileReadRefusal(const FileReadOutcome& how) {
  static thread_local char text[160];
  if (how.file_type == S_IFDIR) return "is a folder";
  if (how.file_type && how.file_type != S_IFREG) {
    const char* kind = how.file_type == S_IFIFO ? "a FIFO"
                       : how.file_type == S_IFCHR ? "a character device"
                       : how.file_type == S_IFBLK ? "a block device"
                       : how.file_type == S_IFSOCK ? "a socket"
                                                   : "of another kind";
    snprintf(text, sizeof text, "is not a regular file (%s)", kind);
    return text;
  }
  if (how.error == EFBIG) {
    return "is too large to be read";
  }
  return nullptr;
}

u8* ReadWholeFileWithOutcome(const char* path, size_t* length, FileReadOutcome* outcome) {
  FileReadOutcome unused;
  FileReadOutcome& how = outcome ? *outcome : unused;
  if (length) *length = 0;
  const int fd = OpenRegularFileFd(path, &how, kReadWholeFileMax);
  if (fd < 0) return nullptr;
  // The size is only a first guess: room for one byte more shows whether
  // the file holds more than it said. A file that says 0 (a /proc file) is
  // read in pages, as some of them must be.
  size_t room = (size_t)how.size_reported + 1 > 4096 ? (size_t)how.size_reported + 1 : 4096;
  // The extra byte beyond room is never offered to read, so the closing NUL fits even when the
  // buffer is full. A file reporting 5000 bytes gets room 5001: the first read can bring 5000, and
  // the next one returns 0 and ends the loop without growing.
  u8* buf = (u8*)malloc(room + 1);
  if (!buf) {
    close(fd);
    Die("malloc failed");
  }
  size_t got = 0;
  for (;;) {
    const ssize_t n = read(fd, buf + got, room - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The bytes already read are kept: the loop ends as at the end of the file, and only
      // how.error shows that the content is partial.
      how.error = errno;
      break;
    }
    if (n == 0) break;
    got += (size_t)n;
    if (got < room) continue;
    // Reached only with a full buffer, this catches a file that holds more than the size it
    // reported at the open.
    if (got > kReadWholeFileMax) {
      free(buf);
      close(fd);
      how.error = EFBIG;
      return nullptr;
    }
    // Room doubles but stops at 4096 bytes past the limit. A buffer filled at that size is over
    // the limit, so the test above ends the loop; a file of exactly the limit still fits.
    room = room * 2 < kReadWholeFileMax + 4096 ? room * 2 : kReadWholeFileMax + 4096;
    u8* grown = (u8*)realloc(buf, room + 1);
    if (!grown) {
      free(buf);
      close(fd);
      Die("malloc failed");
    }
    buf = grown;
  }
  close(fd);
  buf[got] = 0;
  if (length) *length = got;
  return buf;
}

// The strict form: a partial read is thrown away, and *length is left untouched on failure.
u8* ReadWholeFile(const char* path, size_t* length) {
  FileReadOutcome how;
  size_t size = 0;
  u8* data = ReadWholeFileWithOutcome(path, &size, &how);
  if (how.error) {
    free(data);
    errno = how.error;
    return nullptr;
  }
  if (length) *length = size;
  return data;
}

// Compacts in place: kept never passes i, so no unread byte is overwritten. The buffer needs size
// + 1 bytes, because with no NUL inside the end mark lands at text[size].
size_t IniDropNulBytes(char* text, size_t size) {
  size_t kept = 0;
  for (size_t i = 0; i < size; i++)
    if (text[i]) text[kept++] = text[i];
  text[kept] = 0;
  return kept;
}

char* ReadWholeIniText(const char* path, size_t* length, FileReadOutcome* outcome) {
  size_t size = 0;
  char* text = outcome ? (char*)ReadWholeFileWithOutcome(path, &size, outcome) : (char*)ReadWholeFile(path, &size);
  if (!text) return nullptr;
  // A line cut by a failed read could give a wrong value: the text ends
  // with its last whole line.
  if (outcome && outcome->error) {
    while (size > 0 && text[size - 1] != '\n') size--;
    text[size] = 0;
  }
  size = IniDropNulBytes(text, size);
  if (length) *length = size;
  return text;
}

// Where a settings file at `path` is written: through a symbolic link there
// to the name it leads to (which need not exist yet). False, with errno, when
// the name is too long or the links lead round in a loop, which no write may
// replace.
static bool settings_target(const char* path, char* target, size_t size) {
  if (!path || !platform_write_target(path, target, size)) {
    errno = ENAMETOOLONG;
    return false;
  }
  struct stat st;
  // lstat looks at the name itself, so a link still standing here after the resolving is one that
  // leads to no final name.
  if (lstat(target, &st) == 0 && S_ISLNK(st.st_mode)) {
    errno = ELOOP;
    return false;
  }
  return true;
}

bool OpenWholeFileReplacing(PlatformAtomicFile* af, const char* path) {
  char target[kPlatformPathMax];
  if (!af) return false;
  // The record is cleared before anything can fail, so a caller may read its fields after a false
  // return.
  af->file = nullptr;
  af->device = false;
  af->refused = af->failed_step = nullptr;
  af->final_path[0] = af->temp_path[0] = 0;
  if (!settings_target(path, target, sizeof target)) return false;
  struct stat st;
  const bool existed = lstat(target, &st) == 0 && S_ISREG(st.st_mode);
  if (!platform_atomic_open(af, target)) return false;
  // The mode is set on the temporary file before the commit, so the new file never appears under
  // its final name with other permissions. The mask 07777 drops the file-type bits that st_mode
  // also holds.
  if (existed && !af->device) fchmod(fileno(af->file), st.st_mode & 07777);
  return true;
}

bool WriteWholeFileReplacing(const char* path, const void* data, size_t size) {
  PlatformAtomicFile af;
  if (!OpenWholeFileReplacing(&af, path)) return false;
  // Cleared so that a short write which sets no errno reports 0 and not a leftover from an earlier
  // call.
  errno = 0;
  if (size && fwrite(data, 1, size, af.file) != size) {
    const int err = errno;
    platform_atomic_abort(&af);
    errno = err;
    return false;
  }
  return platform_atomic_commit(&af);
}

bool RemoveWholeFile(const char* path) {
  char target[kPlatformPathMax];
  if (!settings_target(path, target, sizeof target)) return false;
  struct stat st;
  if (lstat(target, &st) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode)) {
    errno = EPERM;
    return false;
  }
  return platform_remove_file(target);
}

bool IniFileReadOnly(const char* path) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return false;
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(path, W_OK) != 0;
}

// The total is tested first, then the loop, then the depth, so a file that includes itself at the
// deepest level is reported as a loop. Files are compared by device and inode, which also catches
// one file reached under two names. With 12 files open the including one is at level 11, and a
// further include is refused.
IniIncludeVerdict IniIncludeCheck(const IniIncludeChain* chain, const char* path) {
  if (chain->files >= kIniMaxIncludedFiles) return kIniIncludeTooMany;
  struct stat st;
  const bool known = path && stat(path, &st) == 0;  // an unknown one: the read then fails and says so
  const int open = chain->open < kIniMaxIncludeChain ? chain->open : kIniMaxIncludeChain;
  for (int i = 0; known && i < open; i++)
    if (chain->device[i] == (u64)st.st_dev && chain->inode[i] == (u64)st.st_ino) return kIniIncludeLoop;
  // The file read first is level 0, so the chain holds one file more.
  if (chain->open > kIniMaxIncludeDepth) return kIniIncludeTooDeep;
  return kIniIncludeRead;
}

void IniIncludeEnter(IniIncludeChain* chain, const char* path) {
  chain->files++;
  // The count rises even when the arrays are full, so that each IniIncludeLeave takes back exactly
  // one Enter. The files total is never lowered.
  const int at = chain->open++;
  if (at >= kIniMaxIncludeChain) return;
  struct stat st;
  const bool known = path && stat(path, &st) == 0;
  // No file has inode 0, so an unknown one matches nothing.
  chain->device[at] = known ? (u64)st.st_dev : 0;
  chain->inode[at] = known ? (u64)st.st_ino : 0;
}

void IniIncludeLeave(IniIncludeChain* chain) {
  if (chain->open > 0) chain->open--;
}

const char* IniIncludeSkipReason(IniIncludeVerdict verdict) {
  switch (verdict) {
    case kIniIncludeLoop: return "that file is already being read (it includes itself)";
    case kIniIncludeTooMany:
      static_assert(kIniMaxIncludedFiles == 64, "the reason names the limit");
      return "more than 64 files are included";
    case kIniIncludeTooDeep:
      static_assert(kIniMaxIncludeDepth == 11, "the reason names the limit");
      return "includes nest deeper than 11 levels";
    default: return "";
  }
}

static bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The comment is cut before the trailing blanks, so "a = 1  # x" gives "a = 1"; a '#' inside
// quotes starts a comment too. A text ending in a newline yields one more, empty line before the
// null.
char* NextLineStripComments(char** cursor) {
  char* line = *cursor;
  if (!line) return nullptr;
  char* nl = strchr(line, '\n');
  if (nl) {
    *nl = 0;
    *cursor = nl + 1;
  } else {
    *cursor = nullptr;
  }
  if (char* hash = strchr(line, '#')) *hash = 0;
  char* end = line + strlen(line);
  while (end > line && (IsBlank(end[-1]) || end[-1] == '\r')) end--;
  *end = 0;
  while (IsBlank(*line)) line++;
  return line;
}

char* NextDelim(char** cursor, int delimiter) {
  char* item = *cursor;
  if (!item) return nullptr;
  while (IsBlank(*item)) item++;
  char* d = strchr(item, delimiter);
  // strchr finds the terminator when asked for 0; stepping past it would leave the cursor outside
  // the text, so delimiter 0 takes the rest. With ',' the text "a," gives "a", then an empty item,
  // then null.
  if (d && delimiter != 0) {
    *d = 0;
    *cursor = d + 1;
  } else {
    *cursor = nullptr;
  }
  return item;
}

// The cursor never turns null here: at the end of the text it rests on the NUL and each call
// returns an empty token, so a loop must stop on that.
char* NextPossiblyQuotedString(char** cursor) {
  char* p = *cursor;
  if (!p) return nullptr;
  while (IsBlank(*p)) p++;
  char* token;
  char* end;
  if (*p == '"') {
    token = p + 1;
    end = strchr(token, '"');
    if (!end) end = token + strlen(token);
  } else {
    token = p;
    end = p;
    while (*end && !IsBlank(*end)) end++;
  }
  char* next = end;
  // Only a real separator or closing quote is overwritten and stepped over; at the end of the text
  // next stays on the NUL.
  if (*end) {
    *end = 0;
    next = end + 1;
  }
  while (IsBlank(*next)) next++;
  *cursor = next;
  return token;
}

// Only the first '=' counts: "key = a=b" gives "key" and "a=b". Trailing blanks of the value stay,
// and the key may be empty.
char* SplitKeyValue(char* line) {
  char* eq = strchr(line, '=');
  if (!eq) return nullptr;
  char* kend = eq;
  while (kend > line && IsBlank(kend[-1])) kend--;
  *kend = 0;
  char* value = eq + 1;
  while (IsBlank(*value)) value++;
  return value;
}

static int FoldAscii(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

bool StringEqualsNoCase(const char* a, const char* b) {
  for (;; a++, b++) {
    // The u8 casts keep bytes above 127 from turning negative. A shorter string stops here, as its
    // NUL differs from the other's character.
    if (FoldAscii((u8)*a) != FoldAscii((u8)*b)) return false;
    if (!*a) return true;
  }
}

const char* StringStartsWithNoCase(const char* string, const char* prefix) {
  for (; *prefix; string++, prefix++)
    if (FoldAscii((u8)*string) != FoldAscii((u8)*prefix)) return nullptr;
  return string;
}

const char* SkipPrefix(const char* string, const char* prefix) {
  size_t n = strlen(prefix);
  return strncmp(string, prefix, n) == 0 ? string + n : nullptr;
}

// Leaves the line unmodified, and sets *commented even when the answer is false. After the key
// only blanks may come before '=', so "keys=1" does not set "key".
bool IniLineSetsKey(const char* line, const char* key, bool* commented) {
  while (IsBlank(*line)) line++;
  *commented = *line == '#';
  if (*commented) {
    line++;
    while (IsBlank(*line)) line++;
  }
  const char* rest = StringStartsWithNoCase(line, key);
  if (!rest) return false;
  while (IsBlank(*rest)) rest++;
  return *rest == '=';
}

bool IniSectionHeader(const char* line, const char** name, size_t* length) {
  while (IsBlank(*line)) line++;
  if (*line != '[') return false;
  const char* start = line + 1;
  // Stopping at '#' as well as ']' refuses "[a#b]", whose end a comment would have cut off. The
  // name points into the line without a NUL of its own, so it must be used with its length.
  const char* close = start + strcspn(start, "]#");
  if (*close != ']') return false;
  const char* rest = close + 1;
  while (IsBlank(*rest) || *rest == '\r') rest++;
  if (*rest && *rest != '#') return false;
  *name = start;
  *length = (size_t)(close - start);
  return true;
}

char* ReplaceFilenameWithNewPath(const char* path, const char* new_name) {
  size_t dir = 0;
  // An absolute new_name ends the loop at once and leaves dir at 0. Otherwise dir ends just past
  // the last separator: "cfg/a.ini" gives 4, and with "b.ini" the result is "cfg/b.ini".
  for (size_t i = 0; new_name[0] != '/' && path[i]; i++)
    if (path[i] == '/' || path[i] == '\\') dir = i + 1;
  size_t n = strlen(new_name);
  char* result = (char*)malloc(dir + n + 1);
  if (!result) Die("malloc failed");
  memcpy(result, path, dir);
  memcpy(result + dir, new_name, n + 1);
  return result;
}

void StrSet(char** slot, const char* text) {
  // The copy is made before the old string is freed, so text may point into *slot itself.
  char* copy = strdup(text);
  if (!copy) Die("malloc failed");
  free(*slot);
  *slot = copy;
}

bool ParseBool(const char* text, bool* out) {
  bool value = false;
  bool ok = false;
  // The first character picks the one or two words possible and the rest must match in full, so
  // "10" and an empty text are refused.
  switch (FoldAscii((u8)text[0])) {
    case '1': ok = text[1] == 0; value = true; break;
    case '0': ok = text[1] == 0; value = false; break;
    case 't': ok = StringEqualsNoCase(text + 1, "rue"); value = true; break;
    case 'f': ok = StringEqualsNoCase(text + 1, "alse"); value = false; break;
    case 'y': ok = StringEqualsNoCase(text + 1, "es"); value = true; break;
    case 'n': ok = StringEqualsNoCase(text + 1, "o"); value = false; break;
    case 'o':
      if (StringEqualsNoCase(text + 1, "n")) {
        ok = true;
        value = true;
      } else if (StringEqualsNoCase(text + 1, "ff")) {
        ok = true;
        value = false;
      }
      break;
    default: break;
  }
  if (out) {
    if (ok) *out = value;
    return ok;
  }
  return ok && value;
}

static void ByteArray_Reserve(ByteArray* array, size_t needed) {
  if (needed <= array->capacity) return;
  // Growing by half plus 8 keeps repeated small appends from reallocating each time: capacity 0
  // grows to 8, and 100 to 158.
  size_t grown = array->capacity + array->capacity / 2 + 8;
  size_t cap = needed > grown ? needed : grown;
  u8* data = (u8*)realloc(array->data, cap);
  if (!data) Die("memory allocation failed");
  array->data = data;
  array->capacity = cap;
}

// Bytes gained by growing are uninitialized, and shrinking keeps the capacity.
void ByteArray_Resize(ByteArray* array, size_t new_size) {
  ByteArray_Reserve(array, new_size);
  array->size = new_size;
}

// The source must not lie inside the array itself, since the reserve may move the storage before
// the copy.
void ByteArray_AppendData(ByteArray* array, const void* data, size_t length) {
  if (length > SIZE_MAX - array->size) Die("memory allocation failed");
  ByteArray_Reserve(array, array->size + length);
  if (length) memcpy(array->data + array->size, data, length);
  array->size += length;
}

void ByteArray_Destroy(ByteArray* array) {
  free(array->data);
  array->data = nullptr;
  array->size = 0;
  array->capacity = 0;
}

static u32 Read16(const u8* p) { return p[0] | p[1] << 8; }
static u32 Read24(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16; }
// The top byte is widened first, as shifting it as an int could reach the sign bit.
static u32 Read32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | (u32)p[3] << 24; }

// The layout is an offset table, the element data, an optional remap table with its count, and a
// footer word. The footer's low 12 bits count the offsets, which is one less than the elements,
// because element 0 starts right after the table. With 16-bit offsets 3 and 5 the table takes 4
// bytes, so element 0 covers bytes 4 to 7, element 1 bytes 7 to 9, and element 2 runs from 9 to
// the end of the body, ends excluded.
MemBlk FindIndexInMemblk(MemBlk block, size_t index) {
  const MemBlk none = {nullptr, 0};
  if (!block.ptr || block.size < 2) return none;
  u32 footer = Read16(block.ptr + block.size - 2);
  size_t count = footer & 0xfff;
  size_t body = block.size - 2;
  // With a remap the footer counts the remap entries less one, and the stored word before it takes
  // over as the offset count. Entries are one byte wide while that count is below 256.
  if (footer & 0x4000) {
    if (block.size < 4) return none;
    u32 remap_count = Read16(block.ptr + block.size - 4);
    size_t entry = remap_count < 256 ? 1 : 2;
    size_t table = (count + 1) * entry;
    if (index > count || table > block.size - 4) return none;
    body = block.size - 4 - table;
    const u8* remap = block.ptr + body;
    index = entry == 1 ? remap[index] : Read16(remap + index * 2);
    count = remap_count;
  }
  size_t width = (footer & 0x8000) ? 2 : 4;
  // The remapped index comes from the data, so it is checked here like a direct one. Dividing the
  // body by the width proves that the whole offset table fits before an offset is read.
  if (index > count || count > body / width) return none;
  size_t table = count * width;
  auto offset = [&](size_t k) -> u64 {
    const u8* p = block.ptr + k * width;
    return width == 2 ? Read16(p) : Read32(p);
  };
  u64 start = index == 0 ? table : table + offset(index - 1);
  u64 end = index == count ? body : table + offset(index);
  // Offsets are data too: a pair that runs backwards or past the body gives no element.
  if (start > end || end > body) return none;
  return MemBlk{block.ptr + start, (size_t)(end - start)};
}

// The block holds a 16-bit count, that many 3-byte addresses, then as many 3-byte offsets. The
// binary search needs the addresses in ascending order.
const u8* FindAddrInMemblk(MemBlk block, u32 address) {
  if (!block.ptr || block.size < 2) return nullptr;
  size_t n = Read16(block.ptr);
  if (block.size < 2 + 6 * n) return nullptr;
  const u8* addrs = block.ptr + 2;
  const u8* offsets = addrs + 3 * n;
  size_t lo = 0, hi = n;  // first entry not below the address
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (Read24(addrs + 3 * mid) < address)
      lo = mid + 1;
    else
      hi = mid;
  }
  size_t k;
  if (lo < n && Read24(addrs + 3 * lo) == address)
    k = lo;
  else if (lo > 0)
    k = lo - 1;
  else
    return nullptr;  // below the first mapped address, or an empty map
  // An address between entries counts on from the nearest entry below: with 0x8000 mapped to
  // offset 100, 0x8005 gives 105. Only the end of the block bounds this, so the result may lie
  // past the data meant for that entry.
  u32 offset = address - Read24(addrs + 3 * k) + Read24(offsets + 3 * k);
  return offset < block.size ? block.ptr + offset : nullptr;
}
