// Readable labels of stored pad codes, shown wherever a pad binding is: 0 or
// less unbound, 1..99 a gamepad button (code - 1), 100..999 a stick or
// trigger axis ((code - 100) / 2, odd codes the positive direction), 1000 and
// up a chord (bit n of code - 1000: button n held).
#pragma once
#include <cstddef>

// SDL's short name of a gamepad button, in the words players know: "back" is
// "select", the stick clicks "l3"/"r3", the shoulders "l1"/"r1"; "button"
// when SDL has no name.
const char* settings_pad_button_label(int button);
// The label of a pad code into `out` (cut to `size`); returns its full length
// (at most 95: a chord stops growing there).
int settings_pad_label(int code, char* out, size_t size);
