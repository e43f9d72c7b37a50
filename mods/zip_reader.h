// Reading ZIP archives into a folder: the central directory is checked against
// a policy (sizes, counts, entry names, entry kinds), every entry is inflated
// with zlib straight to a new file that never follows a link, a bounded chunk
// at a time (an entry is never held whole in memory), and checked against its
// CRC. Mod packages and the toolchain pack both come through here, each with
// its own policy.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/types.h"

namespace Velmora {

// Record signatures of the ZIP format.
constexpr u32 kZipLocalSignature = 0x04034B50;
constexpr u32 kZipCentralSignature = 0x02014B50;
constexpr u32 kZipEndSignature = 0x06054B50;

struct ZipReadPolicy {
  u64 max_expanded = 268435456;  // bytes of all entries together
  u64 max_entry = 268435456;     // bytes of any one entry
  size_t max_files = 4096;
  // Off: "\" reads as "/", "." and ".." elements are folded (a name may not
  // climb out of the root). On: "\", "." and ".." elements, empty elements and
  // a name that occurs twice are all refused.
  bool strict_names = false;
  // Keep the permission bits of entries made on Unix (set-id bits dropped,
  // the owner always keeps read and write); off: files 0644.
  bool keep_modes = false;
};

struct ZipEntry {
  std::string name;
  std::string raw_name;  // as it stood in the directory ("\" replaced unless strict)
  std::vector<std::string> parts;
  u16 method = 0;
  u32 crc32 = 0;
  u32 compressed_size = 0;
  u32 uncompressed_size = 0;
  u32 local_offset = 0;
  u32 unix_mode = 0;  // permission bits when the entry was made on Unix, else 0
  bool directory = false;
};

struct ZipDirectory {
  std::vector<ZipEntry> entries;
  u64 offset = 0;
  u64 size = 0;
};

// The entry-name rule: 1..512 bytes, relative, no drive letter, no control
// bytes, never leaving the root.
bool safe_archive_name(const std::string& name);

// Reads and checks the central directory. False with the reason in `error`.
bool zip_read_directory(const u8* data, u64 size, const ZipReadPolicy& policy, ZipDirectory& directory,
                        std::string& error);
// Expands every entry below `root`, an existing folder. Entries may not share
// bytes with each other or with the directory.
bool zip_expand_all(const u8* data, u64 size, const ZipDirectory& directory, const ZipReadPolicy& policy,
                    const std::filesystem::path& root, std::string& error);

// Writes a new file, never through a link or into an existing file: a file of
// the same name is unlinked first. `mode` is applied exactly (no umask).
bool write_new_file(const std::filesystem::path& path, const u8* data, size_t size, u32 mode = 0644);

}  // namespace Velmora
