// The expected-result list of a full third-party 65C816 CPU test program
// (every opcode in every addressing mode, flags, decimal mode, wraps) run as a
// table: each listed instruction is assembled from its text, placed in a flat
// memory with the listed inputs, executed, and the listed outputs compared.
//
// Two cases depend on program code around the instruction; they are listed
// below with their rule.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/cpu/interp816.h"
#include "tests/runtime/core/cpu/interp_test_bus.h"

namespace {

// Addressing modes as the lookup key shared by the opcode tables and assemble(). kAcc applies only
// when the operand is written as "a"; a mnemonic with no operand at all is kImp. The test loop
// also reads the mode, to repeat block moves (kBlk) and to check the branch target (kRel).
enum Mode {
  kImp, kAcc, kImm, kDp, kDpx, kDpy, kIdp, kIdx, kIdy, kIdl, kIly, kSr, kIsy,
  kAbs, kAbx, kAby, kAbl, kAlx, kInd, kIax, kIal, kRel, kRell, kBlk, kSig, kByte,
};

// One mnemonic and mode pair with its opcode. A mnemonic has one row for each mode it supports, so
// neither field identifies an opcode alone.
struct OpDef {
  const char* mn;
  Mode mode;
  u8 op;
};

// Opcodes outside the regular ALU group.
const OpDef kOps[] = {
    {"brk", kImp, 0x00}, {"cop", kSig, 0x02}, {"tsb", kDp, 0x04}, {"asl", kDp, 0x06}, {"php", kImp, 0x08},
    {"asl", kAcc, 0x0A}, {"phd", kImp, 0x0B}, {"tsb", kAbs, 0x0C}, {"asl", kAbs, 0x0E}, {"bpl", kRel, 0x10},
    {"trb", kDp, 0x14}, {"asl", kDpx, 0x16}, {"clc", kImp, 0x18}, {"inc", kAcc, 0x1A}, {"tcs", kImp, 0x1B},
    {"trb", kAbs, 0x1C}, {"asl", kAbx, 0x1E}, {"jsr", kAbs, 0x20}, {"jsl", kAbl, 0x22}, {"bit", kDp, 0x24},
    {"rol", kDp, 0x26}, {"plp", kImp, 0x28}, {"rol", kAcc, 0x2A}, {"pld", kImp, 0x2B}, {"bit", kAbs, 0x2C},
    {"rol", kAbs, 0x2E}, {"bmi", kRel, 0x30}, {"bit", kDpx, 0x34}, {"rol", kDpx, 0x36}, {"sec", kImp, 0x38},
    {"dec", kAcc, 0x3A}, {"tsc", kImp, 0x3B}, {"bit", kAbx, 0x3C}, {"rol", kAbx, 0x3E}, {"rti", kImp, 0x40},
    {"wdm", kByte, 0x42}, {"mvp", kBlk, 0x44}, {"lsr", kDp, 0x46}, {"pha", kImp, 0x48}, {"lsr", kAcc, 0x4A},
    {"phk", kImp, 0x4B}, {"jmp", kAbs, 0x4C}, {"lsr", kAbs, 0x4E}, {"bvc", kRel, 0x50}, {"mvn", kBlk, 0x54},
    {"lsr", kDpx, 0x56}, {"cli", kImp, 0x58}, {"phy", kImp, 0x5A}, {"tcd", kImp, 0x5B}, {"jml", kAbl, 0x5C},
    {"lsr", kAbx, 0x5E}, {"rts", kImp, 0x60}, {"per", kRell, 0x62}, {"stz", kDp, 0x64}, {"ror", kDp, 0x66},
    {"pla", kImp, 0x68}, {"ror", kAcc, 0x6A}, {"rtl", kImp, 0x6B}, {"jmp", kInd, 0x6C}, {"ror", kAbs, 0x6E},
    {"bvs", kRel, 0x70}, {"stz", kDpx, 0x74}, {"ror", kDpx, 0x76}, {"sei", kImp, 0x78}, {"ply", kImp, 0x7A},
    {"tdc", kImp, 0x7B}, {"jmp", kIax, 0x7C}, {"ror", kAbx, 0x7E}, {"bra", kRel, 0x80}, {"brl", kRell, 0x82},
    {"sty", kDp, 0x84}, {"stx", kDp, 0x86}, {"dey", kImp, 0x88}, {"bit", kImm, 0x89}, {"txa", kImp, 0x8A},
    {"phb", kImp, 0x8B}, {"sty", kAbs, 0x8C}, {"stx", kAbs, 0x8E}, {"bcc", kRel, 0x90}, {"sty", kDpx, 0x94},
    {"stx", kDpy, 0x96}, {"tya", kImp, 0x98}, {"txs", kImp, 0x9A}, {"txy", kImp, 0x9B}, {"stz", kAbs, 0x9C},
    {"stz", kAbx, 0x9E}, {"ldy", kImm, 0xA0}, {"ldx", kImm, 0xA2}, {"ldy", kDp, 0xA4}, {"ldx", kDp, 0xA6},
    {"tay", kImp, 0xA8}, {"tax", kImp, 0xAA}, {"plb", kImp, 0xAB}, {"ldy", kAbs, 0xAC}, {"ldx", kAbs, 0xAE},
    {"bcs", kRel, 0xB0}, {"ldy", kDpx, 0xB4}, {"ldx", kDpy, 0xB6}, {"clv", kImp, 0xB8}, {"tsx", kImp, 0xBA},
    {"tyx", kImp, 0xBB}, {"ldy", kAbx, 0xBC}, {"ldx", kAby, 0xBE}, {"cpy", kImm, 0xC0}, {"rep", kImm, 0xC2},
    {"cpy", kDp, 0xC4}, {"dec", kDp, 0xC6}, {"iny", kImp, 0xC8}, {"dex", kImp, 0xCA}, {"wai", kImp, 0xCB},
    {"cpy", kAbs, 0xCC}, {"dec", kAbs, 0xCE}, {"bne", kRel, 0xD0}, {"pei", kIdp, 0xD4}, {"dec", kDpx, 0xD6},
    {"cld", kImp, 0xD8}, {"phx", kImp, 0xDA}, {"stp", kImp, 0xDB}, {"jml", kIal, 0xDC}, {"dec", kAbx, 0xDE},
    {"cpx", kImm, 0xE0}, {"sep", kImm, 0xE2}, {"cpx", kDp, 0xE4}, {"inc", kDp, 0xE6}, {"inx", kImp, 0xE8},
    {"nop", kImp, 0xEA}, {"xba", kImp, 0xEB}, {"cpx", kAbs, 0xEC}, {"inc", kAbs, 0xEE}, {"beq", kRel, 0xF0},
    {"pea", kAbs, 0xF4}, {"inc", kDpx, 0xF6}, {"sed", kImp, 0xF8}, {"plx", kImp, 0xFA}, {"xce", kImp, 0xFB},
    {"jsr", kIax, 0xFC}, {"inc", kAbx, 0xFE},
};

// The order is part of the encoding: the index becomes the top three bits of the opcode, so these
// names can't be sorted or moved.
const char* const kGroup1[8] = {"ora", "and", "eor", "adc", "sta", "lda", "cmp", "sbc"};
// The number is the opcode's low five bits, the same for all eight mnemonics. For "lda" (index 5)
// in kAbs this gives 5 << 5 | 0x0D = 0xAD.
const std::pair<Mode, u8> kGroup1Modes[] = {
    {kIdx, 0x01}, {kSr, 0x03}, {kDp, 0x05}, {kIdl, 0x07}, {kImm, 0x09}, {kAbs, 0x0D}, {kAbl, 0x0F}, {kIdy, 0x11},
    {kIdp, 0x12}, {kIsy, 0x13}, {kDpx, 0x15}, {kIly, 0x17}, {kAby, 0x19}, {kAbx, 0x1D}, {kAlx, 0x1F},
};

// Builds the opcode for the eight regular mnemonics and searches kOps for the rest, returning -1
// when the pair doesn't exist. Index 4 ("sta") has no immediate form; without that exclusion it
// would yield 0x89, which kOps assigns to "bit" immediate.
int find_opcode(const std::string& mn, Mode mode) {
  for (int g = 0; g < 8; g++) {
    if (mn != kGroup1[g]) continue;
    for (auto& m : kGroup1Modes)
      if (m.first == mode && !(g == 4 && mode == kImm)) return g << 5 | m.second;
  }
  // A regular mnemonic with an unsupported mode also falls through to here. None of those names is
  // in kOps, so it still ends at -1.
  for (const OpDef& d : kOps)
    if (mn == d.mn && d.mode == mode) return d.op;
  return -1;
}

// The assembled form of a case: opcode first, then the operand bytes in memory order.
struct Instr {
  std::vector<u8> bytes;
  Mode mode = kImp;
  int rel_expect = 0;  // branches: 1 taken, 0 not taken
};

// Hex digits after the first '$' in s, as value and digit count.
bool hex_after(const std::string& s, u32* value, int* digits) {
  // The digit count includes leading zeros because assemble() takes the operand width from it:
  // "$0012" counts as four digits and becomes an absolute address, "$12" a direct page one.
  // Without a '$' the outputs stay untouched, so callers that ignore the result must preset them.
  size_t d = s.find('$');
  if (d == std::string::npos) return false;
  size_t e = d + 1;
  while (e < s.size() && isxdigit((unsigned char)s[e])) e++;
  *digits = (int)(e - d - 1);
  *value = (u32)strtoul(s.substr(d + 1, e - d - 1).c_str(), nullptr, 16);
  return true;
}

// Derives the mode from the mnemonic, the punctuation and the number of hex digits, then looks up
// the opcode. Mnemonics with their own operand syntax are handled first, the general shapes after
// them. Returns false when the mnemonic and mode have no opcode, leaving out->bytes as it was.
bool assemble(std::string text, Instr* out) {
  size_t semi = text.find(';');
  if (semi != std::string::npos) text = text.substr(0, semi);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  std::string mn = text.substr(0, text.find(' '));
  for (char& ch : mn) ch = (char)tolower((unsigned char)ch);
  std::string arg = text.size() > mn.size() ? text.substr(mn.size() + 1) : "";
  std::string la = arg;
  for (char& ch : la) ch = (char)tolower((unsigned char)ch);
  u32 v = 0;
  int digits = 0;
  hex_after(arg, &v, &digits);
  // The length test comes first because la.size() - n is unsigned and would wrap for an operand
  // shorter than the suffix.
  auto ends = [&](const char* suf) {
    size_t n = strlen(suf);
    return la.size() >= n && la.compare(la.size() - n, n, suf) == 0;
  };
  Mode mode;
  std::vector<u8> operand;
  // Appends the low n bytes of v, lowest first: $1234 with n = 2 becomes 34 12.
  auto put = [&](int n) {
    for (int i = 0; i < n; i++) operand.push_back((v >> (8 * i)) & 0xFF);
  };
  if (mn == "bcc" || mn == "bcs" || mn == "beq" || mn == "bne" || mn == "bmi" || mn == "bpl" || mn == "bvc" ||
      mn == "bvs" || mn == "bra") {
    mode = kRel;
    // An operand starting with '@' marks a branch expected to fall through, so its displacement is
    // just a filler. A plain number marks one expected to be taken.
    if (la[0] == '@') {
      operand.push_back(0x10);
      out->rel_expect = 0;
    } else {
      // Branch distances are decimal, unlike the hex operands elsewhere. The cast keeps the two's
      // complement byte, so "-3" becomes 0xFD, which the PC check turns back into -3.
      operand.push_back((u8)strtol(la.c_str(), nullptr, 10));
      out->rel_expect = 1;
    }
  } else if (mn == "brl" || mn == "per") {
    mode = kRell;
    // hex_after() starts at the '$' and misses a minus sign before it, so the sign is applied
    // here. "-$10" gives -16, stored as F0 FF. The operand is already a displacement, not a target
    // address.
    int off = (int)v * (la[0] == '-' ? -1 : 1);
    operand.push_back(off & 0xFF);
    operand.push_back((off >> 8) & 0xFF);
  } else if (mn == "mvn" || mn == "mvp") {
    mode = kBlk;
    u32 src = v, dst = 0;
    int d2;
    hex_after(arg.substr(arg.find(',')), &dst, &d2);
    // The text names the source bank first, but the encoding holds the destination first: "mvn
    // $7e,$7f" becomes 54 7F 7E.
    operand = {(u8)dst, (u8)src};
  } else if (mn == "cop") {
    mode = kSig;
    put(1);
  } else if (mn == "wdm") {
    mode = kByte;
    put(1);
  } else if (la.empty()) {
    mode = kImp;
  } else if (la == "a") {
    mode = kAcc;
  } else if (la[0] == '#') {
    mode = kImm;
    // The immediate width comes from the digits alone, without looking at the case's P. The list
    // therefore has to write "#$1234" where the register is 16 bits wide and "#$12" where it is 8.
    put(digits > 2 ? 2 : 1);
  } else if (la[0] == '(' && ends(",s),y")) {
    // Must be tested before the "),y" shape below, since ",s),y" ends the same way and would be
    // taken for kIdy.
    mode = kIsy;
    put(1);
  } else if (la[0] == '(' && ends(",x)")) {
    // More than two digits means the indexed pointer form of jmp and jsr; otherwise it is the
    // direct page form of the regular group.
    mode = digits > 2 ? kIax : kIdx;
    put(digits > 2 ? 2 : 1);
  } else if (la[0] == '(' && ends("),y")) {
    mode = kIdy;
    put(1);
  } else if (la[0] == '(') {
    mode = (digits > 2 && mn != "pei") ? kInd : kIdp;
    put(digits > 2 ? 2 : 1);
  } else if (la[0] == '[' && ends("],y")) {
    mode = kIly;
    put(1);
  } else if (la[0] == '[') {
    mode = digits > 2 ? kIal : kIdl;
    put(digits > 2 ? 2 : 1);
  } else if (ends(",s")) {
    mode = kSr;
    put(1);
  } else if (ends(",x")) {
    mode = digits > 4 ? kAlx : digits > 2 ? kAbx : kDpx;
    put(digits > 4 ? 3 : digits > 2 ? 2 : 1);
  } else if (ends(",y")) {
    mode = digits > 2 ? kAby : kDpy;
    put(digits > 2 ? 2 : 1);
  } else {
    // A bare address: two digits give direct page, four absolute, six long. Jump targets and the
    // pea operand come through here too, which is why kOps lists "pea" as kAbs.
    mode = digits > 4 ? kAbl : digits > 2 ? kAbs : kDp;
    put(digits > 4 ? 3 : digits > 2 ? 2 : 1);
  }
  int op = find_opcode(mn, mode);
  if (op < 0) return false;
  out->mode = mode;
  out->bytes.clear();
  out->bytes.push_back((u8)op);
  if (op == 0x00) out->bytes.push_back(0xDB);  // BRK signature byte
  out->bytes.insert(out->bytes.end(), operand.begin(), operand.end());
  return true;
}

// One listed test. Register maps are keyed by the names used in the list, such as "A" or "DBR",
// and hold only those that were given. Memory stays in list order, so for a repeated address the
// last value written wins.
struct Case {
  int number = 0;
  std::string text;
  std::map<std::string, u32> in_regs, out_regs;
  std::vector<std::pair<u32, u8>> in_mem, out_mem;
};

// "A=$1234 ... ($7e1234)=$cb ..." -> registers and memory.
void parse_fields(const std::string& s, std::map<std::string, u32>* regs, std::vector<std::pair<u32, u8>>* mem) {
  std::istringstream is(s);
  std::string tok;
  while (is >> tok) {
    size_t eq = tok.find('=');
    // Words without '=' carry no value and are skipped.
    if (eq == std::string::npos) continue;
    std::string key = tok.substr(0, eq), val = tok.substr(eq + 1);
    // The '$' is optional and the value is read as hex either way.
    if (!val.empty() && val[0] == '$') val = val.substr(1);
    u32 v = (u32)strtoul(val.c_str(), nullptr, 16);
    // Skipping "($" leaves "7e1234)", and strtoul stops at the closing parenthesis, giving
    // 0x7E1234.
    if (key.size() > 2 && key[0] == '(' && key[1] == '$') {
      mem->emplace_back((u32)strtoul(key.substr(2).c_str(), nullptr, 16), (u8)v);
    } else {
      (*regs)[key] = v;
    }
  }
}

// Reads the list line by line; "Input:" and "Expected output:" lines belong to the latest "Test"
// line. A file that can't be opened gives an empty vector, which the test turns into a skip.
std::vector<Case> load_cases(const std::string& path) {
  std::vector<Case> cases;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("Test ", 0) == 0) {
      Case c;
      // Test numbers are hexadecimal, so they compare directly with the constants in known_rule().
      c.number = (int)strtol(line.c_str() + 5, nullptr, 16);
      c.text = line.substr(line.find(':') + 2);
      cases.push_back(c);
    } else if (!cases.empty() && line.find("Input:") != std::string::npos) {
      parse_fields(line.substr(line.find(':') + 1), &cases.back().in_regs, &cases.back().in_mem);
    } else if (!cases.empty() && line.find("Expected output:") != std::string::npos) {
      parse_fields(line.substr(line.find(':') + 1), &cases.back().out_regs, &cases.back().out_mem);
    }
  }
  return cases;
}

// Cases whose expected result depends on a chip quirk this core leaves out,
// recognised by rule so that a case outside the rule still fails.
enum KnownRule { kNone, kNeedsProgram, kRuleCount };
// Indexed by KnownRule, so the texts must stay in the order of the enum.
const char* const kRuleText[kRuleCount] = {
    "",
    "the case checks registers set by program code around the instruction, which the list does not give",
};

// Consulted only after a case has mismatched. kNone is zero, which lets the caller use the result
// as a condition and fail the case.
KnownRule known_rule(const Case& tc, const Instr&) {
  if (tc.number == 0x599 || tc.number == 0x59A) return kNeedsProgram;
  return kNone;
}

std::string list_path() {
  const char* env = getenv("SNES_TEST_CPUTEST_LIST");
  if (env && *env) return env;
  return std::string(VELMORA_SHARED_DIR) + "/testdata/gilyon-snes-tests/cputest/tests-full.txt";
}

}  // namespace

TEST(Interp816CpuTest, FullExpectedResultListMatches) {
  std::vector<Case> cases = load_cases(list_path());
  if (cases.empty()) GTEST_SKIP() << "CPU test list not found: " << list_path();

  auto bus = std::make_unique<FlatBus>();
  bus->mirror_low_ram = true;  // the list was produced on the console's memory map
  int pass = 0, known = 0, fail = 0;
  int rule_hits[kRuleCount] = {};
  for (const Case& tc : cases) {
    Instr ins;
    ASSERT_TRUE(assemble(tc.text, &ins)) << "cannot assemble test " << tc.number << ": " << tc.text;
    // Undoes only the bytes touched by the previous case, so the 16 MB array isn't wiped each
    // time.
    bus->clear();
    // The instruction sits where the inputs put its bytes, else at $7E:8000.
    u32 at = 0x7E8000;
    // Looks for the opcode among the input bytes and takes the first fit. For bytes A5 12, an
    // input A5 followed by a listed 34 is passed over, while one followed by 12, or by an unlisted
    // address, is accepted.
    for (size_t m = 0; m < tc.in_mem.size(); m++) {
      if (tc.in_mem[m].second != ins.bytes[0]) continue;
      // A data byte may equal the opcode; the first operand byte, when the
      // inputs list it, must match too.
      bool match = true;
      for (auto& mm : tc.in_mem)
        if (ins.bytes.size() > 1 && mm.first == tc.in_mem[m].first + 1 && mm.second != ins.bytes[1]) match = false;
      if (match) {
        at = tc.in_mem[m].first;
        break;
      }
    }
    // The program's own pointer in ROM that the (d,X) cases with D=$FFFF/$FF00 reach.
    bus->set(0x00FFA0, 0x12);
    bus->set(0x00FFA1, 0x12);
    // The offset wraps inside the bank: an instruction at $7EFFFF continues at $7E0000, not
    // $7F0000.
    for (size_t b = 0; b < ins.bytes.size(); b++)
      bus->set((at & 0xFF0000) | ((at + b) & 0xFFFF), ins.bytes[b]);
    // Written last, so that listed inputs win where they overlap the instruction or the pointer
    // above.
    for (auto& m : tc.in_mem) bus->set(m.first, m.second);

    Interp816 c = flat_core(bus.get());
    auto reg = [&](const char* k, u32 dflt) {
      auto it = tc.in_regs.find(k);
      return it == tc.in_regs.end() ? dflt : it->second;
    };
    c.k = at >> 16;
    c.pc = at & 0xFFFF;
    c.a = reg("A", 0);
    c.x = reg("X", 0);
    c.y = reg("Y", 0);
    c.sp = reg("S", 0x01EF);
    c.dp = reg("D", 0);
    c.db = reg("DBR", 0);
    c.e = reg("E", 0);
    // Has to follow E and S, because in emulation mode setting the flags also adjusts S and the
    // register widths.
    interp816_setFlags(&c, reg("P", 0));

    u16 start_pc = c.pc;
    u8 start_k = c.k;
    interp816_runOpcode(&c);
    // A block move is run again for as long as PC stays on the instruction. The bound exceeds the
    // 65536 bytes one move can cover, so a core that never advances ends in a mismatch instead of
    // a hang.
    if (ins.mode == kBlk)
      for (int n = 0; n < 0x10001 && c.pc == start_pc; n++) interp816_runOpcode(&c);

    std::string diffs;
    auto cmp = [&](const char* name, u32 got, u32 want) {
      if (got != want) {
        char buf[64];
        snprintf(buf, sizeof(buf), " %s=$%X(want $%X)", name, got, want);
        diffs += buf;
      }
    };
    auto out = [&](const char* k) { return tc.out_regs.count(k) != 0; };
    // A, X, Y, P and E must be in every expected line, as at() throws on a missing key. S, D and
    // DBR are compared only when listed.
    cmp("A", c.a, tc.out_regs.at("A"));
    cmp("X", c.x, tc.out_regs.at("X"));
    cmp("Y", c.y, tc.out_regs.at("Y"));
    cmp("P", interp816_getFlags(&c), tc.out_regs.at("P"));
    cmp("E", c.e, tc.out_regs.at("E"));
    if (out("S")) cmp("S", c.sp, tc.out_regs.at("S"));
    if (out("D")) cmp("D", c.dp, tc.out_regs.at("D"));
    if (out("DBR")) cmp("DBR", c.db, tc.out_regs.at("DBR"));
    for (auto& m : tc.out_mem) {
      char name[24];
      snprintf(name, sizeof(name), "($%06X)", m.first);
      cmp(name, bus->get(m.first), m.second);
    }
    if (ins.mode == kRel) {
      // The displacement counts from the byte after the two-byte branch, and u16 wraps it within
      // the bank. From $8000 with 0xFD the target is $8002 - 3 = $7FFF.
      u16 next = start_pc + 2;
      u16 want = ins.rel_expect ? (u16)(next + (i8)ins.bytes[1]) : next;
      cmp("PC", (u32)c.k << 16 | c.pc, (u32)start_k << 16 | want);
    }
    if (diffs.empty()) {
      pass++;
    } else if (KnownRule r = known_rule(tc, ins)) {
      known++;
      rule_hits[r]++;
    } else {
      fail++;
      ADD_FAILURE() << "test " << std::hex << tc.number << " '" << tc.text << "':" << diffs;
    }
  }
  printf("[cputest] %zu cases: %d pass, %d known differences, %d fail\n", cases.size(), pass, known, fail);
  // Starts at 1 to pass over kNone. A rule that excused no case fails the test, so stale
  // exceptions can't linger.
  for (int r = 1; r < kRuleCount; r++) {
    printf("[cputest] %3d known: %s\n", rule_hits[r], kRuleText[r]);
    EXPECT_GT(rule_hits[r], 0) << "rule no longer needed: " << kRuleText[r];
  }
}
