// Runs the per-opcode SPC700 single-step vectors (100 per opcode, flat 64 KB
// memory) through the interpreter and compares registers, flags, RAM, the
// cycle count and every bus cycle in order (address, read/write/internal and
// the value moved). Folder: SNES_TEST_VECTORS_SPC700, default the shared test
// data.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/machine/apu/spc.h"

namespace {

// Minimal JSON reader for the vector files (numbers, strings, null, arrays, objects).
struct Json {
  enum Kind { Null, Number, String, Array, Object } kind = Null;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  // An object's members: names and values side by side (a pair would need
  // Json complete here).
  std::vector<std::string> names;
  std::vector<Json> values;
  const Json& operator[](const char* key) const {
    static const Json none;
    for (size_t i = 0; i < names.size(); i++)
      if (names[i] == key) return values[i];
    return none;
  }
  int asInt() const { return (int)number; }
};

struct JsonParser {
  const char* p;
  void ws() {
    while (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t') p++;
  }
  Json value() {
    ws();
    Json j;
    if (*p == '{') {
      j.kind = Json::Object;
      p++;
      ws();
      if (*p == '}') { p++; return j; }
      for (;;) {
        ws();
        Json key = value();
        ws();
        p++;  // ':'
        j.names.push_back(key.text);
        j.values.push_back(value());
        ws();
        if (*p++ == '}') return j;
      }
    }
    if (*p == '[') {
      j.kind = Json::Array;
      p++;
      ws();
      if (*p == ']') { p++; return j; }
      for (;;) {
        j.items.push_back(value());
        ws();
        if (*p++ == ']') return j;
      }
    }
    if (*p == '"') {
      j.kind = Json::String;
      const char* start = ++p;
      while (*p != '"') p++;
      j.text.assign(start, p - start);
      p++;
      return j;
    }
    if (strncmp(p, "null", 4) == 0) {
      p += 4;
      return j;
    }
    j.kind = Json::Number;
    char* end;
    j.number = strtod(p, &end);
    p = end;
    return j;
  }
};

std::string vectorDir() {
  const char* env = getenv("SNES_TEST_VECTORS_SPC700");
  if (env && *env) return env;
  return std::string(VELMORA_SHARED_DIR) + "/testdata/singlestep-spc700/v1/";
}

bool readGz(const std::string& path, std::string* out) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out->append(buf, n);
  gzclose(f);
  return true;
}

// Declared deviation of this interpreter from the generator's model: SLEEP
// and STOP cost their table count of 3 cycles (the vectors record 7). Such a
// case is not waved through: it must match the vector in everything else and
// this interpreter's own rule where it departs.
bool declaredDeviation(u8 op, const Json&) { return op == 0xEF || op == 0xFF; }

struct Expected {
  int a, x, y, sp, pc, psw, cycles;
};

// The vector's final state with this interpreter's declared results applied.
Expected declaredResult(u8, const Json&, const Json& out, int) {
  return {out["a"].asInt(),  out["x"].asInt(),   out["y"].asInt(), out["sp"].asInt(),
          out["pc"].asInt(), out["psw"].asInt(), 3};
}

TEST(Spc700Vectors, AllOpcodes) {
  const std::string dir = vectorDir();
  char probe[16];
  snprintf(probe, sizeof probe, "%02x.json.gz", 0);
  FILE* f = fopen((dir + "/" + probe).c_str(), "rb");
  if (!f) GTEST_SKIP() << "SPC700 vectors not found in '" << dir << "' (set SNES_TEST_VECTORS_SPC700)";
  fclose(f);

  static u8 mem[0x10000];
  int passed = 0, allowed = 0, failed = 0;
  for (int op = 0; op < 256; op++) {
    char name[16];
    snprintf(name, sizeof name, "%02x.json.gz", op);
    std::string text;
    ASSERT_TRUE(readGz(dir + "/" + name, &text)) << name;
    JsonParser parser{text.c_str()};
    Json cases = parser.value();
    ASSERT_EQ(cases.kind, Json::Array) << name;
    for (const Json& c : cases.items) {
      const Json& in = c["initial"];
      const Json& out = c["final"];
      memset(mem, 0, sizeof mem);
      Spc spc{};
      spc.a = in["a"].asInt();
      spc.x = in["x"].asInt();
      spc.y = in["y"].asInt();
      spc.sp = in["sp"].asInt();
      spc.pc = in["pc"].asInt();
      spc_setFlags(&spc, in["psw"].asInt());
      for (const Json& r : in["ram"].items) mem[r.items[0].asInt()] = r.items[1].asInt();

      SpcBusTrace trace;
      const u8 cycles = spc_runOpcodeFlat(&spc, mem, &trace);

      auto compare = [&](const Expected& want) {
        std::string diff;
        auto check = [&](const char* what, int got, int expect) {
          if (got != expect) diff += std::string(what) + " got " + std::to_string(got) + " want " + std::to_string(expect) + "; ";
        };
        check("a", spc.a, want.a);
        check("x", spc.x, want.x);
        check("y", spc.y, want.y);
        check("sp", spc.sp, want.sp);
        check("pc", spc.pc, want.pc);
        check("psw", spc_getFlags(&spc), want.psw);
        for (const Json& r : out["ram"].items) check("ram", mem[r.items[0].asInt()], r.items[1].asInt());
        check("cycles", cycles, want.cycles);
        check("bus cycles", (int)trace.count, want.cycles);
        // The bus cycles made; a stopping instruction makes only its own.
        const Json& bus = c["cycles"];
        for (size_t k = 0; k < bus.items.size() && k < trace.count && k < kSpcBusTraceMax; k++) {
          const Json& cyc = bus.items[k];
          const SpcBusCycle& got = trace.cycles[k];
          const std::string& kind = cyc.items[2].text;
          const std::string at = "bus cycle " + std::to_string(k);
          check((at + " kind").c_str(), got.kind, kind == "read" ? kSpcBusRead : kind == "write" ? kSpcBusWrite : kSpcBusIdle);
          if (kind == "wait") continue;
          check((at + " address").c_str(), got.address, cyc.items[0].asInt());
          if (cyc.items[1].kind == Json::Number) check((at + " value").c_str(), got.value, cyc.items[1].asInt());
        }
        return diff;
      };
      const int vectorCycles = (int)c["cycles"].items.size();
      std::string diff = compare(Expected{out["a"].asInt(), out["x"].asInt(), out["y"].asInt(), out["sp"].asInt(),
                                          out["pc"].asInt(), out["psw"].asInt(), vectorCycles});
      if (diff.empty()) {
        passed++;
        continue;
      }
      if (declaredDeviation(op, in)) {
        diff = compare(declaredResult(op, in, out, vectorCycles));
        if ((op == 0xEF || op == 0xFF) && !spc.stopped) diff += "not stopped; ";
        if (diff.empty()) {
          allowed++;
          continue;
        }
        diff = "(declared deviation) " + diff;
      }
      if (failed < 20) ADD_FAILURE() << c["name"].text << ": " << diff;
      failed++;
    }
  }
  printf("spc700 vectors: %d passed, %d allowed deviations, %d failed\n", passed, allowed, failed);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(passed + allowed, 25600);
}

}  // namespace
