// Routines the generator compiles to native code. None are listed: the
// generated program carries the ROM's identity and every routine runs in
// the 65816 interpreter.
#pragma once
