// Text helpers shared by the host's file readers: whole-file reads, in-place
// tokenizers over a modifiable text, case-insensitive comparisons, a tolerant
// boolean parser, a growable byte array and lookups in packed binary blocks.
//
// The tokenizers take a cursor (a char* owned by the caller pointing into the
// text), write NUL bytes into the text to end the token they return and
// advance the cursor; a null cursor means no text is left.
#pragma once
#include <cstdio>

#include "base/types.h"

struct PlatformAtomicFile;

// How a whole-file read ended: `error` is the errno of what stopped it (0 when
// it read to the end of the file), `size_reported` the size the file gave
// when it was opened (a /sys file says 4096 and holds a few bytes, a /proc
// file says 0 and holds more). Refusals before any read: EISDIR for a
// folder, ENODEV for a device or a pipe, EFBIG past kReadWholeFileMax.
struct FileReadOutcome {
  int error;
  long long size_reported;
  unsigned file_type;  // the S_IFMT bits of the opened file; 0 when it did not open
};
constexpr size_t kReadWholeFileMax = 64u << 20;

// Opens `path` for reading by the rule every reader of the programs keeps:
// without waiting on it (a FIFO with no writer would hold an open, a device
// or an endless file a read), and only when the opened file is a regular
// file of at most `max_size` bytes (0: no bound, for a file read as it is
// played). A descriptor (close-on-exec) or -1, with the reason in
// how->error (EISDIR for a folder, ENODEV for a device, a FIFO or a socket,
// EFBIG past the bound, the open's errno otherwise) and in errno.
int OpenRegularFileFd(const char* path, FileReadOutcome* how, u64 max_size = kReadWholeFileMax);
// The same as a stdio stream ("r" or "rb", blocking reads); null when refused.
FILE* OpenRegularFile(const char* path, const char* mode, FileReadOutcome* how = nullptr,
                      u64 max_size = kReadWholeFileMax);
// Why the rule refused a file, in the words of the readers' messages, to
// follow its name: "is not a regular file (a FIFO)", "is a folder", "is
// too large to be read". Null when it was no refusal of the rule but a failure
// the system gave (strerror(how.error) says that one).
const char* FileReadRefusal(const FileReadOutcome& how);

// Reads a regular file whole into a new heap buffer with a NUL after the last
// byte; stores the size in *length when given. Only regular files are read,
// opened without blocking, and no more than kReadWholeFileMax bytes. The
// bytes are what the reads gave up to the end of the file, however that
// compares with the size the file reported. Null when the file cannot be
// opened, is not a regular file, is too large, or a read failed (errno then
// says why). The caller frees it.
u8* ReadWholeFile(const char* path, size_t* length);
// The same, keeping the bytes that came before a failed read: null only when
// nothing could be read at all; *outcome says how the read ended.
u8* ReadWholeFileWithOutcome(const char* path, size_t* length, FileReadOutcome* outcome);

// Drops the NUL bytes inside the first `size` bytes of `text`, so that a
// stray NUL in a text file ends no line; returns the new size and ends the
// text with a NUL there.
size_t IniDropNulBytes(char* text, size_t size);
// ReadWholeFile for an INI text: NUL bytes inside the file are dropped, so
// the tokenizers see every line of it. With `outcome`, a text whose read
// failed partway is kept up to its last whole line and *outcome says why
// the rest is missing; without it such a text gives null.
char* ReadWholeIniText(const char* path, size_t* length, FileReadOutcome* outcome = nullptr);

// Writes a settings file (config.ini, keybinds.ini, rom.cfg, state.toml...):
// replaces the file at `path` with `size` bytes through a temporary file that
// is flushed and renamed over it, keeping the old file's permission bits. A
// symbolic link at `path` (a chain of them too) is written through: the file
// it leads to is replaced, or made when it is not there yet, and the link
// stays; links that lead round in a loop are refused (ELOOP). What is no
// regular file is never replaced (see platform_atomic_open). On failure the
// old file stays and errno is the system's reason (0 when it gave none).
bool WriteWholeFileReplacing(const char* path, const void* data, size_t size);
// The first half of WriteWholeFileReplacing, for a writer that streams the
// text or tells the steps apart: opens the temporary file where the text is
// to go (through a link at `path`, with the old file's permission bits) for
// platform_atomic_commit. On failure `af->refused` says why what stands
// there is not replaced, when that is the reason, and `af->temp_path` is the
// temporary name when one was formed.
bool OpenWholeFileReplacing(PlatformAtomicFile* af, const char* path);
// Removes a settings file the same way: through a symbolic link, the file it
// leads to is removed and the link stays. Only a regular file is removed; a
// device, a FIFO or a folder there is left as it is (false, errno EPERM).
// True when the file is gone or was never there.
bool RemoveWholeFile(const char* path);
// Whether a file that exists is one the user made read-only: no write bit
// in its mode, or one this process may not write. A replacement through a
// rename would get past either when the folder is writable, and root writes
// whatever the mode says, so the mode itself decides.
bool IniFileReadOnly(const char* path);

// The next line with its '#' comment, trailing blanks and CRs cut and its
// leading blanks skipped (possibly empty); null when the cursor is null.
char* NextLineStripComments(char** cursor);

// The next item up to `delimiter` with its leading blanks skipped (trailing
// blanks stay); the rest of the text when no delimiter is left.
char* NextDelim(char** cursor, int delimiter);

// The next blank-separated token; a token starting with '"' runs to the next
// '"' (or the end) and is returned without its quotes. The cursor is left at
// the following token.
char* NextPossiblyQuotedString(char** cursor);

// Cuts the line at its first '=': the line becomes the key (trailing blanks
// cut) and the value (leading blanks skipped) is returned; null without '='.
char* SplitKeyValue(char* line);

// Equality with A-Z folded to a-z (no other folding).
bool StringEqualsNoCase(const char* a, const char* b);
// The position after `prefix` when `string` begins with it (same folding), else null.
const char* StringStartsWithNoCase(const char* string, const char* prefix);
// Case-sensitive form of the above.
const char* SkipPrefix(const char* string, const char* prefix);

// Whether an INI line sets `key`: blanks, optionally '#' and blanks, the key
// (any case), blanks and '='. *commented tells whether it is a '#' comment.
bool IniLineSetsKey(const char* line, const char* key, bool* commented);

// Whether `line` (its NUL bytes already dropped) is a section header as the
// configuration reader takes it: blanks, '[', the name (no '#' in it), ']',
// then nothing but blanks, CRs and a '#' comment. Any other line starting
// with '[' still ends the section before it. The name is left in *name and
// *length, as written between the brackets.
bool IniSectionHeader(const char* line, const char** name, size_t* length);

// The files one reading of an INI file has open along its chain of
// "!include" lines (the file itself first), and how many it has read in all.
// An include of a file that the chain has open would read it again without
// end; and a file may include others many times over, so the total is
// bounded too. A zeroed record is an empty chain.
constexpr int kIniMaxIncludeChain = 16;
constexpr int kIniMaxIncludedFiles = 64;
constexpr int kIniMaxIncludeDepth = 11;  // levels of includes below the file read first
struct IniIncludeChain {
  u64 device[kIniMaxIncludeChain];
  u64 inode[kIniMaxIncludeChain];
  int open;   // files of the chain
  int files;  // files read in all
};
enum IniIncludeVerdict {
  kIniIncludeRead,
  kIniIncludeLoop,     // the file is open in the chain
  kIniIncludeTooMany,  // kIniMaxIncludedFiles are read already
  kIniIncludeTooDeep,  // the including file is kIniMaxIncludeDepth levels down
};
// Whether the file at `path` may be included now.
IniIncludeVerdict IniIncludeCheck(const IniIncludeChain* chain, const char* path);
// Enters a file that is being read into the chain (a file without identity,
// such as one that vanished, is counted but matches nothing); IniIncludeLeave
// when it is read.
void IniIncludeEnter(IniIncludeChain* chain, const char* path);
void IniIncludeLeave(IniIncludeChain* chain);
// Why an include line was skipped, in the words of the readers' messages.
const char* IniIncludeSkipReason(IniIncludeVerdict verdict);

// A new heap string: the directory part of `path` (up to and including its
// last '/' or '\') followed by `new_name`; an absolute `new_name` (one that
// starts with '/') as it stands.
char* ReplaceFilenameWithNewPath(const char* path, const char* new_name);

// Replaces the heap string in *slot by a heap copy of `text`.
void StrSet(char** slot, const char* text);

// Accepts 1/true/yes/on and 0/false/no/off in any case. With `out`, stores the
// value there and returns whether the word was accepted (an unaccepted word
// leaves *out alone); without, returns the value (false when not accepted).
bool ParseBool(const char* text, bool* out);

// A growable byte array; a zeroed record is empty.
struct ByteArray {
  u8* data;
  size_t size;
  size_t capacity;
};
void ByteArray_Resize(ByteArray* array, size_t new_size);
void ByteArray_AppendData(ByteArray* array, const void* data, size_t length);
void ByteArray_Destroy(ByteArray* array);

// A read-only view of a packed block.
struct MemBlk {
  const u8* ptr;
  size_t size;
};
// Element `index` of an indexed element block (offset table, optional index
// remapping, footer word); {null, 0} when the block or index is out of range.
MemBlk FindIndexInMemblk(MemBlk block, size_t index);
// The position in an address-map block of a 24-bit address, or null.
const u8* FindAddrInMemblk(MemBlk block, u32 address);
