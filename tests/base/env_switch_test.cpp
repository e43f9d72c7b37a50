// Strict parsing of numeric switches.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "base/env_switch.h"

// The range is that of a 32-bit int, so 2147483647 passes and 2147483648 does not, while the
// twenty-digit text does not even fit a long long. Leading blanks are accepted, trailing ones are
// not. Base 0 takes the 0x prefix, whereas base 10 stops at the "x" and rejects the rest.
TEST(EnvSwitch, WholeNumbersAreParsedStrictlyWithinTheirRange) {
  struct Case {
    const char* text;
    int base;
    bool ok;
    long long value;
  } cases[] = {
      {"60", 10, true, 60},        {"-7", 10, true, -7},      {"0x1F", 0, true, 31},
      {"0x1F", 10, false, 0},      {"", 10, false, 0},        {"12abc", 10, false, 0},
      {" 5", 10, true, 5},         {"5 ", 10, false, 0},      {"9223372036854775807", 10, false, 0},
      {"99999999999999999999", 10, false, 0}, {"2147483647", 10, true, 2147483647}, {"2147483648", 10, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The marker value shows that a rejected text leaves the output as it was.
    long long out = 1234;
    EXPECT_EQ(parse_switch_int(c.text, -0x80000000LL, 0x7FFFFFFF, c.base, &out), c.ok);
    EXPECT_EQ(out, c.ok ? c.value : 1234);
  }
}

// "1e400" is too large for a double, and 70000 is finite but above the limit of 65536. The second
// half goes through the environment, where a rejected text gives the fallback and a message on
// stderr.
TEST(EnvSwitch, RealsMustBeFiniteAndInRange) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"256", true}, {"0.5", true}, {"inf", false}, {"-inf", false}, {"nan", false},
               {"1e400", false}, {"70000", false}, {"3x", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double out = -1;
    EXPECT_EQ(parse_switch_real(c.text, 0, 65536, &out), c.ok);
  }
  setenv("VELMORA_INTERP_STEP_CAP", "inf", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(env_switch_real("VELMORA_INTERP_STEP_CAP", 0, 65536, 256), 256);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[env] VELMORA_INTERP_STEP_CAP=inf is not a number"),
            std::string::npos);
  setenv("VELMORA_INTERP_STEP_CAP", "-12", 1);
  // The fallback of 60 differs from the text, so -12 can only have come from the variable.
  EXPECT_EQ(env_switch_int("VELMORA_INTERP_STEP_CAP", LLONG_MIN, LLONG_MAX, 60), -12);
  unsetenv("VELMORA_INTERP_STEP_CAP");
  EXPECT_EQ(env_switch_int("VELMORA_INTERP_STEP_CAP", 0, 10, 7), 7);
}

// The flag forms tell an unset switch from an empty one and read "0..." as off.
// The switches are real ones: only a registered name can be read.
TEST(EnvSwitch, FlagFormsReadSetEmptyAndLeadingZero) {
  struct Case {
    const char* value;  // nullptr: unset
    bool set;
    bool has_text;
    char first;
    bool on;
    bool is_one;
  } cases[] = {
      {nullptr, false, false, 0, false, false}, {"", true, false, 0, false, false},
      {"0", true, true, '0', false, false},     {"01", true, true, '0', false, false},
      {"1", true, true, '1', true, true},       {"10", true, true, '1', true, false},
      {"yes", true, true, 'y', true, false},
  };
  // An empty value is set but has no text: env_switch_value returns "" where env_switch_text
  // returns null. "10" is on without being equal to "1", and "01" is off because of its first
  // character.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value)
      setenv("VELMORA_FPS", c.value, 1);
    else
      unsetenv("VELMORA_FPS");
    EXPECT_EQ(env_switch_set("VELMORA_FPS"), c.set);
    const char* value = env_switch_value("VELMORA_FPS");
    EXPECT_EQ(value != nullptr, c.set);
    if (value) {
      EXPECT_STREQ(value, c.value);
    }
    const char* text = env_switch_text("VELMORA_FPS");
    EXPECT_EQ(text != nullptr, c.has_text);
    if (text) {
      EXPECT_STREQ(text, c.value);
    }
    EXPECT_EQ(env_switch_first("VELMORA_FPS"), c.first);
    EXPECT_EQ(env_switch_on("VELMORA_FPS"), c.on);
    EXPECT_EQ(env_switch_equals("VELMORA_FPS", "1"), c.is_one);
  }
  // The last case leaves "yes" in the process environment, which later tests would otherwise see.
  unsetenv("VELMORA_FPS");
}
