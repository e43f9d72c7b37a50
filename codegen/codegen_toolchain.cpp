// The build tools: a portable toolchain pack when one is found (from the
// environment, beside the executable, in the project or in the per-user
// cache), else the system's cmake, ninja, compilers and python3 on PATH. The
// pack can be installed from a zip the user picked or downloaded at the
// version and digest this build pins, and checked for a newer release.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/env_switch.h"
#include "base/ini_text.h"
#include "base/hash.h"
#include "codegen/codegen_internal.h"
#include "codegen_settings.h"
#include "mods/zip_reader.h"
#include "platform/fs.h"

namespace fs = std::filesystem;

// The name the download is saved under in the cache's dl folder. The file is deleted again once it
// has been unpacked or has failed its digest check.
static const char* const kAssetName = "cmake-clang-v1-linux-x64.zip";
// Tried in this order inside a pack; the first that is a file becomes g_python_path.
static const char* const kPythonCandidates[] = {"python/bin/python3", "python/bin/python", "python/python3",
                                                "python/python"};

// Hands out a reference to one static object, filled from the build's macros on first use. A
// caller that changes a field changes it for later downloads and update checks too.
CodegenToolchainSource& codegen_toolchain_source() {
  static CodegenToolchainSource s_source = {CODEGEN_TOOLCHAIN_URL, CODEGEN_TOOLCHAIN_RELEASE_QUERY,
                                            CODEGEN_TOOLCHAIN_VERSION, CODEGEN_TOOLCHAIN_SHA256};
  return s_source;
}

static bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The character after the host must be a port colon or a slash, so a longer host name that merely
// begins with those digits does not pass.
static bool loopback_http(const std::string& url) {
  return starts_with(url, "http://127.0.0.1:") || starts_with(url, "http://127.0.0.1/");
}

bool toolchain_url_allowed(const std::string& url) {
  return (starts_with(url, "https://") && url.size() > 8) || loopback_http(url);
}

// A SHA-256 digest is 32 bytes, so 64 hex digits. Text of another length, or with another
// character in it, counts as no digest, which turns downloads off.
static bool pinned_digest(const std::string& hex) {
  if (hex.size() != 64) return false;
  for (char c : hex)
    if (!isxdigit((unsigned char)c)) return false;
  return true;
}

// Null means a download may go ahead; otherwise the result is a string literal that the caller
// must not free. The update check uses it to hold back an offer that
// host_ensure_toolchain_with_progress would refuse by the same two tests.
const char* toolchain_download_note() {
  const CodegenToolchainSource& source = codegen_toolchain_source();
  if (!pinned_digest(source.sha256))
    return "Download unavailable: this build pins no digest for the toolchain pack. Install it from a "
           "cmake-clang-v1 zip you downloaded.";
  if (!toolchain_url_allowed(source.asset_url))
    return "Download unavailable: the toolchain address of this build is not an https address. Install it from "
           "a cmake-clang-v1 zip you downloaded.";
  return nullptr;
}

// The downloader's arguments that keep it on the address's own scheme.
static void add_protocol_limits(std::vector<std::string>& args, const std::string& url) {
  // The leading = makes curl accept that protocol alone. A loopback address may start over plain
  // http, but a redirect is followed only to https.
  args.insert(args.end(), {"--proto", loopback_http(url) ? "=http" : "=https", "--proto-redir", "=https"});
}

// Runs curl with the given arguments; false when it could not be started.
static bool run_curl(const std::vector<std::string>& args, int* status) {
  char curl[kToolPathSize];
  if (!platform_find_program("curl", codegen_env_get("PATH").c_str(), curl, sizeof curl)) return false;
  // argv borrows the characters of args, so args must stay unchanged until the wait returns.
  std::vector<const char*> argv = {curl};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  return run_cmdline_wait(argv.data(), status);
}

static bool find_on_path(const char* name, char* out, size_t size) {
  return platform_find_program(name, codegen_env_get("PATH").c_str(), out, size);
}

// Finds a pack at `base` or one folder below it, a pack being a folder with a file at bin/cmake.
// The base itself wins, then latest, then offline, then the first other subfolder the listing
// yields. With only /c/latest/bin/cmake present, base /c gives /c/latest. Returns 0 and leaves
// `out` alone when nothing matches.
int resolve_pack_under(const char* base, char* out, size_t size) {
  if (!codegen_path_is_folder(base)) return 0;
  auto holds_pack = [](const char* folder) {
    char cmake[kHostPathSize];
    return codegen_path_join(cmake, sizeof cmake, folder, "bin/cmake") && codegen_path_is_file(cmake);
  };
  char candidate[kHostPathSize];
  const char* const direct[] = {"", "latest", "offline"};
  for (const char* sub : direct) {
    if (!codegen_path_join(candidate, sizeof candidate, base, sub) || !holds_pack(candidate)) continue;
    // A cut-off path would name another folder, so a pack whose path does not fit ends the search
    // of this base.
    if (strlen(candidate) >= size) return 0;
    // The base itself: as given, without the separator the join added.
    if (!sub[0]) codegen_copy_text(candidate, sizeof candidate, base);
    codegen_copy_text(out, size, candidate);
    return 1;
  }
  // The listing callback is a plain function and cannot capture, so all it needs travels through
  // ctx. The + turns the captureless lambda into a function pointer.
  struct Scan {
    const char* base;
    char* out;
    size_t size;
    bool found;
    bool (*holds)(const char*);
  } scan = {base, out, size, false, +holds_pack};
  platform_list_directory(
      base,
      [](const char* name, void* ctx) {
        Scan* s = static_cast<Scan*>(ctx);
        // The callback returns nothing and so cannot stop the listing; once a pack is found, later
        // names are just skipped. The dot test drops . and .. as well as the staging folders of
        // extract_zip.
        if (s->found || name[0] == '.') return;
        char folder[kHostPathSize];
        if (!codegen_path_join(folder, sizeof folder, s->base, name) || !codegen_path_is_folder(folder) ||
            !s->holds(folder))
          return;
        if (strlen(folder) >= s->size) return;
        codegen_copy_text(s->out, s->size, folder);
        s->found = true;
      },
      &scan);
  return scan.found ? 1 : 0;
}

// Fills `bases` in order of preference and returns how many are set. Each value is written to slot
// n, and n moves on only when it fits, so an unset or overlong variable leaves no gap. With
// HOME=/home/u alone, slot 0 becomes /home/u/.local/share/tarsel/toolchains/cmake-clang-v1. The
// five calls of add match the five slots; a sixth variable needs a larger array here and in both
// callers.
int collect_cache_bases(char bases[5][1400]) {
  int n = 0;
  auto add = [&](EnvSwitchName variable, const char* suffix) {
    const char* value = env_switch_text(variable);
    if (!value) return;
    bool fits = suffix ? codegen_path_join(bases[n], 1400, value, suffix) : strlen(value) < 1400;
    if (!suffix && fits) codegen_copy_text(bases[n], 1400, value);
    if (fits) n++;
  };
  add("TARSEL_TOOLCHAIN_CACHE", nullptr);
  add("TARSEL_DATA_HOME", "toolchains/cmake-clang-v1");
  add("LOCALAPPDATA", "tarsel/toolchains/cmake-clang-v1");
  add("XDG_DATA_HOME", "tarsel/toolchains/cmake-clang-v1");
  add("HOME", ".local/share/tarsel/toolchains/cmake-clang-v1");
  return n;
}

// Picks the folder that new packs are installed under: the first base only, created if needed.
// When it cannot be made a folder the result is 0, and the later bases are not tried.
int preferred_cache_root(char out[1400]) {
  char bases[5][1400];
  if (collect_cache_bases(bases) == 0) return 0;
  platform_mkdirs(bases[0]);
  if (!codegen_path_is_folder(bases[0])) return 0;
  codegen_copy_text(out, 1400, bases[0]);
  return 1;
}

// Whether `folder` is one of the ':'-separated entries of `list`.
static bool path_list_has(const std::string& list, const std::string& folder) {
  size_t start = 0;
  // The <= also admits the empty entry after a trailing colon; start then equals the size, which
  // find and compare both accept. In /usr/bin:/bin, the folder /bin differs from the first entry
  // and matches the second, at 9, so a mere suffix is no hit.
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (list.compare(start, end - start, folder) == 0 && end - start == folder.size()) return true;
    start = end + 1;
  }
  return false;
}

// A folder already on PATH keeps its place. With an empty PATH the folder stands alone, because a
// trailing colon would add an empty entry, which Unix lookups read as the current folder.
static void path_prepend(const char* folder) {
  std::string path = codegen_env_get("PATH");
  if (path_list_has(path, folder)) return;
  std::string value = path.empty() ? std::string(folder) : std::string(folder) + ":" + path;
  codegen_env_set("PATH", value.c_str());
}

// Rebuilds the state from nothing on each call: clears the root and the codegen environment,
// searches for a pack, then sets the variables that lead the build to it. Without a pack it stops
// with an empty root and the tools come from the system. It must run before a tool is looked up,
// because find_on_path reads the PATH set here.
void activate_toolchain() {
  g_toolchain_root[0] = 0;
  codegen_env_clear();
  // The order is the precedence: the variable, beside the executable, the project, then the cache
  // bases. The first place that holds a pack ends the search.
  std::vector<std::string> places;
  if (const char* dir = env_switch_text("TARSEL_TOOLCHAIN_DIR")) places.push_back(dir);
  char joined[kHostPathSize];
  if (g_exe_dir[0] && codegen_path_join(joined, sizeof joined, g_exe_dir, "toolchain")) places.push_back(joined);
  if (g_project_root[0] && codegen_path_join(joined, sizeof joined, g_project_root, "toolchain"))
    places.push_back(joined);
  char bases[5][1400];
  int base_count = collect_cache_bases(bases);
  for (int i = 0; i < base_count; i++) places.push_back(bases[i]);
  for (const std::string& place : places)
    if (resolve_pack_under(place.c_str(), g_toolchain_root, sizeof g_toolchain_root)) break;
  if (!g_toolchain_root[0]) return;

  char folder[kHostPathSize];
  // New folders go in front, so the one added last is searched first: python, then python/bin,
  // then bin.
  if (codegen_path_join(folder, sizeof folder, g_toolchain_root, "bin")) path_prepend(folder);
  if (codegen_path_join(folder, sizeof folder, g_toolchain_root, "python/bin") && codegen_path_is_folder(folder))
    path_prepend(folder);
  if (codegen_path_join(folder, sizeof folder, g_toolchain_root, "python") && codegen_path_is_folder(folder))
    path_prepend(folder);
  // Records the pack folder actually chosen, which may lie below the place searched, such as its
  // latest folder.
  codegen_env_set("TARSEL_TOOLCHAIN_DIR", g_toolchain_root);
  // CMake takes its compilers from CC and CXX on a first configure. Each is set only when the pack
  // has the file, so a pack without clang does not point CMake at a missing compiler.
  if (codegen_path_join(folder, sizeof folder, g_toolchain_root, "bin/clang") && codegen_path_is_file(folder))
    codegen_env_set("CC", folder);
  if (codegen_path_join(folder, sizeof folder, g_toolchain_root, "bin/clang++") && codegen_path_is_file(folder))
    codegen_env_set("CXX", folder);
  // CMake's find_package looks in SDL3_DIR for the SDL3 config files.
  if (codegen_path_join(folder, sizeof folder, g_toolchain_root, "deps/lib/cmake/SDL3") &&
      codegen_path_is_folder(folder))
    codegen_env_set("SDL3_DIR", folder);
  // The header shows that the pack carries zlib; ZLIB_ROOT must then name the folder above
  // include, not the header's own folder.
  char zlib_header[kHostPathSize];
  if (codegen_path_join(zlib_header, sizeof zlib_header, g_toolchain_root, "deps/include/zlib.h") &&
      codegen_path_is_file(zlib_header) && codegen_path_join(folder, sizeof folder, g_toolchain_root, "deps"))
    codegen_env_set("ZLIB_ROOT", folder);
  // Keeps Python from loading packages out of the user's own site folder, which differ from
  // machine to machine.
  codegen_env_set("PYTHONNOUSERSITE", "1");
}

// False when no pack is active, so a caller can go straight on to its PATH lookup. Read `out` only
// after true.
static bool pack_file(const char* relative, char* out, size_t size) {
  return g_toolchain_root[0] && codegen_path_join(out, size, g_toolchain_root, relative) && codegen_path_is_file(out);
}

// Each name is looked up over the whole PATH before the next is tried, so cc in the last folder
// still beats clang in the first.
static bool first_on_path(const char* const* names, int count, char* out, size_t size) {
  for (int i = 0; i < count; i++)
    if (find_on_path(names[i], out, size)) return true;
  return false;
}

// A tool from the variable naming it, else from PATH under one of `names`.
static bool tool_from_env_or_path(EnvSwitchName variable, const char* const* names, int count, char* out, size_t size) {
  const char* value = env_switch_text(variable);
  // A variable that names no file, or a path too long for `out`, is passed over without a message
  // and PATH decides.
  if (value && codegen_path_is_file(value) && strlen(value) < size) {
    codegen_copy_text(out, size, value);
    return true;
  }
  return first_on_path(names, count, out, size);
}

// Fills g_cmake_path and g_python_path, and checks that ninja and both compilers exist without
// keeping where. A pack's cmake and python win over the CMAKE and PYTHON variables, which win over
// PATH, so gaps in a pack are filled from the system. On failure `reason` names the first missing
// tool and paths found earlier stay set; on success `reason` is left alone.
int resolve_tools(char* reason, size_t size) {
  activate_toolchain();
  g_cmake_path[0] = g_python_path[0] = 0;
  char found[kToolPathSize];
  if (g_toolchain_root[0]) {
    if (pack_file("bin/cmake", found, sizeof found)) codegen_copy_text(g_cmake_path, sizeof g_cmake_path, found);
    for (const char* candidate : kPythonCandidates) {
      if (pack_file(candidate, found, sizeof found)) {
        codegen_copy_text(g_python_path, sizeof g_python_path, found);
        break;
      }
    }
  }
  static const char* const kCmake[] = {"cmake"};
  if (!g_cmake_path[0] && !tool_from_env_or_path("CMAKE", kCmake, 1, g_cmake_path, sizeof g_cmake_path)) {
    codegen_copy_text(reason, size, "cmake was not found (no toolchain pack, none on PATH).");
    return 0;
  }
  static const char* const kPython[] = {"python3", "python"};
  if (!g_python_path[0] && !tool_from_env_or_path("PYTHON", kPython, 2, g_python_path, sizeof g_python_path)) {
    codegen_copy_text(reason, size, "python3 was not found (no toolchain pack, none on PATH).");
    return 0;
  }
  // The rebuild configures with Ninja: without it the failure would only
  // show after the launcher had already closed.
  if (!pack_file("bin/ninja", found, sizeof found) && !find_on_path("ninja", found, sizeof found)) {
    codegen_copy_text(reason, size, "ninja was not found (no toolchain pack, none on PATH).");
    return 0;
  }
  static const char* const kCc[] = {"cc", "clang", "gcc"};
  if (!pack_file("bin/clang", found, sizeof found) && !first_on_path(kCc, 3, found, sizeof found)) {
    codegen_copy_text(reason, size, "No C compiler found (toolchain pack incomplete?).");
    return 0;
  }
  static const char* const kCxx[] = {"c++", "clang++", "g++"};
  if (!pack_file("bin/clang++", found, sizeof found) && !first_on_path(kCxx, 3, found, sizeof found)) {
    codegen_copy_text(reason, size, "No C++ compiler found (toolchain pack incomplete?).");
    return 0;
  }
  return 1;
}

// Not a plain query: it reruns the whole search and so replaces the active root, the codegen
// environment and both tool paths.
int host_toolchain_is_ready(void) {
  char reason[256];
  return resolve_tools(reason, sizeof reason);
}

// A read-only view of a whole file.
struct MappedFile {
  const u8* data = nullptr;
  size_t size = 0;
  ~MappedFile() {
    if (data) munmap(const_cast<u8*>(data), size);
  }
  // Open each object only once, as the destructor releases just the latest mapping. An empty file
  // is refused because mmap rejects a length of zero.
  bool open(const char* path) {
    int fd = OpenRegularFileFd(path, nullptr, 0);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    if (ok) {
      void* p = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
      ok = p != MAP_FAILED;
      if (ok) {
        data = static_cast<const u8*>(p);
        size = (size_t)st.st_size;
      }
    }
    // A mapping stays valid after its descriptor is closed, so pointer and size are all the object
    // has to keep.
    close(fd);
    return ok;
  }
};

// A name beside `destination` that nothing else uses; it starts with "." so
// that the pack search never takes it for a pack.
static fs::path sibling_name(const fs::path& destination, const char* what) {
  // The process id and the counter keep processes, and calls within one process, apart. In process
  // 4321 the first call for /c/latest with "part" gives /c/.latest.part-4321-1. Sharing the parent
  // folder lets a plain rename move the result into place.
  static unsigned s_counter;
  return destination.parent_path() / ("." + destination.filename().string() + "." + what + "-" +
                                      std::to_string(getpid()) + "-" + std::to_string(++s_counter));
}

// Installs the pack in the zip as `destination`, replacing what is there. The zip's directory is
// read under the limits below before anything is written. Returns 1 on success, else 0 with a
// message in `error`.
int extract_zip(const char* zip_path, const char* destination, char* error, size_t size) {
  if (!zip_path || !codegen_path_is_file(zip_path)) {
    codegen_format_text(error, size, "Toolchain zip not found: %s", zip_path ? zip_path : "");
    return 0;
  }
  MappedFile zip;
  Velmora::ZipReadPolicy policy;
  // A real pack (cmake, clang, python and a few libraries) unpacks to well
  // under this; an archive that claims more never reaches the disk.
  policy.max_expanded = kPackMaxExpanded;
  policy.max_entry = kPackMaxEntry;
  policy.max_files = 200000;
  policy.strict_names = true;
  policy.keep_modes = true;
  Velmora::ZipDirectory directory;
  std::string why;
  // `why` doubles as the failure flag: extraction goes on only if it is still empty after the open
  // and the directory read.
  if (!zip.open(zip_path))
    why = "cannot read the file";
  else
    Velmora::zip_read_directory(zip.data, zip.size, policy, directory, why);
  if (!why.empty()) {
    codegen_format_text(error, size, "Failed to extract the toolchain zip: %s", why.c_str());
    return 0;
  }

  // Unpacked beside the destination, checked, then renamed into place, so a
  // half-written pack is never found.
  fs::path dest(destination);
  std::error_code ec;
  fs::create_directories(dest.parent_path(), ec);
  fs::path staging = sibling_name(dest, "part");
  // mkdir fails on a name that exists, so the staging folder is known to be new and drop_staging
  // deletes only what this call unpacked.
  if (::mkdir(staging.c_str(), 0755) != 0) {
    codegen_format_text(error, size, "Failed to extract the toolchain zip: cannot create %s", staging.c_str());
    return 0;
  }
  auto drop_staging = [&] { fs::remove_all(staging, ec); };
  if (!Velmora::zip_expand_all(zip.data, zip.size, directory, policy, staging, why)) {
    drop_staging();
    codegen_format_text(error, size, "Failed to extract the toolchain zip: %s", why.c_str());
    return 0;
  }
  char pack[kHostPathSize];
  // The search used at run time also decides whether the zip holds a pack, so both agree on what a
  // pack is.
  if (!resolve_pack_under(staging.c_str(), pack, sizeof pack)) {
    drop_staging();
    codegen_copy_text(error, size, "The zip did not contain a cmake-clang-v1 pack (no bin/cmake).");
    return 0;
  }
  // A pack one folder deep in the zip is installed as the destination itself,
  // where the pack search looks for it.
  fs::path installed = fs::path(pack);
  fs::path aside;
  // symlink_status looks at the name itself, so even a link to nowhere counts as present and is
  // moved aside.
  if (fs::exists(fs::symlink_status(dest, ec))) {
    aside = sibling_name(dest, "old");
    fs::rename(dest, aside, ec);
    if (ec) {
      drop_staging();
      codegen_format_text(error, size, "Failed to replace the installed toolchain: %s", ec.message().c_str());
      return 0;
    }
  }
  fs::rename(installed, dest, ec);
  if (ec) {
    // The text is taken first because the cleanup reuses `ec`. The old pack, if there was one, is
    // then renamed back to its place.
    std::string message = ec.message();
    drop_staging();
    if (!aside.empty()) fs::rename(aside, dest, ec);
    codegen_format_text(error, size, "Failed to install the toolchain: %s", message.c_str());
    return 0;
  }
  if (!aside.empty()) fs::remove_all(aside, ec);
  // When the pack was the staging folder itself, the rename has already moved it away; otherwise
  // the outer folder is left over and goes now.
  if (installed != staging) drop_staging();
  return 1;
}

static bool file_sha256_hex(const char* path, std::string& hex) {
  MappedFile file;
  if (!file.open(path)) return false;
  hex = sha256_hex(file.data, file.size);
  return true;
}

// Folds only A to F, which is enough because pinned_digest has already limited the text to hex
// digits.
static std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'F') c = (char)(c - 'A' + 'a');
  return text;
}

// Returns 1 once the tools resolve. Mode 2 skips the first check so that a working pack can be
// replaced, mode 0 never downloads, and other values download when the tools do not resolve. A
// given zip takes the place of the download in each mode and is installed as offline; a download
// is installed as latest. The tools are resolved again at the end, so the globals describe the
// state after the install.
int host_ensure_toolchain_with_progress(int mode, const char* zip_path, char* error, int error_size,
                                        RecompLauncherProgressFn progress, void* context) {
  size_t err_size = error_size > 0 ? (size_t)error_size : 0;
  auto report = [&](float fraction, const char* text) {
    if (progress) progress(context, fraction, text);
  };
  char reason[256] = "";
  if (mode != 2 && resolve_tools(reason, sizeof reason)) return 1;
  char cache[1400];
  if (!preferred_cache_root(cache)) {
    codegen_copy_text(error, err_size, "No writable toolchain cache (set TARSEL_TOOLCHAIN_CACHE).");
    return 0;
  }
  char destination[1400];
  if (zip_path && zip_path[0]) {
    report(0.05f, "Installing toolchain from zip…");
    if (!codegen_path_join(destination, sizeof destination, cache, "offline") ||
        !extract_zip(zip_path, destination, error, err_size))
      return 0;
  } else if (mode == 0) {
    codegen_format_text(
        error, err_size,
        "No portable toolchain found. Enable download, pick a cmake-clang-v1 zip, or set TARSEL_TOOLCHAIN_DIR. "
        "(%s)",
        reason);
    return 0;
  } else {
    report(0.05f, mode == 2 ? "Downloading toolchain update…"
                            : "Downloading portable cmake/clang (this is large; one time per machine)…");
    const CodegenToolchainSource& source = codegen_toolchain_source();
    // Tested before the network is used, since a file fetched without a digest could not be
    // checked.
    if (!pinned_digest(source.sha256)) {
      codegen_copy_text(
          error, err_size,
          "This build pins no digest for the toolchain pack, so it downloads none. Pick a cmake-clang-v1 zip "
          "you downloaded.");
      return 0;
    }
    if (!toolchain_url_allowed(source.asset_url)) {
      codegen_copy_text(error, err_size, "The toolchain address is not an https address; nothing was downloaded.");
      return 0;
    }
    char folder[1400], target[1400];
    if (!codegen_path_join(folder, sizeof folder, cache, "dl") ||
        !codegen_path_join(target, sizeof target, folder, kAssetName)) {
      codegen_copy_text(error, err_size, "Bad download destination.");
      return 0;
    }
    platform_mkdirs(folder);
    // Removes a leftover of an earlier run, so the file checked below is the one this run of curl
    // wrote.
    unlink(target);
    // With -f an HTTP error gives a failing exit code instead of an error page saved as the zip;
    // -L follows redirects.
    std::vector<std::string> args = {"-fsSL", "--retry", "3", "--retry-delay", "2"};
    add_protocol_limits(args, source.asset_url);
    // The -- ends curl's options, so the address cannot be read as one.
    args.insert(args.end(), {"-o", target, "--", source.asset_url});
    // Starts nonzero, so a curl that could not be started does not show as exit 0 in the message.
    int status = 1;
    if (!run_curl(args, &status) || status != 0) {
      codegen_format_text(
          error, err_size,
          "Toolchain download failed (curl exit %d). Check your network, or pick a cmake-clang-v1 zip you "
          "downloaded.",
          status);
      return 0;
    }
    if (!codegen_path_is_file(target)) return 0;
    std::string digest;
    // The digest is compared before the zip is unpacked, and a mismatch deletes the file. The
    // pinned text is lowered first because it may be written in capitals.
    if (!file_sha256_hex(target, digest) || digest != lower(source.sha256)) {
      unlink(target);
      codegen_copy_text(error, err_size,
                        "The downloaded toolchain does not match the digest this build pins; nothing was installed.");
      return 0;
    }
    report(0.7f, "Unpacking toolchain…");
    bool unpacked = codegen_path_join(destination, sizeof destination, cache, "latest") &&
                    extract_zip(target, destination, error, err_size);
    // The zip goes whether or not unpacking worked; a retry downloads it anew.
    unlink(target);
    if (!unpacked) return 0;
  }
  report(0.95f, "Checking toolchain…");
  if (resolve_tools(reason, sizeof reason)) {
    report(1.0f, "Toolchain ready");
    return 1;
  }
  codegen_format_text(error, err_size, "Toolchain installed but unusable: %s", reason);
  return 0;
}

// Compares number by number after an optional v, so v1.9 is older than 1.10: 1 equals 1, the dots
// are skipped, and 9 is below 10. Equal versions give false both ways round. Null counts as empty,
// and an empty version is older than one with text.
bool toolchain_version_older(const char* installed, const char* latest) {
  const char* a = installed ? installed : "";
  const char* b = latest ? latest : "";
  if (*a == 'v' || *a == 'V') a++;
  if (*b == 'v' || *b == 'V') b++;
  if (!*a && !*b) return false;
  auto read_number = [](const char*& p) {
    unsigned long long value = 0;
    while (*p >= '0' && *p <= '9') {
      // Stops growing above 10^17, so the largest value reached is 10^18 + 9, which still fits in
      // 64 bits however many digits follow.
      value = value > 100000000000000000ull ? value : value * 10 + (unsigned)(*p - '0');
      p++;
    }
    return value;
  };
  for (;;) {
    // The text that ends first is the older, so 1.0 comes before 1.0.1.
    if (!*a) return *b != 0;
    if (!*b) return false;
    const char* a0 = a;
    const char* b0 = b;
    unsigned long long x = read_number(a), y = read_number(b);
    if (x != y) return x < y;
    if (*a == '.') a++;
    if (*b == '.') b++;
    // Text that is no number on both sides: the versions cannot be ordered.
    if (a == a0 && b == b0) return false;
  }
}

// A text value whose key may be followed by blanks around the colon (the
// release service writes "key": "value").
static bool json_text_spaced(const char* json, const char* key, char* out, size_t size) {
  out[0] = 0;
  std::string quoted = std::string("\"") + key + "\"";
  // A hit without a colon and an opening quote after it may be a value that reads like the key, or
  // a key whose value is no text, so the search moves on to the next hit.
  for (const char* p = strstr(json, quoted.c_str()); p; p = strstr(p + 1, quoted.c_str())) {
    const char* q = p + quoted.size();
    while (*q == ' ' || *q == '\t' || *q == '\r' || *q == '\n') q++;
    if (*q != ':') continue;
    q++;
    while (*q == ' ' || *q == '\t' || *q == '\r' || *q == '\n') q++;
    if (*q != '"') continue;
    // The compact form from here on, through the shared reader.
    std::string compact = quoted + ":" + std::string(q);
    return json_get_string(compact.c_str(), key, out, size) != 0;
  }
  return false;
}

// Reads at most `limit` bytes; a longer file is cut there and still counts as a success.
static bool read_small_file(const char* path, size_t limit, std::string& text) {
  FILE* f = OpenRegularFile(path, "rb", nullptr, 0);
  if (!f) return false;
  text.assign(limit, '\0');
  size_t n = fread(text.data(), 1, limit, f);
  fclose(f);
  text.resize(n);
  return true;
}

// Returns 1 only when the latest release is newer than the active pack and is the one this build
// pins. Both outputs are emptied first and filled as their values become known, so after a 0
// `installed` may still hold a version to show.
int host_toolchain_update_available(char* installed, int installed_size, char* latest, int latest_size) {
  size_t in_size = installed_size > 0 ? (size_t)installed_size : 0;
  size_t out_size = latest_size > 0 ? (size_t)latest_size : 0;
  codegen_copy_text(installed, in_size, "");
  codegen_copy_text(latest, out_size, "");
  activate_toolchain();
  if (!g_toolchain_root[0]) return 0;
  char manifest[kHostPathSize];
  std::string text;
  char version[128];
  if (!codegen_path_join(manifest, sizeof manifest, g_toolchain_root, "tarsel-toolchain.json") ||
      !read_small_file(manifest, 4095, text) || !json_text_spaced(text.c_str(), "version", version, sizeof version))
    return 0;
  codegen_copy_text(installed, in_size, version);
  // An update this build cannot download is no offer.
  if (toolchain_download_note()) return 0;
  char cache[1400], folder[1400], answer[1400];
  if (!preferred_cache_root(cache) || !codegen_path_join(folder, sizeof folder, cache, "dl") ||
      !codegen_path_join(answer, sizeof answer, folder, "latest.json"))
    return 0;
  platform_mkdirs(folder);
  const CodegenToolchainSource& source = codegen_toolchain_source();
  if (!toolchain_url_allowed(source.release_query)) return 0;
  std::vector<std::string> args = {"-fsSL", "--connect-timeout", "5", "--max-time", "15"};
  add_protocol_limits(args, source.release_query);
  args.insert(args.end(), {"-o", answer, "--", source.release_query});
  int status = 1;
  if (!run_curl(args, &status) || status != 0) return 0;
  // The answer is deleted right after reading, whether or not the read worked, so it is not left
  // in the cache.
  bool read = read_small_file(answer, 8191, text);
  unlink(answer);
  char tag[128];
  if (!read || !json_text_spaced(text.c_str(), "tag_name", tag, sizeof tag)) return 0;
  codegen_copy_text(latest, out_size, tag);
  // Only the release this build holds a digest for can be installed.
  const char* pinned = source.version.c_str();
  // Neither being older means equal, which lets v1.1 match 1.1. With 1.0 installed and 1.1 pinned,
  // tag v1.1 gives 1, but tag v1.2 gives 0.
  bool pinned_is_latest = !toolchain_version_older(pinned, tag) && !toolchain_version_older(tag, pinned);
  return toolchain_version_older(version, tag) && pinned_is_latest ? 1 : 0;
}
