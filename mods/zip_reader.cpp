#include "mods/zip_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace Velmora {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxNameLength = 512;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kMaxCommentLength = 65535;
constexpr u32 kUnixHost = 3;
constexpr u32 kTypeMask = 0170000, kTypeFile = 0100000, kTypeDirectory = 0040000, kTypeLink = 0120000;

bool fail(std::string& error, std::string message) {
  error = std::move(message);
  return false;
}

u32 get16(const u8* data, u64 at) { return (u32)data[at] | (u32)data[at + 1] << 8; }
u32 get32(const u8* data, u64 at) { return get16(data, at) | get16(data, at + 2) << 16; }

// Lexical normalisation of an entry name whose "\" are already "/": repeated
// "/" and "." elements vanish, ".." cancels the element before it. False when
// the name climbs out of the root or names the root or a folder ("a/", "a/.").
bool normalize_name(const std::string& name, std::vector<std::string>& parts) {
  parts.clear();
  size_t start = 0;
  while (true) {
    size_t slash = name.find('/', start);
    bool last = slash == std::string::npos;
    std::string element = name.substr(start, last ? std::string::npos : slash - start);
    if (last) {
      // A trailing "", "." or ".." leaves a name that ends in "/" or is the root.
      if (element.empty() || element == "." || element == "..") return false;
      parts.push_back(element);
      return true;
    }
    if (element == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!element.empty() && element != ".") {
      parts.push_back(element);
    }
    start = slash + 1;
  }
}

// The strict form: every element is a plain, non-empty name.
bool plain_elements(const std::string& name) {
  if (name.find('\\') != std::string::npos) return false;
  size_t start = 0;
  while (true) {
    size_t slash = name.find('/', start);
    std::string element = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (element.empty() || element == "." || element == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

fs::path join_parts(const fs::path& base, const std::vector<std::string>& parts) {
  fs::path out = base;
  for (const std::string& p : parts) out /= p;
  return out;
}

// Bytes of an entry handled at a time on their way to the disk.
constexpr size_t kChunk = 64 * 1024;

// A new file at `path`, never through a link or into an existing file: a file
// of that name is unlinked first. -1 when it cannot be made.
int open_new_file(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool write_all(int fd, const u8* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += (size_t)n;
  }
  return true;
}

// Sets the mode exactly (no umask) and closes; false when either fails.
bool finish_file(int fd, u32 mode) {
  bool ok = ::fchmod(fd, (mode_t)(mode & 0777)) == 0;
  if (::close(fd) != 0) ok = false;
  return ok;
}

enum class Copy { kDone, kBadData, kWriteFailed };

// A stored entry, copied a chunk at a time.
Copy copy_stored(const u8* in, u64 size, int fd, uLong& crc) {
  for (u64 done = 0; done < size;) {
    size_t n = (size_t)std::min<u64>(kChunk, size - done);
    crc = ::crc32(crc, in + done, (uInt)n);
    if (!write_all(fd, in + done, n)) return Copy::kWriteFailed;
    done += n;
  }
  return Copy::kDone;
}

// A DEFLATE entry, inflated a chunk at a time: it must end exactly at its
// stated size (more output stops at once, no output is ever held whole).
Copy copy_inflated(const u8* in, u32 in_size, u64 out_size, int fd, uLong& crc) {
  z_stream zs;
  std::memset(&zs, 0, sizeof(zs));
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return Copy::kBadData;
  std::vector<u8> chunk(kChunk);
  zs.next_in = const_cast<Bytef*>(in);
  zs.avail_in = in_size;
  Copy result = Copy::kBadData;
  for (;;) {
    zs.next_out = chunk.data();
    zs.avail_out = (uInt)chunk.size();
    int rc = inflate(&zs, Z_NO_FLUSH);
    size_t produced = chunk.size() - zs.avail_out;
    if ((rc != Z_OK && rc != Z_STREAM_END) || zs.total_out > out_size) break;
    crc = ::crc32(crc, chunk.data(), (uInt)produced);
    if (produced && !write_all(fd, chunk.data(), produced)) {
      result = Copy::kWriteFailed;
      break;
    }
    if (rc == Z_STREAM_END) {
      if (zs.total_out == out_size) result = Copy::kDone;
      break;
    }
    // Input used up without the end of the stream: the entry is cut short.
    if (produced == 0 && zs.avail_in == 0) break;
  }
  inflateEnd(&zs);
  return result;
}

u32 file_mode(const ZipReadPolicy& policy, const ZipEntry& e) {
  if (!policy.keep_modes || e.unix_mode == 0) return 0644;
  return (e.unix_mode & 0777) | 0600;
}

bool expand_entry(const u8* data, u64 size, const ZipEntry& e, const ZipReadPolicy& policy, const fs::path& root,
                  std::map<u64, u64>& claimed, std::string& error) {
  fs::path target = join_parts(root, e.parts);
  std::error_code ec;
  if (e.directory) {
    fs::create_directories(target, ec);
    if (ec || !fs::is_directory(fs::symlink_status(target, ec)))
      return fail(error, "cannot create archive directory: " + ec.message());
    if (policy.keep_modes && e.unix_mode) ::chmod(target.c_str(), (e.unix_mode & 0777) | 0700);
    return true;
  }
  u64 at = e.local_offset;
  if (at > size || size - at < 30 || get32(data, at) != kZipLocalSignature)
    return fail(error, "ZIP local entry is invalid");
  u64 start = at + 30 + get16(data, at + 26) + get16(data, at + 28);
  if (start > size || size - start < e.compressed_size) return fail(error, "ZIP entry payload is invalid");
  // No two entries may share bytes: that is how a small archive claims huge output.
  u64 stop = start + e.compressed_size;
  auto after = claimed.lower_bound(at);
  if ((after != claimed.end() && after->first < stop) || (after != claimed.begin() && std::prev(after)->second > at))
    return fail(error, "ZIP entry payload is invalid");
  claimed[at] = std::max(stop, at + 30);

  if (e.method == 0) {
    if (e.compressed_size != e.uncompressed_size) return fail(error, "stored ZIP entry has inconsistent size");
  } else if ((u64)e.uncompressed_size > (u64)e.compressed_size * 1032 + 258) {
    // One DEFLATE byte yields at most 1032 bytes (two one-bit codes per 258-byte copy):
    // a larger claim cannot be met, so nothing is written for it.
    return fail(error, "cannot inflate ZIP entry: " + e.name);
  }
  fs::create_directories(target.parent_path(), ec);
  if (ec) return fail(error, "cannot create archive parent directory: " + ec.message());
  int fd = open_new_file(target);
  if (fd < 0) return fail(error, "cannot extract archive entry: " + e.name);
  uLong crc = ::crc32(0L, Z_NULL, 0);
  Copy copied = e.method == 0 ? copy_stored(data + start, e.compressed_size, fd, crc)
                              : copy_inflated(data + start, e.compressed_size, e.uncompressed_size, fd, crc);
  bool closed = finish_file(fd, file_mode(policy, e));
  std::string why;
  if (copied == Copy::kBadData)
    why = "cannot inflate ZIP entry: " + e.name;
  else if (copied == Copy::kWriteFailed || !closed)
    why = "cannot extract archive entry: " + e.name;
  else if ((u32)crc != e.crc32)
    why = "ZIP entry checksum failed: " + e.name;
  if (why.empty()) return true;
  ::unlink(target.c_str());
  return fail(error, why);
}

}  // namespace

bool safe_archive_name(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  if (name.front() == '/' || name.front() == '\\') return false;
  if (name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return false;
  for (char ch : name) {
    unsigned char c = (unsigned char)ch;
    if (c < 0x20 || c == 0x7F) return false;
  }
  std::vector<std::string> parts;
  return normalize_name(name, parts);
}

bool write_new_file(const fs::path& path, const u8* data, size_t size, u32 mode) {
  int fd = open_new_file(path);
  if (fd < 0) return false;
  bool ok = write_all(fd, data, size);
  if (!finish_file(fd, mode)) ok = false;
  if (!ok) ::unlink(path.c_str());
  return ok;
}

bool zip_read_directory(const u8* data, u64 size, const ZipReadPolicy& policy, ZipDirectory& directory,
                        std::string& error) {
  directory = ZipDirectory{};
  if (!data || size < kEndRecordSize) return fail(error, "not a ZIP archive");
  u64 end = size - kEndRecordSize;
  bool found = get32(data, end) == kZipEndSignature;
  if (!found) {
    u64 lowest = size > kEndRecordSize + kMaxCommentLength ? size - kEndRecordSize - kMaxCommentLength : 0;
    for (u64 at = size - kEndRecordSize; at-- > lowest;) {
      if (get32(data, at) == kZipEndSignature) {
        end = at;
        found = true;
        break;
      }
    }
  }
  if (!found) return fail(error, "ZIP end record is missing");
  u64 count = get16(data, end + 10);
  directory.size = get32(data, end + 12);
  directory.offset = get32(data, end + 16);
  if (count > policy.max_files || directory.offset > size || directory.size > size - directory.offset)
    return fail(error, "ZIP central directory is invalid");

  std::set<std::string> seen;
  u64 at = directory.offset, expanded = 0;
  for (u64 i = 0; i < count; i++) {
    if (at > size || size - at < 46 || get32(data, at) != kZipCentralSignature)
      return fail(error, "ZIP entry record is invalid");
    if (get16(data, at + 8) & 1) return fail(error, "encrypted ZIP entries are not supported");
    ZipEntry e;
    e.method = (u16)get16(data, at + 10);
    if (e.method != 0 && e.method != 8) return fail(error, "ZIP compression method is not supported");
    u64 name_length = get16(data, at + 28);
    u64 next = at + 46 + name_length + get16(data, at + 30) + get16(data, at + 32);
    if (next > size) return fail(error, "ZIP entry name is truncated");
    e.crc32 = get32(data, at + 16);
    e.compressed_size = get32(data, at + 20);
    e.uncompressed_size = get32(data, at + 24);
    e.local_offset = get32(data, at + 42);
    e.raw_name.assign(reinterpret_cast<const char*>(data + at + 46), (size_t)name_length);
    bool has_backslash = e.raw_name.find('\\') != std::string::npos;
    if (!policy.strict_names) std::replace(e.raw_name.begin(), e.raw_name.end(), '\\', '/');
    e.name = e.raw_name;
    if (!e.name.empty() && e.name.back() == '/') {
      e.directory = true;
      e.name.pop_back();
    }
    // The file type sits in the high half of the attributes of an entry made on Unix.
    u32 type = 0;
    if (get16(data, at + 4) >> 8 == kUnixHost) {
      u32 mode = get32(data, at + 38) >> 16;
      type = mode & kTypeMask;
      e.unix_mode = mode & 0777;
    }
    // A link is no file to extract; in strict mode nothing but files and folders is.
    bool link = type == kTypeLink;
    bool odd_kind = policy.strict_names && type != 0 && type != kTypeFile && type != kTypeDirectory;
    bool strict_bad = policy.strict_names && (has_backslash || !plain_elements(e.name));
    if (link || odd_kind || strict_bad || !safe_archive_name(e.name) || !normalize_name(e.name, e.parts))
      return fail(error, "unsafe ZIP path: " + e.raw_name);
    if (policy.strict_names && !seen.insert(e.name).second) return fail(error, "ZIP entry occurs twice: " + e.raw_name);
    expanded += e.uncompressed_size;
    if (expanded > policy.max_expanded) return fail(error, "expanded archive exceeds the size limit");
    if (e.uncompressed_size > policy.max_entry) return fail(error, "archive entry exceeds the size limit: " + e.raw_name);
    directory.entries.push_back(std::move(e));
    at = next;
  }
  return true;
}

bool zip_expand_all(const u8* data, u64 size, const ZipDirectory& directory, const ZipReadPolicy& policy,
                    const fs::path& root, std::string& error) {
  std::map<u64, u64> claimed;  // local entry start -> end of its data
  claimed[directory.offset] = directory.offset + directory.size;
  for (const ZipEntry& e : directory.entries)
    if (!expand_entry(data, size, e, policy, root, claimed, error)) return false;
  return true;
}

}  // namespace Velmora
