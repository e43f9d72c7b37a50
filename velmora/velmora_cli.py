#!/usr/bin/env python3
"""velmora: generates the program sources of a rebuilt executable from a ROM.

    velmora_cli.py generate --project-root DIR --rom FILE --cfg-dir DIR --out-dir DIR
                            [--funcs-h FILE] [--cfg-roots] [--coverage-dir DIR]
                            [--expected-crc32 HEX] [--expected-sha256 HEX] [--json-progress]

The generated program is a program module that carries the ROM's identity
(size and SHA-256) and compiles no routine, so that the runtime's 65816
interpreter runs every one of them. Folders are relative to the project root.
The output folder receives gen_tables.h, program_module.cpp and, last,
dispatch_v2.c; a file whose text is unchanged is left alone.

With --json-progress, standard output carries one JSON object a line:
{"event":"phase","phase":...,"message":...,"pct":...}, {"event":"log","message":...}
and {"event":"error","message":"error: ..."}. Exit status: 0 done, 1 failure, 2 bad
command line, 3 the ROM is not the expected dump.
"""

import hashlib
import json
import os
import sys
import zlib

EXIT_FAILURE = 1
EXIT_USAGE = 2
EXIT_WRONG_ROM = 3

MAX_ROM_SIZE = 16 * 1024 * 1024
MIN_ROM_SIZE = 32 * 1024

VALUE_OPTIONS = ("--project-root", "--rom", "--cfg-dir", "--out-dir", "--funcs-h", "--coverage-dir",
                 "--expected-crc32", "--expected-sha256")
FLAG_OPTIONS = ("--cfg-roots", "--json-progress")
REQUIRED = ("--project-root", "--rom", "--cfg-dir", "--out-dir")


class Failure(Exception):
    def __init__(self, message, status=EXIT_FAILURE):
        super().__init__(message)
        self.status = status


class Reporter:
    def __init__(self, json_progress):
        self.json_progress = json_progress

    def _emit(self, record, plain):
        if self.json_progress:
            line = json.dumps(record, separators=(",", ":"), ensure_ascii=True)
        else:
            line = "velmora: " + plain
        sys.stdout.write(line + "\n")
        sys.stdout.flush()

    def phase(self, phase, message, pct):
        self._emit({"event": "phase", "phase": phase, "message": message, "pct": pct}, message)

    def log(self, message):
        self._emit({"event": "log", "message": message}, message)

    def error(self, message):
        # The word "error" leads the line, so the host's error-line filter
        # keeps the reason and shows it to the user.
        line = "error: " + message
        self._emit({"event": "error", "message": line}, line)


def parse_arguments(argv):
    """The option after a value option is its value, whatever it looks like
    (a ROM may well be called "-x.sfc"); "--name=value" works too."""
    if not argv or argv[0] != "generate":
        raise Failure("the only command is 'generate'", EXIT_USAGE)
    options = {}
    i = 1
    while i < len(argv):
        arg = argv[i]
        name, has_value, value = arg.partition("=")
        if name in VALUE_OPTIONS:
            if not has_value:
                if i + 1 >= len(argv):
                    raise Failure(name + " needs a value", EXIT_USAGE)
                i += 1
                value = argv[i]
            options[name] = value
        elif arg in FLAG_OPTIONS:
            options[arg] = True
        else:
            raise Failure("unknown argument: " + arg, EXIT_USAGE)
        i += 1
    for name in REQUIRED:
        if not options.get(name):
            raise Failure(name + " is required", EXIT_USAGE)
    return options


def below_root(root, relative, what):
    """The folder or file `relative` names under the root; it may not leave it."""
    path = os.path.normpath(os.path.join(root, relative))
    real_root = os.path.realpath(root)
    if os.path.commonpath([os.path.realpath(path), real_root]) != real_root:
        raise Failure("%s '%s' lies outside the project root" % (what, relative))
    return path


def read_config(path):
    config = {"module": "main"}
    try:
        with open(path, "r", encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as e:
        raise Failure("cannot read %s: %s" % (path, e.strerror))
    except UnicodeDecodeError:
        raise Failure("%s is not UTF-8 text" % path)
    for number, raw in enumerate(lines, 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        key, eq, value = line.partition("=")
        key, value = key.strip(), value.strip()
        if not eq or not key:
            raise Failure("%s line %d: expected 'key = value'" % (os.path.basename(path), number))
        if key not in config:
            raise Failure("%s line %d: unknown key '%s'" % (os.path.basename(path), number, key))
        if key == "module" and not (value and all(c.isalnum() or c in "_.-" for c in value)):
            raise Failure("%s line %d: module must be a plain name" % (os.path.basename(path), number))
        config[key] = value
    return config


def header_title(rom):
    """The internal header's title, LoROM or HiROM (a 512-byte copier header
    skipped); None when neither place holds a plausible header."""
    body = rom[512:] if len(rom) % 1024 == 512 else rom
    for base in (0x7FC0, 0xFFC0, 0x40FFC0):
        if len(body) < base + 0x20:
            continue
        checksum = body[base + 0x1E] | body[base + 0x1F] << 8
        complement = body[base + 0x1C] | body[base + 0x1D] << 8
        title = body[base:base + 21]
        if checksum ^ complement == 0xFFFF or all(32 <= b < 127 for b in title):
            return title.decode("ascii", "replace").rstrip()
    return None


def c_string(text):
    out = []
    for ch in text:
        code = ord(ch)
        if ch in "\\\"":
            out.append("\\" + ch)
        elif 32 <= code < 127 and ch != "?":
            out.append(ch)
        else:
            out.append("\\%03o" % (code & 0xFF))
    return '"' + "".join(out) + '"'


def comment_text(text):
    """Text that cannot end or continue a C comment."""
    plain = "".join(c if 32 <= ord(c) < 127 and c != "\\" else "?" for c in text)
    return plain.replace("*/", "* /")


def gen_tables_h():
    return """/* Generated by velmora generate; do not edit.
 * The rows of the runtime's dispatch and WRAM-guard tables, laid out as the
 * runtime reads them. */
#ifndef VELMORA_GEN_TABLES_H
#define VELMORA_GEN_TABLES_H
#include <stdint.h>

typedef struct VelmoraGenDispatchRow {
  uint32_t pc24;
  const void* fn[4];
  uint8_t inline_arg_bytes;
} VelmoraGenDispatchRow;

typedef struct VelmoraGenGuardRow {
  uint32_t pc24;
  uint32_t len;
  uint32_t fnv;
} VelmoraGenGuardRow;

#endif
"""


def dispatch_c(identity):
    return """/* Generated by velmora generate from %(rom)s; do not edit.
 * The program's dispatch table: no routine was compiled, so it holds only the
 * end row and every guest address runs in the 65816 interpreter. */
#include "gen_tables.h"

const VelmoraGenDispatchRow g_dispatch_table[1] = {{0xFFFFFFFFu, {0, 0, 0, 0}, 0}};
const uint32_t g_dispatch_table_count = 0;
const VelmoraGenGuardRow g_ram_routine_guards[1] = {{0xFFFFFFFFu, 0, 0}};
const uint32_t g_ram_routine_guard_count = 1;
""" % identity


def program_module_cpp(identity):
    return """// Generated by velmora generate from %(rom)s; do not edit.
// ROM: %(size)d bytes, CRC-32 %(crc32)s, SHA-256 %(sha256)s%(title_line)s
// The program module of this ROM: registered before start-up, selected by
// the game entry when the ROM matches its identity.
#include <cstddef>

#include "app/program_entry.h"
#include "base/program_tables.h"
#include "runtime/core/bridge/dispatch.h"
#include "runtime/core/frame/frame.h"
#include "gen_tables.h"

static_assert(sizeof(VelmoraGenDispatchRow) == sizeof(DispatchEntry) &&
                  offsetof(VelmoraGenDispatchRow, fn) == offsetof(DispatchEntry, fn) &&
                  offsetof(VelmoraGenDispatchRow, inline_arg_bytes) == offsetof(DispatchEntry, inline_arg_bytes),
              "dispatch rows differ from the runtime's");
static_assert(sizeof(VelmoraGenGuardRow) == sizeof(RamRoutineGuard), "guard rows differ from the runtime's");

static SnesProgramModule s_program = {
    .id = %(module)s,
    .reserved = nullptr,
    .dispatch = g_dispatch_table,
    .dispatch_count = g_dispatch_table_count,
    .guards = g_ram_routine_guards,
    .guard_count = g_ram_routine_guard_count,
    .rom_size = %(size)du,
    .rom_sha256 = {%(digest)s},
};

[[maybe_unused]] static const int s_registered = snes_program_module_register(&s_program);

void SnesInit(const u8* rom, size_t size) { program_entry_start(rom, size, &s_program); }
""" % identity


def write_if_changed(path, text):
    data = text.encode("utf-8")
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return False
    except OSError:
        pass
    temporary = path + ".tmp"
    with open(temporary, "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    os.replace(temporary, path)
    return True


def generate(options, report):
    root = options["--project-root"]
    if not os.path.isdir(root):
        raise Failure("project root '%s' is not a folder" % root)

    report.phase("config", "Reading the configuration", 0.05)
    cfg_dir = below_root(root, options["--cfg-dir"], "configuration folder")
    config = read_config(os.path.join(cfg_dir, "bank00.cfg"))
    if options.get("--cfg-roots"):
        report.log("configuration root: " + options["--cfg-dir"])
    if options.get("--funcs-h"):
        funcs_h = below_root(root, options["--funcs-h"], "function header")
        if not os.path.isfile(funcs_h):
            raise Failure("function header '%s' not found" % options["--funcs-h"])
    if options.get("--coverage-dir"):
        coverage = below_root(root, options["--coverage-dir"], "coverage folder")
        count = len(os.listdir(coverage)) if os.path.isdir(coverage) else 0
        report.log("coverage: %d file(s) in %s (no routine is compiled from them)" % (count, options["--coverage-dir"]))

    report.phase("rom", "Reading the ROM", 0.15)
    rom_path = options["--rom"]
    try:
        with open(rom_path, "rb") as f:
            rom = f.read(MAX_ROM_SIZE + 1)
    except OSError as e:
        raise Failure("cannot read the ROM '%s': %s" % (rom_path, e.strerror))
    if len(rom) > MAX_ROM_SIZE or len(rom) < MIN_ROM_SIZE:
        raise Failure("'%s' is not a SNES ROM image (%d bytes)" % (os.path.basename(rom_path), len(rom)))
    crc32 = "%08x" % (zlib.crc32(rom) & 0xFFFFFFFF)
    sha256 = hashlib.sha256(rom).hexdigest()
    report.log("ROM: %d bytes, CRC-32 %s, SHA-256 %s" % (len(rom), crc32, sha256))

    report.phase("verify", "Checking the ROM", 0.3)
    expected_crc = options.get("--expected-crc32")
    if expected_crc and expected_crc.lower().removeprefix("0x") != crc32:
        raise Failure("the ROM's CRC-32 is %s, expected %s: this is not the expected dump" % (crc32, expected_crc),
                      EXIT_WRONG_ROM)
    expected_sha = options.get("--expected-sha256")
    if expected_sha and expected_sha.lower() != sha256:
        raise Failure("the ROM's SHA-256 is %s, expected %s: this is not the expected dump" % (sha256, expected_sha),
                      EXIT_WRONG_ROM)
    title = header_title(rom)
    report.log("header title: " + title if title is not None else "no internal header found")

    report.phase("generate", "Generating the program module", 0.5)
    identity = {
        "rom": comment_text(os.path.basename(rom_path)),
        "size": len(rom),
        "crc32": crc32,
        "sha256": sha256,
        "title_line": ("\n// Title: " + comment_text(title)) if title else "",
        "module": c_string(config["module"]),
        "digest": ", ".join("0x%02x" % b for b in bytes.fromhex(sha256)),
    }
    files = [("gen_tables.h", gen_tables_h()), ("program_module.cpp", program_module_cpp(identity)),
             ("dispatch_v2.c", dispatch_c(identity))]

    report.phase("write", "Writing " + options["--out-dir"], 0.7)
    out_dir = below_root(root, options["--out-dir"], "output folder")
    try:
        os.makedirs(out_dir, exist_ok=True)
        changed = sum(write_if_changed(os.path.join(out_dir, name), text) for name, text in files)
    except OSError as e:
        raise Failure("cannot write the generated sources: %s" % e)
    report.log("%d file(s) written, %d unchanged" % (changed, len(files) - changed))
    report.phase("done", "Generated program '%s' in %s" % (config["module"], options["--out-dir"]), 1.0)


def main(argv):
    json_progress = "--json-progress" in argv
    report = Reporter(json_progress)
    try:
        try:
            options = parse_arguments(argv)
            generate(options, report)
        except Failure as failure:
            report.error(str(failure))
            if failure.status == EXIT_USAGE:
                sys.stderr.write("usage:\n" + __doc__.split("\n\n")[1] + "\n")
            return failure.status
    except BrokenPipeError:
        # Whoever read the progress has gone (the launcher was closed during
        # Generate): stop without a word. Standard output then points at the
        # null device, so that the interpreter's last flush cannot fail again.
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, sys.stdout.fileno())
        os.close(null)
        return EXIT_FAILURE
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
