// Runs the third-party single-instruction 65816 vectors (one gzip'd JSON array
// per opcode and mode) against the interpreter over a flat 24-bit memory and
// compares registers, flags, every listed RAM byte and the cycle count.
//
// Where this core's cycle model knowingly differs from the chip, the
// difference is listed below by opcode file and rule; anything else fails.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/core/cpu/interp816.h"
#include "tests/runtime/core/cpu/interp_test_bus.h"

namespace {

// ---- a small JSON reader, enough for the vector files ----------------------

struct Json {
  // Tells which of the fields below holds the value; the others keep their defaults.
  enum Kind { kNull, kNum, kStr, kArr, kObj } kind = kNull;
  double num = 0;
  std::string str;
  std::vector<Json> arr;
  // An object's members: names and values side by side (a pair would need
  // Json complete here).
  std::vector<std::string> names;
  std::vector<Json> values;
  // Returns the first member of that name, or nullptr when it is absent or this isn't an object.
  // The pointer is into values and lasts only as long as this object is unchanged.
  const Json* get(const char* key) const {
    for (size_t i = 0; i < names.size(); i++)
      if (names[i] == key) return &values[i];
    return nullptr;
  }
  // A missing member reads as -1, which load_state() would cast to $FFFF for a 16-bit register.
  long i(const char* key) const {
    const Json* j = get(key);
    return j ? (long)j->num : -1;
  }
};

// A recursive descent parser over text it doesn't own. p moves forward as values are consumed, and
// ok stays false after the first error, so callers check it once at the end.
struct JsonParser {
  const char* p;
  const char* end;
  bool ok = true;
  void ws() {
    while (p < end && isspace((unsigned char)*p)) p++;
  }
  // Parses one value and leaves p just behind it. Arrays and objects call back into this for their
  // elements, and an error inside one ends the enclosing loops through ok.
  Json parse() {
    Json j;
    ws();
    if (p >= end) {
      ok = false;
      return j;
    }
    if (*p == '{') {
      j.kind = Json::kObj;
      p++;
      ws();
      if (*p == '}') {
        p++;
        return j;
      }
      while (ok) {
        ws();
        // The key is parsed like any value, but only its str is kept.
        Json key = parse();
        ws();
        if (*p != ':') ok = false;
        p++;
        j.names.push_back(key.str);
        j.values.push_back(parse());
        ws();
        if (*p == ',') {
          p++;
          continue;
        }
        if (*p == '}') {
          p++;
          break;
        }
        ok = false;
      }
    } else if (*p == '[') {
      j.kind = Json::kArr;
      p++;
      ws();
      if (*p == ']') {
        p++;
        return j;
      }
      while (ok) {
        j.arr.push_back(parse());
        ws();
        if (*p == ',') {
          p++;
          continue;
        }
        if (*p == ']') {
          p++;
          break;
        }
        ok = false;
      }
    } else if (*p == '"') {
      j.kind = Json::kStr;
      p++;
      while (p < end && *p != '"') j.str += *p++;
      p++;
    } else if (*p == 'n') {
      // Recognised by its first letter alone; the four characters of "null" are skipped and the
      // kind stays kNull.
      p += 4;
    } else {
      j.kind = Json::kNum;
      char* e;
      // strtod gets no end pointer, so the text needs a terminator behind it, which std::string
      // supplies.
      j.num = strtod(p, &e);
      // No progress means this wasn't a number. The words true and false land here as well and
      // count as errors.
      if (e == p) ok = false;
      p = e;
    }
    return j;
  }
};

// Decompresses the whole file, appending to *out, so the caller passes an empty string. An empty
// result counts as failure.
bool read_gzip(const std::string& path, std::string* out) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof(buf))) > 0) out->append(buf, (size_t)n);
  // gzread returns 0 at the end of the data and a negative number on an error, so n tells the two
  // apart after the loop.
  bool ok = n == 0;
  return gzclose(f) == Z_OK && ok && !out->empty();
}

std::string vector_dir() {
  const char* env = getenv("SNES_TEST_VECTORS_65816");
  if (env && *env) return env;
  return std::string(VELMORA_SHARED_DIR) + "/testdata/singlestep-65816/v1/";
}

// ---- allowances -------------------------------------------------------------

// Fields a case may differ in, by opcode file, with the rule of this core that
// explains it. Every entry must be needed by at least one case.
struct Allowance {
  // file is the vector file's name without ".json.gz". field is a name given to cmp() in the test,
  // or "ram", which covers all memory bytes together.
  const char* file;
  const char* field;
  const char* rule;
};

// The null row ends the table for the loops that walk it, so entries go before it.
const Allowance kAllowances[] = {
    {nullptr, nullptr, nullptr},
};

// Returns the rule text for an allowed difference, or nullptr if it must fail. Each match is
// counted in *used, which the test checks at the end for entries nobody needed.
const char* allowance_for(const std::string& file, const std::string& field, std::map<std::string, int>* used) {
  for (const Allowance& a : kAllowances) {
    if (!a.file) break;
    if (file == a.file && field == a.field) {
      (*used)[std::string(a.file) + "/" + a.field]++;
      return a.rule;
    }
  }
  return nullptr;
}

// Puts the vector's initial state into a core from flat_core(), whose bus callbacks stay in place.
// The state must have a "ram" array of [address, value] pairs, as the pointer isn't checked.
void load_state(Interp816* c, FlatBus* bus, const Json& s) {
  c->pc = (u16)s.i("pc");
  c->k = (u8)s.i("pbr");
  c->db = (u8)s.i("dbr");
  c->dp = (u16)s.i("d");
  c->a = (u16)s.i("a");
  c->x = (u16)s.i("x");
  c->y = (u16)s.i("y");
  c->sp = (u16)s.i("s");
  c->e = (u8)s.i("e");
  // Flag bytes from P; in emulation mode this also puts S into page 1 and
  // forces 8-bit widths.
  interp816_setFlags(c, (u8)s.i("p"));
  for (const Json& cell : s.get("ram")->arr) bus->set((u32)cell.arr[0].num, (u8)cell.arr[1].num);
}

}  // namespace

TEST(cpu65816_vectors, SingleStepFilesMatchTheCore) {
  namespace fs = std::filesystem;
  std::string dir = vector_dir();
  if (!fs::is_directory(dir)) GTEST_SKIP() << "65816 vector folder not found: " << dir << " (set SNES_TEST_VECTORS_65816)";
  std::vector<std::string> files;
  for (auto& ent : fs::directory_iterator(dir)) {
    std::string name = ent.path().filename().string();
    // The suffix is 8 characters long; requiring more keeps the subtraction in range and rules out
    // a name with nothing before it.
    if (name.size() > 8 && name.substr(name.size() - 8) == ".json.gz") files.push_back(name);
  }
  // Directory order is unspecified, so sorting keeps the report in the same order between runs.
  std::sort(files.begin(), files.end());
  if (files.empty()) GTEST_SKIP() << "no *.json.gz vector files in " << dir;

  auto bus = std::make_unique<FlatBus>();
  std::map<std::string, int> used;
  int total_pass = 0, total_allowed = 0, total_fail = 0;
  for (const std::string& name : files) {
    std::string key = name.substr(0, name.size() - 8);  // "1b.e"
    std::string text;
    ASSERT_TRUE(read_gzip(dir + "/" + name, &text)) << "cannot decompress " << name << " (needs gzip)";
    // The parser points into text, which must stay alive until parse() returns; the Json tree
    // holds its own copies.
    JsonParser jp{text.data(), text.data() + text.size()};
    Json cases = jp.parse();
    ASSERT_TRUE(jp.ok && cases.kind == Json::kArr) << "bad JSON in " << name;
    int pass = 0, allowed = 0, fail = 0;
    for (const Json& tc : cases.arr) {
      bus->clear();
      Interp816 c = flat_core(bus.get());
      load_state(&c, bus.get(), *tc.get("initial"));
      u8 cycles = interp816_runOpcode(&c);

      const Json& fin = *tc.get("final");
      std::vector<std::string> diffs;
      auto cmp = [&](const char* field, long got, long want) {
        if (got != want) {
          char buf[96];
          snprintf(buf, sizeof(buf), "%s got $%lX want $%lX", field, got, want);
          // The field name goes before a '|' so the allowance lookup below can split it from the
          // message.
          diffs.push_back(std::string(field) + "|" + buf);
        }
      };
      cmp("pc", c.pc, fin.i("pc"));
      cmp("pbr", c.k, fin.i("pbr"));
      cmp("dbr", c.db, fin.i("dbr"));
      cmp("d", c.dp, fin.i("d"));
      cmp("a", c.a, fin.i("a"));
      cmp("x", c.x, fin.i("x"));
      cmp("y", c.y, fin.i("y"));
      cmp("s", c.sp, fin.i("s"));
      cmp("e", c.e, fin.i("e"));
      cmp("p", interp816_getFlags(&c), fin.i("p"));
      for (const Json& cell : fin.get("ram")->arr) {
        u32 addr = (u32)cell.arr[0].num;
        char f[24];
        snprintf(f, sizeof(f), "ram[%06X]", addr);
        if (bus->get(addr) != (u8)cell.arr[1].num) {
          char buf[96];
          snprintf(buf, sizeof(buf), "%s got $%02X want $%02X", f, bus->get(addr), (u8)cell.arr[1].num);
          diffs.push_back(std::string("ram|") + buf);
        }
      }
      // The vector has one array entry per cycle, so the array's length is the expected count.
      cmp("cycles", cycles, (long)tc.get("cycles")->arr.size());

      bool hard = false;
      std::string report;
      // Goes through all differences even after a hard one, so every allowance used is counted.
      // One difference without an allowance fails the case, but only such differences are
      // reported.
      for (const std::string& d : diffs) {
        std::string field = d.substr(0, d.find('|'));
        if (!allowance_for(key, field, &used)) {
          hard = true;
          report += " " + d.substr(d.find('|') + 1) + ";";
        }
      }
      if (hard) {
        fail++;
        ADD_FAILURE() << key << " " << tc.get("name")->str << ":" << report;
      } else if (!diffs.empty()) {
        allowed++;
      } else {
        pass++;
      }
    }
    printf("[vectors] %-5s %3d pass, %3d allowed, %3d fail\n", key.c_str(), pass, allowed, fail);
    total_pass += pass;
    total_allowed += allowed;
    total_fail += fail;
  }
  printf("[vectors] %zu files: %d pass, %d allowed, %d fail\n", files.size(), total_pass, total_allowed, total_fail);
  for (const Allowance& a : kAllowances) {
    if (!a.file) break;
    // Indexing the map creates a zero for an entry that never matched, which then fails this
    // check.
    EXPECT_GT(used[std::string(a.file) + "/" + a.field], 0)
        << "allowance " << a.file << "/" << a.field << " is no longer needed: " << a.rule;
  }
}
