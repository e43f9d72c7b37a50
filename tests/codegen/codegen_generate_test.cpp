// The generate job against a fake generator that prints what a test asks and
// records its arguments: progress and status from the JSON lines, the log,
// the exit statuses and the failure text, and the command line byte for byte.
// Then the project's own generator on a test ROM.
#include <cmath>
#include <cstring>

#include "codegen_fixture.h"

using namespace codegen_test;

namespace {

// Each argument is written with a NUL after it, a byte no argument can contain, so blanks and
// quotes survive the record. The output is copied as raw bytes and flushed before the script ends,
// because a SIGKILL would lose whatever is still buffered.
const char* const kFakeGenerator = R"(import os, signal, sys
with open(os.environ["FAKE_GEN_ARGV"], "wb") as f:
    for a in sys.argv:
        f.write(os.fsencode(a) + b"\0")
with open(os.environ["FAKE_GEN_OUTPUT"], "rb") as f:
    sys.stdout.buffer.write(f.read())
sys.stdout.flush()
status = os.environ.get("FAKE_GEN_STATUS", "0")
if status == "kill":
    os.kill(os.getpid(), signal.SIGKILL)
sys.exit(int(status))
)";

// One call of the progress callback. The text is optional so that a null pointer stays distinct
// from an empty string when reports are compared.
struct Report {
  float fraction;
  std::optional<std::string> text;
  bool operator==(const Report& o) const { return fraction == o.fraction && text == o.text; }
};

// Lets a failed comparison print the reports in readable form.
std::ostream& operator<<(std::ostream& os, const Report& r) {
  return os << "(" << r.fraction << ", " << (r.text ? "\"" + *r.text + "\"" : std::string("null")) << ")";
}

// The context is the vector that the caller handed to the job. The text is copied, so a report
// does not depend on how long the host keeps its string.
void record_progress(void* context, float fraction, const char* text) {
  static_cast<std::vector<Report>*>(context)->push_back(
      {fraction, text ? std::optional<std::string>(text) : std::nullopt});
}

// Ground for running the job with the fake generator. The working folder is itself the project
// root, and the executable lies outside it. The order in a test is apply, which hands config to
// the host, then generate, which fills reports, error and out_path, then generator_argv for what
// the script received. A test that changes config applies it again before the next run.
class GenerateTest : public CodegenTest {
 protected:
  void SetUp() override {
    // The base creates tmp, moves into tmp/work and clears the host's variables, so it has to run
    // before the paths below are built.
    CodegenTest::SetUp();
    root = tmp / "work";
    make_project(root, kFakeGenerator);
    // The script finds its two files through the environment it inherits. Setting them with
    // set_env lets TearDown put the old values back.
    set_env("FAKE_GEN_ARGV", (tmp / "argv").string());
    set_env("FAKE_GEN_OUTPUT", (tmp / "output").string());
    set_env("VELMORA_NO_HANDOFF", "1");
    exe_at(tmp / "elsewhere/brazenwing");
    config = config_for("brazenwing");
  }

  void apply() {
    RecompLauncherCGameDesc desc{};
    velmora_codegen_host_apply(&desc, &config);
    ASSERT_TRUE(g_ready);
  }

  // Runs the job with the generator printing `output` and ending with `status`.
  int generate(const std::string& output, const std::string& status = "0", const std::string& rom = "game.sfc",
               size_t error_size = 256) {
    write_file(tmp / "output", output);
    set_env("FAKE_GEN_STATUS", status);
    reports.clear();
    // Filled with x so that a buffer the host never wrote shows up as a long run of x instead of
    // passing for an empty message.
    error.assign(error_size, 'x');
    char out[512] = "";
    int ok =
        host_prepare_generate(rom.c_str(), out, sizeof out, error.data(), (int)error_size, record_progress, &reports);
    out_path = out;
    // Cuts the string at the terminator the host wrote. The length stays within error_size even
    // without one, since a std::string ends in a NUL of its own.
    error.resize(strlen(error.c_str()));
    return ok;
  }

  std::vector<std::string> generator_argv() {
    std::vector<std::string> args;
    std::string text = read_file(tmp / "argv");
    // Cuts at each NUL, which ends an argument and does not merely separate two: "a\0b\0" gives a
    // and b with no empty third entry, while an empty argument in the middle is kept.
    for (size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
      args.push_back(text.substr(start, end - start));
    return args;
  }

  fs::path root;
  CodegenHostConfig config{};
  std::vector<Report> reports;
  std::string error, out_path;
};

// Follows each kind of line to where it ends up. Phase lines reach only the launcher, with message
// preferred to phase as the text; log and error lines reach both launcher and log; plain lines
// reach only the log. An event name with a blank after its colon is not recognised, and that line,
// like an unknown event or an empty message, appears in neither place.
TEST_F(GenerateTest, ProgressLinesReachTheLauncherAndEverythingElseTheLog) {
  apply();
  // The fractions cover the edges: 7 is limited to 1, while nan and the overflowing 1e999 become
  // -1, the value that log and error lines also carry. A phase without any text is reported with a
  // null pointer. The first line ends in CR LF, the last in nothing at all.
  const std::string output =
      "{\"event\":\"phase\",\"phase\":\"scan\",\"pct\":0.5}\r\n"
      "{\"event\":\"phase\",\"message\":\"Writing\",\"phase\":\"w\",\"pct\": 0.25}\n"
      "{\"event\": \"phase\",\"message\":\"blank after the colon\",\"pct\":0.9}\n"
      "{\"event\":\"log\",\"message\":\"caf\\u00e9 \\u0041\\tx\"}\n"
      "{\"event\":\"log\",\"message\":\"\"}\n"
      "{\"event\":\"error\",\"message\":\"Error: bad thing\"}\n"
      "{\"event\":\"phase\",\"phase\":\"over\",\"pct\":7}\n"
      "{\"event\":\"phase\",\"phase\":\"nan\",\"pct\":nan}\n"
      "{\"event\":\"phase\",\"phase\":\"inf\",\"pct\":1e999}\n"
      "{\"event\":\"phase\",\"pct\":0.75}\n"
      "{\"event\":\"other\",\"message\":\"unknown event\"}\n"
      "\n"
      "plain output line\n"
      "tail without a line feed";
  ASSERT_EQ(generate(output), 1) << error;
  EXPECT_EQ(out_path, "game.sfc");
  std::vector<Report> expected = {
      {0.02f, "Starting velmora generate…"},
      {0.5f, "scan"},
      {0.25f, "Writing"},
      {-1.0f, "caf? A\tx"},
      {-1.0f, "Error: bad thing"},
      {1.0f, "over"},
      {-1.0f, "nan"},
      {-1.0f, "inf"},
      {0.75f, std::nullopt},
      {1.0f, "Generate complete"},
  };
  EXPECT_EQ(reports, expected);
  std::string log = read_file(root / "build/velmora_rebuild.log");
  EXPECT_EQ(log,
            "\n==== velmora generate ====\ncaf? A\tx\nError: bad thing\nplain output line\ntail without a line feed\n");
  // Only "Error: bad thing" was kept as an error line for a failure message.
  EXPECT_EQ(g_step_err_n, 1);
}

// The runs share one host state, and each message contains only the lines of its own run, so
// errors and hint must be cleared between runs.
TEST_F(GenerateTest, ExitStatusesBecomeMessages) {
  apply();
  std::string eight;
  for (int i = 1; i <= 8; i++) eight += "error line " + std::to_string(i) + "\n";
  const std::string log_path = (root / "build/velmora_rebuild.log").string();

  // Status 3 has a fixed message: the eight error lines the generator printed are left out of it.
  EXPECT_EQ(generate(eight, "3"), 0);
  EXPECT_EQ(error, "ROM verification failed (wrong dump).");

  EXPECT_EQ(generate(eight, "7"), 0);
  // Other statuses give the number, then the two latest error lines with the newest first, then
  // the log path.
  EXPECT_EQ(error, "velmora generate failed (exit 7).\nerror line 8\nerror line 7\nLog: " + log_path);
  ASSERT_EQ(g_step_err_n, 6);
  EXPECT_STREQ(g_step_errs[0], "error line 3");
  EXPECT_STREQ(g_step_errs[5], "error line 8");

  // This text makes the host set a hint, which stands between the status line and the error lines.
  EXPECT_EQ(generate("fatal: still dirty after 100 tries\n", "1"), 0);
  EXPECT_EQ(error, std::string("velmora generate failed (exit 1).\n") + g_step_hint +
                       "\nfatal: still dirty after 100 tries\nLog: " + log_path);

  // A death by a signal is a failure like any other.
  EXPECT_EQ(generate("", "kill"), 0);
  // A signal counts as 128 plus its number, so SIGKILL, 9, gives 137. The hint of the run before
  // is gone.
  EXPECT_EQ(error, "velmora generate failed (exit 137).\nLog: " + log_path);

  // Long lines are cut to 120 characters, and the whole text to the buffer.
  std::string long_lines = "error " + std::string(300, 'a') + "\nerror " + std::string(300, 'b') + "\n";
  EXPECT_EQ(generate(long_lines, "2"), 0);
  EXPECT_EQ(error.size(), 255u);
  EXPECT_EQ(error.substr(0, 34 + 121), "velmora generate failed (exit 2).\nerror " + std::string(114, 'b') + "\n");
}

TEST_F(GenerateTest, TheCommandLineArrivesByteForByte) {
  // The leading dash, blanks, both kinds of quote, dollar sign and backquotes would each be
  // changed or misread if the command passed through a shell or were split again.
  const std::string rom = "-my rom 'quoted\" $HOME `x`.sfc";
  apply();
  ASSERT_EQ(generate("", "0", rom), 1) << error;
  // The script's own path comes first because Python puts it in sys.argv[0]. The folders and the
  // funcs header are defaults here, since config_for leaves those fields null.
  std::vector<std::string> expected = {g_cli_path,  "generate",       "--project-root", root.string(),    "--rom",
                                       rom,         "--cfg-dir",      "recomp",         "--out-dir",      "src/gen",
                                       "--funcs-h", "recomp/funcs.h", "--cfg-roots",    "--json-progress"};
  EXPECT_EQ(generator_argv(), expected);

  // No funcs header, a coverage folder that exists, the expected digests.
  fs::create_directories(root / "recomp/coverage");
  config.funcs_h = "";
  config.cfg_roots = 0;
  config.expected_crc32 = "1A2B3C4D";
  config.expected_sha256 = "ab$cd";
  apply();
  ASSERT_EQ(generate("", "0", rom), 1) << error;
  expected = {g_cli_path,         "generate", "--project-root",    root.string(), "--rom",          rom,
              "--cfg-dir",        "recomp",   "--out-dir",         "src/gen",     "--coverage-dir", "recomp/coverage",
              "--expected-crc32", "1A2B3C4D", "--expected-sha256", "ab$cd",       "--json-progress"};
  EXPECT_EQ(generator_argv(), expected);
}

// The three refusals are tested in the order the host makes them: no configuration applied, then
// no ROM, then no cmake. Null is accepted for the progress callback and its context.
TEST_F(GenerateTest, RefusesWithoutProjectRomOrTools) {
  char out[512], message[256];
  EXPECT_EQ(host_prepare_generate("game.sfc", out, sizeof out, message, sizeof message, nullptr, nullptr), 0);
  EXPECT_STREQ(message, "Local codegen tools are not available.");
  apply();
  EXPECT_EQ(host_prepare_generate("", out, sizeof out, message, sizeof message, nullptr, nullptr), 0);
  EXPECT_STREQ(message, "No ROM selected.");
  // This folder does not exist, so no tool can be found on PATH.
  set_env("PATH", (tmp / "empty").string());
  EXPECT_EQ(host_prepare_generate("game.sfc", out, sizeof out, message, sizeof message, nullptr, nullptr), 0);
  EXPECT_STREQ(message, "cmake was not found (no toolchain pack, none on PATH).");
}

TEST(JsonGetString, ReadsTheFirstCompactTextValue) {
  struct Case {
    const char* json;
    const char* key;
    size_t size;
    int result;
    const char* value;
  } cases[] = {
      {R"({"a":"x","a":"y"})", "a", 64, 1, "x"},
      {R"({"a": "x"})", "a", 64, 0, ""},
      {R"({"a":5})", "a", 64, 0, ""},
      {R"({"a":""})", "a", 64, 0, ""},
      {R"({"a":"l\"q\\b\/\n\t\b\f\r"})", "a", 64, 1, "l\"q\\b/\n\t\b\f\r"},
      {R"({"a":"\u0041\u00e9\u12\u007e"})", "a", 64, 1, "A??~"},
      {R"({"a":"abcdef"})", "a", 4, 1, "abc"},
      {"{\"a\":\"end\\", "a", 64, 1, "end\\"},
      {R"({"ab":"no","b":"yes"})", "b", 64, 1, "yes"},
  };
  for (const Case& c : cases) {
    char out[64];
    // Filled with z so that a missing terminator or an untouched buffer cannot pass for the
    // expected text.
    memset(out, 'z', sizeof out);
    // With size 4 the text abcdef is cut to abc and a terminator, and the result is still 1.
    EXPECT_EQ(json_get_string(c.json, c.key, out, c.size), c.result) << c.json;
    EXPECT_STREQ(out, c.value) << c.json;
  }
}

// The project's generator on a real ROM: the sources it writes, unchanged
// files left alone, the wrong dump refused with status 3.
TEST_F(CodegenTest, ProjectGeneratorWritesTheProgramModule) {
  const char* rom_dir = getenv("VELMORA_TEST_ROM_DIR");
  fs::path rom_source = fs::path(rom_dir ? rom_dir : VELMORA_TEST_ROM_DIR) / "frame_nmi.sfc";
  if (!fs::exists(rom_source)) GTEST_SKIP() << "test ROM not built: " << rom_source;
  fs::path root = tmp / "project";
  fs::create_directories(root / "velmora");
  // Only the script and the recomp folder are copied, so the output folder does not exist yet and
  // the generator writes into the temporary tree, not the source tree.
  fs::copy_file(fs::path(VELMORA_SOURCE_DIR) / "velmora/velmora_cli.py", root / "velmora/velmora_cli.py");
  fs::copy(fs::path(VELMORA_SOURCE_DIR) / "recomp", root / "recomp", fs::copy_options::recursive);
  fs::path rom = tmp / "work/-a rom 'with\" $odd name.sfc";
  fs::copy_file(rom_source, rom);
  exe_at(tmp / "elsewhere/brazenwing");
  // The working folder is tmp/work, which is no project here, so the root is named through the
  // environment.
  set_env("VELMORA_PROJECT_ROOT", root.string());
  set_env("VELMORA_NO_HANDOFF", "1");
  RecompLauncherCGameDesc desc{};
  CodegenHostConfig config = config_for("brazenwing");
  velmora_codegen_host_apply(&desc, &config);
  ASSERT_TRUE(g_ready);

  std::vector<Report> reports;
  char out[512], message[256] = "";
  ASSERT_EQ(host_prepare_generate(rom.c_str(), out, sizeof out, message, sizeof message, record_progress, &reports), 1)
      << message;
  std::string module = read_file(root / "src/gen/program_module.cpp");
  EXPECT_NE(module.find("\"main\","), std::string::npos);
  // The module states the ROM's size as an unsigned literal, which ties the generated text to this
  // very image.
  EXPECT_NE(module.find(std::to_string(fs::file_size(rom)) + "u,"), std::string::npos);
  EXPECT_TRUE(fs::exists(root / "src/gen/dispatch_v2.c"));
  EXPECT_TRUE(fs::exists(root / "src/gen/gen_tables.h"));
  EXPECT_EQ(velmora_codegen_host_sources_missing(&config), 0);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), (Report{1.0f, "Generate complete"}));
  bool saw_phase = false;
  for (const Report& r : reports) saw_phase |= r.text == std::optional<std::string>("Checking the ROM");
  EXPECT_TRUE(saw_phase);

  auto stamp = fs::last_write_time(root / "src/gen/dispatch_v2.c");
  // Lets the clock move on, so that a rewritten file would get a different time stamp.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(host_prepare_generate(rom.c_str(), out, sizeof out, message, sizeof message, nullptr, nullptr), 1);
  EXPECT_EQ(fs::last_write_time(root / "src/gen/dispatch_v2.c"), stamp) << "unchanged text is not rewritten";

  config.expected_crc32 = "00000000";
  velmora_codegen_host_apply(&desc, &config);
  EXPECT_EQ(host_prepare_generate(rom.c_str(), out, sizeof out, message, sizeof message, nullptr, nullptr), 0);
  EXPECT_STREQ(message, "ROM verification failed (wrong dump).");
}

// Whatever output folder the generator is given, its sources find their table
// header: each compiles with no include path of the output's own (the program
// module with this tree's headers only).
TEST_F(CodegenTest, GeneratedSourcesCompileInAnyOutputFolder) {
  const char* rom_dir = getenv("VELMORA_TEST_ROM_DIR");
  fs::path rom = fs::path(rom_dir ? rom_dir : VELMORA_TEST_ROM_DIR) / "frame_nmi.sfc";
  if (!fs::exists(rom)) GTEST_SKIP() << "test ROM not built: " << rom;
  char compiler[512];
  if (!platform_find_program("c++", getenv("PATH"), compiler, sizeof compiler))
    GTEST_SKIP() << "no C++ compiler on PATH";
  fs::path root = tmp / "project";
  fs::create_directories(root / "velmora");
  fs::copy_file(fs::path(VELMORA_SOURCE_DIR) / "velmora/velmora_cli.py", root / "velmora/velmora_cli.py");
  fs::copy(fs::path(VELMORA_SOURCE_DIR) / "recomp", root / "recomp", fs::copy_options::recursive);
  exe_at(tmp / "elsewhere/brazenwing");
  set_env("VELMORA_PROJECT_ROOT", root.string());
  set_env("VELMORA_NO_HANDOFF", "1");
  // The second folder is nested and has a blank in its name, so neither a fixed depth nor an
  // unquoted path would pass.
  for (const char* out_dir : {"src/gen", "generated/another program"}) {
    SCOPED_TRACE(out_dir);
    RecompLauncherCGameDesc desc{};
    CodegenHostConfig config = config_for("brazenwing");
    config.out_dir = out_dir;
    velmora_codegen_host_apply(&desc, &config);
    ASSERT_TRUE(g_ready);
    char out[512], message[256] = "";
    ASSERT_EQ(host_prepare_generate(rom.c_str(), out, sizeof out, message, sizeof message, nullptr, nullptr), 1)
        << message;
    const std::string include = "-I" + std::string(VELMORA_SOURCE_DIR);
    struct Source {
      const char* name;
      std::vector<std::string> flags;
    } sources[] = {{"dispatch_v2.c", {"-x", "c"}}, {"program_module.cpp", {"-std=c++20", include}}};
    for (const Source& s : sources) {
      SCOPED_TRACE(s.name);
      const std::string file = (root / out_dir / s.name).string();
      ASSERT_TRUE(fs::exists(file));
      // timeout ends a compiler that hangs, with a status that is not 0. -fsyntax-only checks the
      // source without leaving an object file.
      std::vector<const char*> argv = {"/usr/bin/timeout", "120", compiler, "-fsyntax-only"};
      // The flags go before the file because -x c applies only to the inputs after it. The list
      // holds bare pointers into s, file and compiler, which all outlive the call.
      for (const std::string& flag : s.flags) argv.push_back(flag.c_str());
      argv.push_back(file.c_str());
      argv.push_back(nullptr);
      int status = -1;
      ASSERT_TRUE(run_cmdline_wait(argv.data(), &status));
      EXPECT_EQ(status, 0) << "the compiler's messages are on standard error";
    }
  }
}

}  // namespace

// The launcher closed while the generator ran: its progress pipe has no
// reader. The generator ends with status 1 and writes nothing on its error
// stream (no Python traceback), on its first line of progress or on the
// error line of a refused command line alike.
TEST_F(CodegenTest, ProjectGeneratorEndsQuietlyWhenNobodyReadsItsProgress) {
  char python[512];
  if (!platform_find_program("python3", getenv("PATH"), python, sizeof python)) GTEST_SKIP() << "no python3";
  const char* rom_dir = getenv("VELMORA_TEST_ROM_DIR");
  fs::path rom = fs::path(rom_dir ? rom_dir : VELMORA_TEST_ROM_DIR) / "frame_nmi.sfc";
  if (!fs::exists(rom)) GTEST_SKIP() << "test ROM not built: " << rom;
  const std::string cli = (fs::path(VELMORA_SOURCE_DIR) / "velmora/velmora_cli.py").string();
  const std::string out_dir = (tmp / "out").string();
  // The first command is complete and fails on its first progress line; the second lacks its
  // required arguments and fails on the error line.
  const std::vector<std::vector<std::string>> commands = {
      {"generate", "--json-progress", "--project-root", VELMORA_SOURCE_DIR, "--rom", rom.string(), "--cfg-dir",
       "recomp", "--out-dir", out_dir},
      {"generate", "--json-progress"},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args.size());
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // Closed before the fork, so that the child does not inherit a read end. With any reader left,
    // writes would go into the pipe's buffer and succeed.
    close(pipe_fds[0]);
    const std::string err = (tmp / "stderr.txt").string();
    pid_t pid = fork();
    if (pid == 0) {
      dup2(pipe_fds[1], 1);
      // Opening with "w" empties the file, so the check below sees only what this command wrote.
      FILE* e = fopen(err.c_str(), "w");
      if (e) dup2(fileno(e), 2);
      std::vector<char*> argv = {python, const_cast<char*>(cli.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(python, argv.data());
      // Reached only if execv fails. 121 differs from the expected 1, and _exit keeps the child
      // from running the test program's own exit handlers.
      _exit(121);
    }
    close(pipe_fds[1]);
    int status = 0;
    test_child::WaitWithLimit(pid, &status, 60);
    // A generator killed at the time limit ends by a signal, so WIFEXITED is false and the check
    // fails.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(read_file(err), "");
  }
}
