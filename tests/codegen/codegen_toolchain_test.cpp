// The toolchain: the pack downloaded from a server on 127.0.0.1, checked
// against its pinned digest and installed; hostile archives refused with
// nothing written outside; the search path and variables the pack adds;
// the update check and the version order; the system's tools as fallback.
#include <arpa/inet.h>
#include <atomic>
#include <set>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "../mods/zip_builder.h"
#include "base/hash.h"
#include "codegen_fixture.h"

using namespace codegen_test;
using zip_builder::build_zip;
using zip_builder::Item;

namespace {

// An HTTP server on 127.0.0.1 that answers GET requests from a table of paths.
class LoopbackServer {
 public:
  // The port is left at zero by the zeroed address, so the kernel picks a free one and tests
  // running side by side don't collide. If bind, listen or getsockname fails, the constructor
  // returns early: port_ stays 0 and no thread starts, which the destructor has to allow for.
  explicit LoopbackServer(std::map<std::string, std::string> files) : files_(std::move(files)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd_, (sockaddr*)&addr, sizeof addr) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, (sockaddr*)&addr, &len) != 0)
      return;
    // getsockname() has put the chosen port into addr, in network byte order. It is stored before
    // the thread starts, and url() gives a usable address only from here on.
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters: the flag ends the loop, the join waits for serve() to leave, and only then
  // is the socket closed. Closing it first would let the thread poll a descriptor number that may
  // already belong to something else.
  ~LoopbackServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Counts each request answered since the server started, 404 replies included. It is not reset,
  // so tests compare running totals.
  int requests() const { return requests_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 50 ms limit lets the loop look at stop_ again when nobody connects. A plain blocking
      // accept would leave the destructor waiting in join().
      if (poll(&p, 1, 50) <= 0) continue;
      // Close-on-exec keeps the connection out of child processes started meanwhile by the test. A
      // copy held there would keep the connection open after close() here.
      int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string request;
      char buffer[1024];
      // A GET request has no body, so the blank line after the headers ends it. It may arrive in
      // several pieces, hence the loop; a closed or failed connection ends it as well.
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, (size_t)n);
      }
      // Counted before the reply goes out, so a client that has its answer has already been
      // counted when the test reads requests().
      requests_++;
      // The path starts after "GET ", at offset 4, and runs to the next space. For "GET
      // /missing.zip HTTP/1.1" that space is at 16, so 12 characters are taken.
      std::string path = request.substr(4, request.find(' ', 4) - 4);
      auto it = files_.find(path);
      std::string response =
          it == files_.end() ? std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                             : "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(it->second.size()) +
                                   "\r\nConnection: close\r\n\r\n" + it->second;
      // send() may accept only part of a large reply, so the rest is sent from where it stopped.
      // MSG_NOSIGNAL turns a client that hung up into an error return instead of a SIGPIPE that
      // would end the test process.
      for (size_t sent = 0; sent < response.size();) {
        ssize_t n = send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += (size_t)n;
      }
      close(client);
    }
  }
  // Filled before the thread starts and only read afterwards, so it needs no lock. The stop flag
  // and the request counter are touched by both threads and are atomic for that reason.
  std::map<std::string, std::string> files_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
};

// The upper 16 bits of a zip entry's external attributes hold the Unix mode: 0100000 marks a
// regular file, and 0755 or 0644 are its permissions.
constexpr u32 kExecutable = 0100755u << 16, kPlain = 0100644u << 16;
// The high byte, 3, names Unix as the system that made the entry, which is what gives the mode in
// the external attributes its meaning. The low byte, 20, is zip format version 2.0.
constexpr u16 kMadeOnUnix = (3 << 8) | 20;

// Builds an entry as a Unix zip tool would write it, with method 8 (deflate). The caller passes
// the whole external field, so a test can also give it the mode of a link or another special file.
Item unix_entry(const std::string& name, const std::string& data, u32 external) {
  Item it = zip_builder::entry(name, data);
  it.external = external;
  it.made_by = kMadeOnUnix;
  it.method = 8;
  return it;
}

// A pack whose programs are small scripts; `prefix` puts it in a folder.
std::string pack_zip(const std::string& prefix = "", bool with_clang = true, bool with_ninja = true) {
  std::vector<Item> items;
  auto program = [&](const std::string& name) {
    items.push_back(unix_entry(prefix + name, "#!/bin/sh\nexit 0\n", kExecutable));
  };
  // cmake, python3 and the version file go into every pack; ninja and the compilers can be left
  // out through the flags.
  program("bin/cmake");
  if (with_ninja) program("bin/ninja");
  if (with_clang) {
    program("bin/clang");
    program("bin/clang++");
  }
  program("python/bin/python3");
  items.push_back(unix_entry(prefix + "tarsel-toolchain.json", "{\"version\": \"1.2\"}\n", kPlain));
  return build_zip(items);
}

// The context is the vector that ensure() hands over as &progress. std::to_string(0.05f) gives
// "0.050000", and its first four characters, "0.05", are kept so that tests can compare plain
// text. A null text is written as "(null)", since a string cannot be built from a null pointer.
void record_progress(void* context, float fraction, const char* text) {
  static_cast<std::vector<std::string>*>(context)->push_back(std::to_string(fraction).substr(0, 4) + " " +
                                                             (text ? text : "(null)"));
}

// Every file and folder below `root`, relative.
std::set<std::string> listing(const fs::path& root) {
  // A root that doesn't exist gives the same empty set as an empty folder, so a test for "nothing
  // written" needn't care whether the cache folder was created. The root itself is not listed.
  std::set<std::string> out;
  if (!fs::exists(root)) return out;
  for (auto& e : fs::recursive_directory_iterator(root)) out.insert(fs::relative(e.path(), root).string());
  return out;
}

// Points the toolchain cache into the test's temporary folder and keeps a copy of the process-wide
// toolchain source. Tests change that source through a reference, so without the restore in
// TearDown() one test's address or digest would reach the next.
class ToolchainTest : public CodegenTest {
 protected:
  void SetUp() override {
    CodegenTest::SetUp();
    saved_source = codegen_toolchain_source();
    cache = tmp / "cache";
    set_env("TARSEL_TOOLCHAIN_CACHE", cache.string());
  }
  void TearDown() override {
    codegen_toolchain_source() = saved_source;
    CodegenTest::TearDown();
  }

  // A search path with curl and the named programs (fakes) only.
  void bare_path(const std::vector<std::string>& fakes = {}) {
    // curl is looked up in the saved PATH, because an earlier call may already have replaced the
    // current one. create_symlink() throws if the link exists, so a test that calls this again
    // must remove tmp/bin first.
    char curl[512];
    ASSERT_TRUE(platform_find_program("curl", saved["PATH"].value_or("").c_str(), curl, sizeof curl));
    fs::path bin = tmp / "bin";
    fs::create_directories(bin);
    fs::create_symlink(curl, bin / "curl");
    for (const std::string& f : fakes) write_file(bin / f, "#!/bin/sh\nexit 0\n", 0755);
    set_env("PATH", bin.string());
  }

  // Sets all four fields to a state that works: both addresses lead to the local server and the
  // digest is that of the given zip. Tests call this first and then spoil one field, so a failure
  // has one cause. The version changes only the version field, not the addresses.
  void pin(const LoopbackServer& server, const std::string& zip, const std::string& version = "v1.10") {
    CodegenToolchainSource& s = codegen_toolchain_source();
    s.asset_url = server.url("/releases/download/v1.10/pack.zip");
    s.release_query = server.url("/repos/tarsel/tarsel-toolchains/releases/latest");
    s.version = version;
    s.sha256 = sha256_hex(zip.data(), zip.size());
  }

  // Mode 0 doesn't download, mode 1 downloads when the tools are missing, and mode 2 fetches the
  // pack even when they are present. The progress list is cleared on each call, so
  // progress.front() belongs to the latest one, and the message is copied to error whatever the
  // result.
  int ensure(int mode, const char* zip = nullptr) {
    char message[256] = "";
    progress.clear();
    int ok = host_ensure_toolchain_with_progress(mode, zip, message, sizeof message, record_progress, &progress);
    error = message;
    return ok;
  }

  CodegenToolchainSource saved_source;
  fs::path cache;
  std::vector<std::string> progress;
  std::string error;
};

TEST_F(ToolchainTest, DownloadedPackIsVerifiedInstalledAndPutOnThePath) {
  std::string zip = pack_zip();
  LoopbackServer server(std::map<std::string, std::string>{{"/releases/download/v1.10/pack.zip", zip}});
  pin(server, zip);
  bare_path();
  const std::string process_path = getenv("PATH");

  ASSERT_EQ(ensure(1), 1) << error;
  EXPECT_EQ(server.requests(), 1);
  EXPECT_EQ(progress, (std::vector<std::string>{
                          "0.05 Downloading portable cmake/clang (this is large; one time per machine)…",
                          "0.70 Unpacking toolchain…", "0.95 Checking toolchain…", "1.00 Toolchain ready"}));
  fs::path pack = cache / "latest";
  EXPECT_STREQ(g_toolchain_root, pack.c_str());
  // The permissions come from the modes stored in the zip, 0100755 for the program and 0100644 for
  // the version file. Without them the unpacked cmake could not be run.
  EXPECT_EQ(fs::status(pack / "bin/cmake").permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(fs::status(pack / "tarsel-toolchain.json").permissions() & fs::perms::all, fs::perms(0644));
  EXPECT_FALSE(fs::exists(cache / "dl/cmake-clang-v1-linux-x64.zip")) << "the download is removed";
  EXPECT_STREQ(g_cmake_path, (pack / "bin/cmake").c_str());
  EXPECT_STREQ(g_python_path, (pack / "python/bin/python3").c_str());

  // Each folder joins the search path once, however often the search runs.
  for (int i = 0; i < 3; i++) EXPECT_EQ(host_toolchain_is_ready(), 1);
  // The pack's three folders stand in front of the old search path, so its tools win over the
  // system's. Adding them on every search would show up here as repeated folders.
  std::string expected_path = (pack / "python").string() + ":" + (pack / "python/bin").string() + ":" +
                              (pack / "bin").string() + ":" + process_path;
  EXPECT_EQ(codegen_env_get("PATH"), expected_path);
  EXPECT_EQ(codegen_env_get("TARSEL_TOOLCHAIN_DIR"), pack.string());
  // Children get them; this process's own environment is left alone.
  PlatformEnvBlock child;
  codegen_child_env(&child);
  EXPECT_STREQ(platform_env_get(&child, "PATH"), expected_path.c_str());
  EXPECT_STREQ(platform_env_get(&child, "CC"), (pack / "bin/clang").c_str());
  EXPECT_STREQ(platform_env_get(&child, "CXX"), (pack / "bin/clang++").c_str());
  EXPECT_STREQ(platform_env_get(&child, "PYTHONNOUSERSITE"), "1");
  EXPECT_STREQ(getenv("PATH"), process_path.c_str());
  EXPECT_EQ(getenv("CC"), nullptr);
}

TEST_F(ToolchainTest, APackWithTheWrongDigestIsNeverUnpacked) {
  std::string zip = pack_zip();
  LoopbackServer server(std::map<std::string, std::string>{{"/releases/download/v1.10/pack.zip", zip}});
  pin(server, zip);
  // The digest of another text is still 64 hex digits, so the pack is refused for the mismatch and
  // not for a malformed digest.
  codegen_toolchain_source().sha256 = sha256_hex("x", 1);
  bare_path();
  EXPECT_EQ(ensure(1), 0);
  EXPECT_EQ(error, "The downloaded toolchain does not match the digest this build pins; nothing was installed.");
  // Only the empty download folder may remain: the rejected zip would be listed as a file below
  // "dl", and a half-made pack under a name of its own.
  EXPECT_EQ(listing(cache), (std::set<std::string>{"dl"}));

  // No digest at all: nothing is fetched.
  codegen_toolchain_source().sha256 = "";
  // The total stays at 1, the request from the first attempt, which shows that the empty digest
  // stopped the job before it reached the server.
  EXPECT_EQ(ensure(1), 0);
  EXPECT_EQ(server.requests(), 1);
  // Plain http outside the loopback address: nothing is fetched either.
  pin(server, zip);
  codegen_toolchain_source().asset_url = "http://example.com/pack.zip";
  EXPECT_EQ(ensure(1), 0);
  EXPECT_EQ(error, "The toolchain address is not an https address; nothing was downloaded.");
  EXPECT_EQ(server.requests(), 1);
  // A missing file on the server is the downloader's failure.
  pin(server, zip);
  // The server answers 404 for a path outside its table. curl, when told to fail on HTTP errors,
  // exits with 22, the number the message passes on.
  codegen_toolchain_source().asset_url = server.url("/missing.zip");
  EXPECT_EQ(ensure(1), 0);
  EXPECT_EQ(error,
            "Toolchain download failed (curl exit 22). Check your network, or pick a cmake-clang-v1 zip you "
            "downloaded.");
}

TEST_F(ToolchainTest, AddressesOutsideLoopbackMustBeHttps) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {{"https://example.com/p.zip", true},
               {"http://127.0.0.1:8080/p.zip", true},
               {"http://127.0.0.1/p.zip", true},
               {"http://example.com/p.zip", false},
               {"http://127.0.0.1.evil.com/p", false},
               {"ftp://127.0.0.1/p", false},
               {"https://", false},
               {"", false}};
  for (const Case& c : cases) EXPECT_EQ(toolchain_url_allowed(c.url), c.allowed) << c.url;
}

TEST_F(ToolchainTest, HostileArchivesAreRefusedWithNothingWrittenOutside) {
  auto tool = [](const std::string& name) { return unix_entry(name, "#!/bin/sh\n", kExecutable); };
  // Mode 0120777 marks a symbolic link, whose target is the entry's data. 0010644 below marks a
  // named pipe. Both use the name bin/cmake, so the name alone would pass for a pack.
  Item link = tool("bin/cmake");
  link.external = 0120777u << 16;
  link.data = "/usr/bin/cmake";
  Item fifo = tool("bin/cmake");
  fifo.external = 0010644u << 16;
  // Several archives put a good bin/cmake before the bad entry, so an unpacker that checks names
  // while it writes would leave that file behind and fail the listing below. "bin/../../evil" goes
  // one folder down and two up, ending beside the destination although it doesn't start with "..".
  struct Case {
    const char* name;
    std::vector<Item> items;
  } cases[] = {
      {"parent folder", {tool("bin/cmake"), tool("../evil")}},
      {"parent inside", {tool("bin/../../evil"), tool("bin/cmake")}},
      {"absolute", {tool("bin/cmake"), tool("/tmp/evil")}},
      {"drive letter", {tool("bin/cmake"), tool("C:/evil")}},
      {"backslash", {tool("bin\\cmake")}},
      {"dot element", {tool("bin/./cmake")}},
      {"empty element", {tool("bin//cmake")}},
      {"symbolic link", {link}},
      {"fifo", {fifo}},
      {"name twice", {tool("bin/cmake"), tool("bin/cmake")}},
      {"no pack inside", {tool("bin/ninja")}},
  };
  fs::path destination = cache / "offline";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path zip = tmp / "zips" / (std::string(c.name) + ".zip");
    write_file(zip, build_zip(c.items));
    char message[256] = "";
    EXPECT_EQ(extract_zip(zip.c_str(), destination.c_str(), message, sizeof message), 0);
    EXPECT_NE(message[0], 0);
    EXPECT_EQ(listing(cache), std::set<std::string>{}) << "nothing unpacked, nothing left over";
    // Where an escaped file lands depends on the folder it is unpacked from. From cache/offline,
    // "../evil" is cache/evil, which the listing catches; from the cache folder itself it is
    // tmp/evil. The absolute entry would land in /tmp.
    EXPECT_FALSE(fs::exists(tmp / "evil"));
    EXPECT_FALSE(fs::exists("/tmp/evil"));
  }
}

// A pack's zip is unpacked a chunk at a time: a file far larger than the zip
// never stands whole in memory. An archive whose files pass what a pack may
// hold, one file or all together, is refused before anything is written.
TEST_F(ToolchainTest, PackFilesAreStreamedToDiskWithinTheCaps) {
  constexpr unsigned long long kMiB = 1ull << 20;
  // The entry carries ready-made deflated zeros with their checksum, while its own data stays
  // empty. The size is passed separately and must be the one the zeros were made with. Zeros
  // shrink about a thousandfold, so a small zip can stand for a very large file.
  auto zeros = [](const std::string& name, unsigned long long size, const zip_builder::Zeros& z) {
    Item it = unix_entry(name, "", kPlain);
    it.payload = z.payload;
    it.crc = z.crc;
    it.uncompressed = (long)size;
    return it;
  };
  const zip_builder::Zeros large = zip_builder::deflated_zeros(128 * kMiB);
  const zip_builder::Zeros over_a_file = zip_builder::deflated_zeros(kPackMaxEntry + kMiB);
  const Item cmake = unix_entry("bin/cmake", "#!/bin/sh\n", kExecutable);
  // Files within the cap each, more than a pack together: their sizes are
  // read from the directory before any byte is unpacked.
  std::vector<Item> too_much = {cmake};
  for (int i = 0; i < 7; i++) {
    too_much.push_back(unix_entry("lib/part" + std::to_string(i), "x", kPlain));
    // Each of the seven files claims a seventh of the total cap plus 1 MiB, so together they pass
    // it by about 7 MiB. Each really holds one byte, so only the claimed sizes can cause the
    // refusal.
    too_much.back().uncompressed = (long)(kPackMaxExpanded / 7 + kMiB);
  }
  struct Case {
    const char* name;
    std::vector<Item> items;
    const char* error;  // null: installed
  } cases[] = {
      {"a large file", {cmake, zeros("lib/large.bin", 128 * kMiB, large)}, nullptr},
      {"a file over the cap", {cmake, zeros("lib/huge.bin", kPackMaxEntry + kMiB, over_a_file)},
       "Failed to extract the toolchain zip: archive entry exceeds the size limit: lib/huge.bin"},
      {"more than a pack in all", too_much, "Failed to extract the toolchain zip: expanded archive exceeds the size limit"},
  };
  fs::path destination = cache / "offline";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path zip = tmp / "zips" / (std::string(c.name) + ".zip");
    write_file(zip, build_zip(c.items));
    char message[256] = "";
    // Starts at -1 so that an unpacking that never ran can't be taken for a refusal, which is 0.
    int installed = -1;
    const long growth = zip_builder::peak_memory_growth_kib(
        [&] { installed = extract_zip(zip.c_str(), destination.c_str(), message, sizeof message); });
    if (!c.error) {
      ASSERT_EQ(installed, 1) << message;
      EXPECT_EQ(fs::file_size(destination / "lib/large.bin"), 128 * kMiB);
      ASSERT_GE(growth, 0) << "the peak of resident memory (/proc/self/status) cannot be read";
      // The limit is 32 MiB, a quarter of the 128 MiB file, so holding that file whole in memory
      // would go well past it.
      EXPECT_LT(growth, 32 * 1024) << "KiB more resident memory while unpacking";
      // The later cases expect an empty listing of the cache, so the pack installed here has to go
      // first.
      fs::remove_all(destination);
    } else {
      EXPECT_EQ(installed, 0);
      EXPECT_STREQ(message, c.error);
      EXPECT_EQ(listing(cache), std::set<std::string>{}) << "nothing written";
    }
  }
}

TEST_F(ToolchainTest, ZipInstallReplacesTheOfflinePackWhole) {
  bare_path();
  fs::path first = tmp / "first.zip", second = tmp / "second.zip";
  write_file(first, pack_zip("cmake-clang-v1-1.0/"));
  // This pack is complete but has no tarsel-toolchain.json. That file tells the two packs apart:
  // it is there while the first is installed, and it would survive if the second were merely
  // copied over it.
  std::vector<Item> items = {
      unix_entry("bin/cmake", "#!/bin/sh\n", kExecutable), unix_entry("bin/ninja", "#!/bin/sh\n", kExecutable),
      unix_entry("bin/clang", "#!/bin/sh\n", kExecutable), unix_entry("bin/clang++", "#!/bin/sh\n", kExecutable),
      unix_entry("python/bin/python3", "#!/bin/sh\n", kExecutable)};
  write_file(second, build_zip(items));

  // A pack one folder deep becomes the offline pack itself.
  ASSERT_EQ(ensure(0, first.c_str()), 1) << error;
  EXPECT_EQ(progress.front(), "0.05 Installing toolchain from zip…");
  EXPECT_STREQ(g_toolchain_root, (cache / "offline").c_str());
  EXPECT_TRUE(fs::exists(cache / "offline/tarsel-toolchain.json"));
  // With the tools ready the job installs nothing; the zip goes in directly.
  ASSERT_EQ(ensure(0, second.c_str()), 1) << error;
  EXPECT_TRUE(fs::exists(cache / "offline/tarsel-toolchain.json"));
  char message[256] = "";
  ASSERT_EQ(extract_zip(second.c_str(), (cache / "offline").c_str(), message, sizeof message), 1) << message;
  EXPECT_TRUE(fs::exists(cache / "offline/bin/cmake"));
  EXPECT_FALSE(fs::exists(cache / "offline/tarsel-toolchain.json")) << "the old pack is gone whole";
  // The names are relative to the cache, so a leading dot can only belong to an entry directly
  // inside it, such as a hidden working folder from an install.
  for (const std::string& name : listing(cache)) EXPECT_NE(name[0], '.') << "left over: " << name;

  EXPECT_EQ(extract_zip((tmp / "missing.zip").c_str(), (cache / "offline").c_str(), message, sizeof message), 0);
  EXPECT_EQ(std::string(message), "Toolchain zip not found: " + (tmp / "missing.zip").string());
}

TEST_F(ToolchainTest, SystemToolsServeWithoutADownloadUnlessAnUpdateIsAsked) {
  std::string zip = pack_zip();
  LoopbackServer server(std::map<std::string, std::string>{{"/releases/download/v1.10/pack.zip", zip}});
  pin(server, zip);
  bare_path({"cmake", "python3", "ninja", "cc", "c++"});
  EXPECT_EQ(ensure(1), 1) << error;
  EXPECT_EQ(server.requests(), 0);
  EXPECT_STREQ(g_cmake_path, (tmp / "bin/cmake").c_str());
  // Mode 2 fetches the pack although mode 1 has just succeeded with the system's tools and no
  // request. The pack then becomes the toolchain root.
  EXPECT_EQ(ensure(2), 1) << error;
  EXPECT_EQ(server.requests(), 1);
  EXPECT_EQ(progress.front(), "0.05 Downloading toolchain update…");
  EXPECT_STREQ(g_toolchain_root, (cache / "latest").c_str());
}

TEST_F(ToolchainTest, ToolSearchNamesWhatIsMissing) {
  // Each row supplies a little more, and the reason names the first tool still missing, in the
  // order cmake, Python, ninja, C compiler, C++ compiler. The rows also cover other accepted
  // names: python for python3, gcc or clang for cc, and g++ for c++. An empty reason means that
  // all were found.
  struct Case {
    std::vector<std::string> fakes;
    const char* reason;
  } cases[] = {
      {{}, "cmake was not found (no toolchain pack, none on PATH)."},
      {{"cmake"}, "python3 was not found (no toolchain pack, none on PATH)."},
      {{"cmake", "python"}, "ninja was not found (no toolchain pack, none on PATH)."},
      {{"cmake", "python3", "ninja"}, "No C compiler found (toolchain pack incomplete?)."},
      {{"cmake", "python3", "ninja", "gcc"}, "No C++ compiler found (toolchain pack incomplete?)."},
      {{"cmake", "python3", "ninja", "clang", "g++"}, ""},
  };
  for (const Case& c : cases) {
    // The folder is removed each time so that no fake from the previous row is found, and so that
    // bare_path() can create its curl link again.
    fs::remove_all(tmp / "bin");
    bare_path(c.fakes);
    char reason[256] = "";
    EXPECT_EQ(resolve_tools(reason, sizeof reason), c.reason[0] ? 0 : 1);
    EXPECT_STREQ(reason, c.reason);
  }
  // Named by the variables, the tools need not be on PATH.
  fs::remove_all(tmp / "bin");
  bare_path({"ninja", "cc", "c++"});
  write_file(tmp / "tools/my-cmake", "", 0755);
  write_file(tmp / "tools/my-python", "", 0755);
  set_env("CMAKE", (tmp / "tools/my-cmake").string());
  set_env("PYTHON", (tmp / "tools/my-python").string());
  char reason[256] = "";
  EXPECT_EQ(resolve_tools(reason, sizeof reason), 1) << reason;
  EXPECT_STREQ(g_cmake_path, (tmp / "tools/my-cmake").c_str());
  EXPECT_STREQ(g_python_path, (tmp / "tools/my-python").c_str());

  // A pack without compilers takes them from PATH.
  unset_env("CMAKE");
  unset_env("PYTHON");
  fs::path pack = tmp / "pack";
  write_file(pack / "bin/cmake", "", 0755);
  write_file(pack / "bin/ninja", "", 0755);
  write_file(pack / "python/bin/python3", "", 0755);
  set_env("TARSEL_TOOLCHAIN_DIR", pack.string());
  EXPECT_EQ(resolve_tools(reason, sizeof reason), 1) << reason;
  PlatformEnvBlock child;
  codegen_child_env(&child);
  const char* cc = platform_env_get(&child, "CC");
  // CC may be absent or empty for the child; both count as not set. The pack has no clang to name,
  // so the choice is left to the search path.
  EXPECT_EQ(cc ? std::string(cc) : std::string(), "");
  // With cc gone and c++ still there, the search fails on the C compiler, which shows that the
  // success above depended on the one from PATH.
  fs::remove(tmp / "bin/cc");
  EXPECT_EQ(resolve_tools(reason, sizeof reason), 0);
  EXPECT_STREQ(reason, "No C compiler found (toolchain pack incomplete?).");
}

TEST_F(ToolchainTest, EnsureWithoutToolsOrCache) {
  bare_path();
  // Mode 0 without a zip has nothing to install from. The message lists the ways out and adds the
  // tool search's own reason in parentheses.
  EXPECT_EQ(ensure(0), 0);
  EXPECT_EQ(error,
            "No portable toolchain found. Enable download, pick a cmake-clang-v1 zip, or set TARSEL_TOOLCHAIN_DIR. "
            "(cmake was not found (no toolchain pack, none on PATH).)");
  // The cache folder set in SetUp() and HOME both go, so no folder is left to derive a cache from.
  for (const char* name : {"TARSEL_TOOLCHAIN_CACHE", "HOME"}) unset_env(name);
  EXPECT_EQ(ensure(1), 0);
  EXPECT_EQ(error, "No writable toolchain cache (set TARSEL_TOOLCHAIN_CACHE).");
}

TEST_F(ToolchainTest, UpdateCheckAgainstTheLatestRelease) {
  std::string zip = pack_zip();
  // The uneven spaces around the colon are deliberate: the tag has to be found however the JSON is
  // laid out.
  LoopbackServer server(std::map<std::string, std::string>{
      {"/repos/tarsel/tarsel-toolchains/releases/latest",
       "{\n  \"url\": \"x\",\n  \"tag_name\" :  \"v1.10\",\n  \"name\": \"v1.10\"\n}\n"}});
  pin(server, zip, "v1.10");
  // Neither buffer is initialised, so the empty strings expected below also check that the call
  // writes its results when it has no answer.
  char installed[64], latest[64];
  // No pack: no answer, no request.
  EXPECT_EQ(host_toolchain_update_available(installed, 64, latest, 64), 0);
  EXPECT_STREQ(installed, "");
  EXPECT_EQ(server.requests(), 0);

  fs::path pack = tmp / "pack";
  write_file(pack / "bin/cmake", "", 0755);
  write_file(pack / "tarsel-toolchain.json", "{\"name\": \"cmake-clang-v1\", \"version\": \"V1.2\"}");
  set_env("TARSEL_TOOLCHAIN_DIR", pack.string());
  // 1.2 is older than 1.10 because the parts compare as numbers, 2 below 10; compared as text,
  // "1.2" would come after "1.10". The capital V is ignored in the comparison but kept in the text
  // handed back.
  EXPECT_EQ(host_toolchain_update_available(installed, 64, latest, 64), 1);
  EXPECT_STREQ(installed, "V1.2");
  EXPECT_STREQ(latest, "v1.10");
  EXPECT_FALSE(fs::exists(cache / "dl/latest.json"));

  // A newer release than the one this build pins cannot be installed from here.
  codegen_toolchain_source().version = "v1.9";
  // The installed V1.2 is older than both versions, but the release, v1.10, is past the pinned
  // v1.9, so no update is offered. The release's name is still handed back.
  EXPECT_EQ(host_toolchain_update_available(installed, 64, latest, 64), 0);
  EXPECT_STREQ(latest, "v1.10");
  // A failed query leaves only the installed version.
  codegen_toolchain_source().release_query = server.url("/missing");
  EXPECT_EQ(host_toolchain_update_available(installed, 64, latest, 64), 0);
  EXPECT_STREQ(installed, "V1.2");
  EXPECT_STREQ(latest, "");
}

// Without a pinned digest, or with an address that is not https, the wizard
// is told why the pack cannot be downloaded, and the update check offers
// nothing, without asking the release service.
TEST_F(ToolchainTest, WhatCannotBeDownloadedIsNeitherTheDefaultNorAnUpdate) {
  std::string zip = pack_zip();
  LoopbackServer server(std::map<std::string, std::string>{
      {"/repos/tarsel/tarsel-toolchains/releases/latest", "{\"tag_name\":\"v1.10\"}"}});
  fs::path pack = tmp / "pack";
  write_file(pack / "bin/cmake", "", 0755);
  write_file(pack / "tarsel-toolchain.json", "{\"version\": \"1.2\"}");
  set_env("TARSEL_TOOLCHAIN_DIR", pack.string());
  make_project(tmp / "work");
  set_env("VELMORA_NO_HANDOFF", "1");
  exe_at(tmp / "elsewhere/brazenwing");
  const std::string digest = sha256_hex(zip.data(), zip.size());
  // Each row after the first spoils one thing. The 64 letters "g" have the length of a digest but
  // are not hex digits, so checking the length alone would let them through.
  struct Case {
    const char* name;
    std::string sha256;
    std::string asset_url;
    const char* note;  // start of the note; null: downloads
  } cases[] = {
      {"pinned", digest, server.url("/pack.zip"), nullptr},
      {"no digest", "", server.url("/pack.zip"), "Download unavailable: this build pins no digest"},
      {"not hex", std::string(64, 'g'), server.url("/pack.zip"), "Download unavailable: this build pins no digest"},
      {"plain http", digest, "http://example.com/pack.zip", "Download unavailable: the toolchain address"},
  };
  // All rows share one server, so the expected total is carried along: the first row adds one
  // request, and it must stay at 1 for the other three.
  int asked = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pin(server, zip);
    // Both fields are set after pin(), which fills them with working values and would otherwise
    // overwrite those of the case.
    codegen_toolchain_source().sha256 = c.sha256;
    codegen_toolchain_source().asset_url = c.asset_url;
    RecompLauncherCGameDesc desc{};
    CodegenHostConfig config = config_for("brazenwing");
    velmora_codegen_host_apply(&desc, &config);
    ASSERT_TRUE(g_ready);
    if (c.note) {
      ASSERT_NE(desc.toolchain_download_note, nullptr);
      // rfind() from position 0 can only match at the very start, so this checks the beginning of
      // the note and leaves its ending free.
      EXPECT_EQ(std::string(desc.toolchain_download_note).rfind(c.note, 0), 0u) << desc.toolchain_download_note;
    } else {
      EXPECT_EQ(desc.toolchain_download_note, nullptr);
    }
    char installed[64], latest[64];
    EXPECT_EQ(desc.toolchain_update_available(installed, 64, latest, 64), c.note ? 0 : 1);
    EXPECT_STREQ(installed, "1.2");
    EXPECT_STREQ(latest, c.note ? "" : "v1.10");
    if (!c.note) asked++;
    EXPECT_EQ(server.requests(), asked) << "the release service is asked only where a download can follow";
  }
}

TEST(ToolchainVersion, OrderAlwaysEnds) {
  // Missing or unreadable parts count as zero: 1.2.0 equals 1.2, 1.x equals 1.y, and 1.x is older
  // than 1.2. An empty part doesn't end the comparison, so 1..2 is older than 1..3. The twenty
  // nines don't fit in 64 bits and must not wrap round to something below 1. Text that isn't a
  // number, as in "abc", must still be stepped over, or the comparison would never finish.
  struct Case {
    const char* installed;
    const char* latest;
    bool older;
  } cases[] = {
      {"V1.2", "1.10", true},
      {"1.2.0", "1.2", false},
      {"1.2", "1.2.1", true},
      {"1.10", "1.9", false},
      {"v1", "v1", false},
      {"", "", false},
      {"", "1", true},
      {"1", "", false},
      {"1.x", "1.y", false},
      {"1.x", "1.2", true},
      {"abc", "abd", false},
      {"1..2", "1..3", true},
      {"99999999999999999999", "1", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(toolchain_version_older(c.installed, c.latest), c.older) << c.installed << " vs " << c.latest;
}

}  // namespace
