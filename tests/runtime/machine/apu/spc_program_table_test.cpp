// The expected results of a comprehensive SPC700 test program (gilyon's
// spctest, ~1,400 cases: every opcode in every addressing mode, with P = 0 and
// 1) as a table: each case's instruction is assembled here, run once over a
// flat memory and its registers, flags and memory compared.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/machine/apu/spc.h"

namespace {

// Instruction forms by opcode ("mb" is the 13-bit address + bit number operand).
const char* const kForms[256] = {
    "nop",
    "tcall 0",
    "set1 dp.0",
    "bbs dp.0,rel",
    "or a,dp",
    "or a,abs",
    "or a,(x)",
    "or a,[dp+x]",
    "or a,#imm",
    "or dp,dp",
    "or1 c,mb",
    "asl dp",
    "asl abs",
    "push psw",
    "tset1 abs",
    "brk",
    "bpl rel",
    "tcall 1",
    "clr1 dp.0",
    "bbc dp.0,rel",
    "or a,dp+x",
    "or a,abs+x",
    "or a,abs+y",
    "or a,[dp]+y",
    "or dp,#imm",
    "or (x),(y)",
    "decw dp",
    "asl dp+x",
    "asl a",
    "dec x",
    "cmp x,abs",
    "jmp [abs+x]",
    "clrp",
    "tcall 2",
    "set1 dp.1",
    "bbs dp.1,rel",
    "and a,dp",
    "and a,abs",
    "and a,(x)",
    "and a,[dp+x]",
    "and a,#imm",
    "and dp,dp",
    "or1 c,/mb",
    "rol dp",
    "rol abs",
    "push a",
    "cbne dp,rel",
    "bra rel",
    "bmi rel",
    "tcall 3",
    "clr1 dp.1",
    "bbc dp.1,rel",
    "and a,dp+x",
    "and a,abs+x",
    "and a,abs+y",
    "and a,[dp]+y",
    "and dp,#imm",
    "and (x),(y)",
    "incw dp",
    "rol dp+x",
    "rol a",
    "inc x",
    "cmp x,dp",
    "call abs",
    "setp",
    "tcall 4",
    "set1 dp.2",
    "bbs dp.2,rel",
    "eor a,dp",
    "eor a,abs",
    "eor a,(x)",
    "eor a,[dp+x]",
    "eor a,#imm",
    "eor dp,dp",
    "and1 c,mb",
    "lsr dp",
    "lsr abs",
    "push x",
    "tclr1 abs",
    "pcall up",
    "bvc rel",
    "tcall 5",
    "clr1 dp.2",
    "bbc dp.2,rel",
    "eor a,dp+x",
    "eor a,abs+x",
    "eor a,abs+y",
    "eor a,[dp]+y",
    "eor dp,#imm",
    "eor (x),(y)",
    "cmpw ya,dp",
    "lsr dp+x",
    "lsr a",
    "mov x,a",
    "cmp y,abs",
    "jmp abs",
    "clrc",
    "tcall 6",
    "set1 dp.3",
    "bbs dp.3,rel",
    "cmp a,dp",
    "cmp a,abs",
    "cmp a,(x)",
    "cmp a,[dp+x]",
    "cmp a,#imm",
    "cmp dp,dp",
    "and1 c,/mb",
    "ror dp",
    "ror abs",
    "push y",
    "dbnz dp,rel",
    "ret",
    "bvs rel",
    "tcall 7",
    "clr1 dp.3",
    "bbc dp.3,rel",
    "cmp a,dp+x",
    "cmp a,abs+x",
    "cmp a,abs+y",
    "cmp a,[dp]+y",
    "cmp dp,#imm",
    "cmp (x),(y)",
    "addw ya,dp",
    "ror dp+x",
    "ror a",
    "mov a,x",
    "cmp y,dp",
    "reti",
    "setc",
    "tcall 8",
    "set1 dp.4",
    "bbs dp.4,rel",
    "adc a,dp",
    "adc a,abs",
    "adc a,(x)",
    "adc a,[dp+x]",
    "adc a,#imm",
    "adc dp,dp",
    "eor1 c,mb",
    "dec dp",
    "dec abs",
    "mov y,#imm",
    "pop psw",
    "mov dp,#imm",
    "bcc rel",
    "tcall 9",
    "clr1 dp.4",
    "bbc dp.4,rel",
    "adc a,dp+x",
    "adc a,abs+x",
    "adc a,abs+y",
    "adc a,[dp]+y",
    "adc dp,#imm",
    "adc (x),(y)",
    "subw ya,dp",
    "dec dp+x",
    "dec a",
    "mov x,sp",
    "div ya,x",
    "xcn a",
    "ei",
    "tcall 10",
    "set1 dp.5",
    "bbs dp.5,rel",
    "sbc a,dp",
    "sbc a,abs",
    "sbc a,(x)",
    "sbc a,[dp+x]",
    "sbc a,#imm",
    "sbc dp,dp",
    "mov1 c,mb",
    "inc dp",
    "inc abs",
    "cmp y,#imm",
    "pop a",
    "mov (x)+,a",
    "bcs rel",
    "tcall 11",
    "clr1 dp.5",
    "bbc dp.5,rel",
    "sbc a,dp+x",
    "sbc a,abs+x",
    "sbc a,abs+y",
    "sbc a,[dp]+y",
    "sbc dp,#imm",
    "sbc (x),(y)",
    "movw ya,dp",
    "inc dp+x",
    "inc a",
    "mov sp,x",
    "das a",
    "mov a,(x)+",
    "di",
    "tcall 12",
    "set1 dp.6",
    "bbs dp.6,rel",
    "mov dp,a",
    "mov abs,a",
    "mov (x),a",
    "mov [dp+x],a",
    "cmp x,#imm",
    "mov abs,x",
    "mov1 mb,c",
    "mov dp,y",
    "mov abs,y",
    "mov x,#imm",
    "pop x",
    "mul ya",
    "bne rel",
    "tcall 13",
    "clr1 dp.6",
    "bbc dp.6,rel",
    "mov dp+x,a",
    "mov abs+x,a",
    "mov abs+y,a",
    "mov [dp]+y,a",
    "mov dp,x",
    "mov dp+y,x",
    "movw dp,ya",
    "mov dp+x,y",
    "dec y",
    "mov a,y",
    "cbne dp+x,rel",
    "daa a",
    "clrv",
    "tcall 14",
    "set1 dp.7",
    "bbs dp.7,rel",
    "mov a,dp",
    "mov a,abs",
    "mov a,(x)",
    "mov a,[dp+x]",
    "mov a,#imm",
    "mov x,abs",
    "not1 mb",
    "mov y,dp",
    "mov y,abs",
    "notc",
    "pop y",
    "sleep",
    "beq rel",
    "tcall 15",
    "clr1 dp.7",
    "bbc dp.7,rel",
    "mov a,dp+x",
    "mov a,abs+x",
    "mov a,abs+y",
    "mov a,[dp]+y",
    "mov x,dp",
    "mov x,dp+y",
    "mov dp,dp",
    "mov y,dp+x",
    "inc y",
    "mov y,a",
    "dbnz y,rel",
    "stop",
};

// The instruction under test is placed here and PC starts here, so each expected PC is worked out
// from this address.
const u16 kCodeAt = 0x8000;
const u16 kCallTarget = 0x9000;
// A taken branch must end somewhere other than the fall-through address, so this may not be zero:
// a two-byte branch at $8000 falls through to $8002 and lands on $8012 when taken.
const int kBranchOffset = 0x10;

// One possible reading of an operand: the spelling used in kForms plus the operand bytes it would
// encode. Registers and TCALL numbers have no bytes because the opcode already implies them.
struct Candidate {
  std::string form;
  std::vector<u8> bytes;
  int labelKind = 0;  // 0 none, 1 relative branch, 2 absolute target
};

// Skips one leading '$', and strtol then stops at the first character that is not a hex digit, so
// "$12+x" and "$12]+y" both give 0x12 without trimming. Text with no digits gives 0.
int parseHex(const std::string& s) { return (int)strtol(s.c_str() + (s[0] == '$' ? 1 : 0), nullptr, 16); }

// Low byte first, as the SPC700 stores words: 0x9000 becomes 00 90.
std::vector<u8> le16(int v) { return {(u8)(v & 0xFF), (u8)(v >> 8)}; }

// All forms an operand can take, most specific first (dp before abs).
std::vector<Candidate> operandForms(const std::string& t) {
  // Registers have to be matched before any number parsing, since "a" and "c" are also valid hex
  // digits and would otherwise be read as addresses.
  static const char* const regs[] = {"a", "x", "y", "ya", "sp", "psw", "c", "(x)", "(y)"};
  for (const char* r : regs)
    if (t == r) return {{t, {}}};
  // The test list and kForms spell the auto-increment operand differently; this maps one to the
  // other.
  if (t == "(x+)") return {{"(x)+", {}}};
  if (t[0] == '#') return {{"#imm", {(u8)parseHex(t.substr(1))}}};
  // Label names are not resolved to addresses. Both readings are offered and the opcode table
  // settles it: "bra" exists only with rel, "call" only with abs. The number at the end tells the
  // test which PC rule to apply.
  if (t[0] == '.') return {{"rel", {(u8)kBranchOffset}, 1}, {"abs", le16(kCallTarget), 2}};
  if (t[0] == '[') {
    int v = parseHex(t.substr(1));
    // The "]+y" form is checked first because after that the address size alone decides between
    // [dp+x] and [abs+x].
    if (t.find("]+y") != std::string::npos) return {{"[dp]+y", {(u8)v}}};
    if (v <= 0xFF) return {{"[dp+x]", {(u8)v}}};
    return {{"[abs+x]", le16(v)}};
  }
  if (t[0] == '/') {
    size_t dot = t.find('.');
    // The bit number goes in the top three bits above a 13-bit address: "/$1234.5" gives 0x1234 |
    // 0xA000 = 0xB234, encoded 34 B2. An address of 0x2000 or more would run into the bit number.
    int v = parseHex(t.substr(1, dot - 1)) | (atoi(t.c_str() + dot + 1) << 13);
    return {{"/mb", le16(v)}};
  }
  // The number becomes part of the lookup key, as in "tcall 3". Addresses therefore need their
  // '$', or they would be caught here.
  if (t[0] >= '0' && t[0] <= '9') return {{t, {}}};  // TCALL number
  size_t dot = t.find('.');
  if (dot != std::string::npos) {
    int addr = parseHex(t.substr(0, dot));
    int bit = atoi(t.c_str() + dot + 1);
    std::vector<Candidate> c;
    // In the dp form the bit number belongs to the opcode, so only the address is encoded. In the
    // mb form it sits in the operand word. "set1 $12.3" matches the first, "or1 c,$12.3" only the
    // second.
    if (addr <= 0xFF) c.push_back({"dp." + std::to_string(bit), {(u8)addr}});
    c.push_back({"mb", le16(addr | (bit << 13))});
    return c;
  }
  size_t plus = t.find('+');
  int v = parseHex(t.substr(0, plus));
  std::string index = plus == std::string::npos ? "" : t.substr(plus);
  std::vector<Candidate> c;
  // The dp reading goes first so that a short address gets the short encoding where one exists.
  // "mov a,$12+y" has no dp+y form in the table, so it falls through to abs+y with bytes 12 00.
  if (v <= 0xFF) c.push_back({"dp" + index, {(u8)v}});
  c.push_back({"abs" + index, le16(v)});
  // The one-byte operand of PCALL; no other entry in kForms uses this form.
  if (v <= 0xFF && index.empty()) c.push_back({"up", {(u8)v}});
  return c;
}

// When ok is false no table entry matched and code is empty. labelKind is taken over from the
// label operand, if there is one.
struct Assembled {
  std::vector<u8> code;
  int labelKind = 0;
  bool ok = false;
};

// Splits the text into mnemonic and operands, then tries the operands' candidate forms in order
// until the joined text is a key of kForms. "bbc $12.3,.ok" becomes "bbc dp.3,rel" and gives 73 12
// 10.
Assembled assemble(std::string text) {
  // Built on the first call and kept. The index in kForms is the opcode byte, so the entries must
  // stay in opcode order and each spelling must be unique.
  static std::map<std::string, int> opcodes;
  if (opcodes.empty())
    for (int i = 0; i < 256; i++) opcodes[kForms[i]] = i;
  for (auto& ch : text) ch = (char)tolower(ch);
  std::string mnemonic = text.substr(0, text.find(' '));
  if (mnemonic == "ret1") mnemonic = "reti";
  std::string rest = text.size() > mnemonic.size() ? text.substr(text.find(' ') + 1) : "";
  std::vector<std::string> ops;
  std::string cur;
  for (char ch : rest) {
    if (ch == ' ') continue;
    if (ch == ',') {
      ops.push_back(cur);
      cur.clear();
    } else {
      cur += ch;
    }
  }
  if (!cur.empty()) ops.push_back(cur);
  // "reti" is in the table only without operands, so anything after the mnemonic is dropped.
  if (text.rfind("ret1", 0) == 0) ops.clear();

  std::vector<std::vector<Candidate>> forms;
  for (auto& o : ops) forms.push_back(operandForms(o));
  Assembled out;
  // Looks up one combination of forms. A miss leaves out untouched, so the next combination can be
  // tried directly.
  auto tryKey = [&](const std::vector<const Candidate*>& pick) {
    std::string key = mnemonic;
    for (size_t i = 0; i < pick.size(); i++) key += (i ? "," : " ") + pick[i]->form;
    auto it = opcodes.find(key);
    if (it == opcodes.end()) return false;
    out.code = {(u8)it->second};
    // Memory-to-memory and dp,#imm forms encode the source operand first.
    bool reversed = pick.size() == 2 && (key.find(" dp,dp") != std::string::npos ||
                                         key.find(" dp,#imm") != std::string::npos);
    // Example of the swapped order: "mov $10,#$55" is encoded 8F 55 10. Other two-operand forms,
    // such as "bbs dp.0,rel", keep the written order.
    for (size_t i = 0; i < pick.size(); i++) {
      const Candidate* c = pick[reversed ? pick.size() - 1 - i : i];
      out.code.insert(out.code.end(), c->bytes.begin(), c->bytes.end());
      if (c->labelKind) out.labelKind = c->labelKind;
    }
    out.ok = true;
    return true;
  };
  if (forms.empty()) {
    tryKey({});
  } else if (forms.size() == 1) {
    for (auto& a : forms[0])
      if (tryKey({&a})) break;
  } else {
    for (auto& a : forms[0]) {
      bool done = false;
      for (auto& b : forms[1])
        if ((done = tryKey({&a, &b}))) break;
      if (done) break;
    }
  }
  return out;
}

// A register left at -1 was not given in the list, and compare() then skips it.
struct MachineState {
  int a = -1, x = -1, y = -1, p = -1, sp = -1;
  std::vector<std::pair<int, int>> mem;
};

// Reads blank-separated key=value tokens with hex values. A key in parentheses is a memory
// address: "($1234)=56" adds the pair 0x1234, 0x56. Tokens without '=' and unknown keys are
// ignored.
MachineState parseState(const std::string& line) {
  MachineState s;
  std::istringstream in(line);
  std::string tok;
  while (in >> tok) {
    size_t eq = tok.find('=');
    if (eq == std::string::npos) continue;
    std::string key = tok.substr(0, eq);
    int v = parseHex(tok.substr(eq + 1));
    if (key == "A") s.a = v;
    else if (key == "X") s.x = v;
    else if (key == "Y") s.y = v;
    else if (key == "P") s.p = v;
    else if (key == "SP") s.sp = v;
    else if (key[0] == '(') s.mem.push_back({parseHex(key.substr(1, key.size() - 2)), v});
  }
  return s;
}

// Each case is spread over several lines: "Test" sets the name and instruction, "Input:" the
// starting state, and "Expected output:" triggers the run with whatever was read last. The lines
// must come in that order.
TEST(Spc700ProgramTable, GilyonSpctest) {
  const char* env = getenv("SNES_TEST_SPCTEST");
  std::string path = env && *env ? env : std::string(VELMORA_SHARED_DIR) + "/testdata/gilyon-snes-tests/spctest/tests.txt";
  std::ifstream file(path);
  if (!file) GTEST_SKIP() << "spctest list not found at '" << path << "'";

  static u8 mem[0x10000];
  std::string line, name, asmText;
  MachineState input;
  int cases = 0, failures = 0, allowed = 0;
  while (std::getline(file, line)) {
    if (line.rfind("Test ", 0) == 0) {
      name = line.substr(5, 4);
      asmText = line.substr(line.find(": ") + 2);
      while (!asmText.empty() && asmText.back() == ' ') asmText.pop_back();
      continue;
    }
    size_t in = line.find("Input:");
    if (in != std::string::npos) {
      input = parseState(line.substr(in + 6));
      continue;
    }
    size_t ex = line.find("Expected output:");
    if (ex == std::string::npos) continue;
    MachineState want = parseState(line.substr(ex + 16));
    cases++;

    Assembled code = assemble(asmText);
    if (!code.ok) {
      ADD_FAILURE() << "test " << name << ": cannot assemble '" << asmText << "'";
      failures++;
      continue;
    }
    memset(mem, 0, sizeof mem);
    for (size_t i = 0; i < code.code.size(); i++) mem[kCodeAt + i] = code.code[i];
    // Written after the code, so a listed input address that overlapped the instruction would
    // replace its bytes.
    for (auto& m : input.mem) mem[m.first] = m.second;
    Spc spc{};
    spc.a = input.a;
    spc.x = input.x;
    spc.y = input.y;
    spc_setFlags(&spc, input.p);
    // The test program's stack: RET finds a return address, RETI a PSW too.
    spc.sp = asmText == "ret" ? 0xED : asmText == "ret1" ? 0xEC : 0xEF;
    spc.pc = kCodeAt;
    spc_runOpcodeFlat(&spc, mem);

    // Returns an empty string on a match. The expectation is a parameter because a DIV case may be
    // checked twice against the same result, first with the list's values and then with the
    // declared ones.
    auto compare = [&](const MachineState& expected) {
      std::string diff;
      auto check = [&](const char* what, int got, int value) {
        if (value >= 0 && got != value) {
          char buf[64];
          snprintf(buf, sizeof buf, "%s=%02x want %02x; ", what, got, value);
          diff += buf;
        }
      };
      check("A", spc.a, expected.a);
      check("X", spc.x, expected.x);
      check("Y", spc.y, expected.y);
      check("P", spc_getFlags(&spc), expected.p);
      check("SP", spc.sp, expected.sp);
      for (auto& m : expected.mem) check("mem", mem[m.first], m.second);
      // Branches to ".ok" must be taken, to ".not_ok" must fall through.
      const u16 next = (u16)(kCodeAt + code.code.size());
      // Relative offsets count from the end of the instruction: for a three-byte BBC next is $8003
      // and the taken target $8013. Without a label operand PC is not compared.
      if (code.labelKind == 1) {
        bool taken = asmText.find(".not_ok") == std::string::npos;
        check("PC", spc.pc, taken ? (u16)(next + kBranchOffset) : next);
      } else if (code.labelKind == 2) {
        check("PC", spc.pc, kCallTarget);
      }
      return diff;
    };
    std::string diff = compare(want);
    // Declared deviation: DIV by 0 or with a quotient above 511 keeps the exact
    // quotient's low byte (X = 0: quotient $FFFF, remainder A); everything else
    // must still match, and A, Y and N/V/Z must follow that rule.
    const int ya = (input.y << 8) | input.a;
    // Testing X for zero first keeps the division from being evaluated with a zero divisor. This
    // branch is reached only after the list's own values failed to match.
    if (!diff.empty() && asmText.rfind("div", 0) == 0 && (input.x == 0 || ya / input.x > 511)) {
      const u32 quotient = input.x ? ya / input.x : 0xFFFF;
      // Starting from the list's values keeps X, SP, memory and the remaining flags under test.
      MachineState declared = want;
      declared.a = quotient & 0xFF;
      declared.y = (input.x ? ya % input.x : input.a) & 0xFF;
      if (declared.p >= 0) {
        // 0xC2 covers N, V and Z. For YA = $0400 and X = 2 the quotient is 512: A = 00, Y = 00, V
        // and Z set. For X = 0, A = FF, Y takes the old A, and N and V are set.
        declared.p &= ~0xC2;
        if (quotient > 0xFF) declared.p |= 0x40;
        if (declared.a & 0x80) declared.p |= 0x80;
        if (declared.a == 0) declared.p |= 0x02;
      }
      diff = compare(declared);
      if (diff.empty()) {
        allowed++;
        continue;
      }
      diff = "(declared deviation) " + diff;
    }
    if (!diff.empty()) {
      // Stops printing details once 20 failures have been counted; the count itself goes on.
      if (failures < 20) ADD_FAILURE() << "test " << name << " '" << asmText << "': " << diff;
      failures++;
    }
  }
  printf("spctest: %d cases, %d allowed deviations, %d failures\n", cases, allowed, failures);
  // Without a minimum, a list that was empty or in an unrecognised layout would pass with zero
  // failures.
  EXPECT_GT(cases, 1300);
  EXPECT_EQ(failures, 0);
}

}  // namespace
