#!/usr/bin/env python3
"""Takes every program of a set through the roads a player's save states take,
in both desktop programs (the rebuilt game, with the game's frame driver,
and build/app/brazenwing-interp, the interpreted host with the beam frame
driver), and lists what fails. The rebuilt game is
build/tests/game_build/brazenwing-game, the one the tests build, or else
build/brazenwing (which is a setup build without game code until the
player's own generate-and-rebuild).

For each ROM and program, in a scratch folder of its own with a copy of the
program (its config, saves and frame dumps stay there):
  unbroken   N + M frames from power-on, every frame dumped. A program that
             does not run them (exit status, no frames) "does not boot" and
             takes no road.
  autosave   Autosave = 1: N frames, quit (the toast "Slot 1 saved"), start
             again for M frames: the toast "Slot 1 loaded" and frames
             N+1 .. N+M equal to the unbroken run's.
  loadstate  the state the autosave road saved after frame N, loaded by the
             script command "loadstate 0" after K frames of a fresh start
             (K < N, Autosave off): the frames after the load are the
             unbroken run's frames N+1 .. N+M.
  runahead   RunAhead = 2 (--ahead) for N + M frames: no "rollback load
             FAILED", no "disabling run-ahead";
  ahead-picture  and every frame that run shows is the unbroken run's frame
             two (--ahead) ahead.
The frames are the program's own frame dumps (VELMORA_FRAME_BMP_DIR), which
hold the game's picture without the toasts.

Usage:
  scripts/state_roads.py [--build build] [--data DIR]
                         [--jobs 8] [--limit 120] [--frames 40] [--after 12]
                         [--load-after 5] [--ahead 2] [--program game|interp]
                         [--only TEXT] [--keep DIR] [--tsv FILE] [ROM ...]
Without ROMs it takes every program image (.sfc .smc .fig) under the shared
test data and the coprocessor test ROMs of the build (build/roms/gsu_*,
sa1_*, cx4_*, dsp1_*, sdd1_*, msu1_*: GSU, SA-1, Cx4, DSP-1, S-DD1; msu1_play
runs with the MSU-1 off, as no pack is chosen). A ROM argument is a file or
a folder to search, as given or relative to the test data or the build.
--only TEXT (repeatable) keeps the ROMs whose path contains it. Each program
run is stopped after --limit seconds (a stopped run fails its road with
"timed out"). The whole shared set takes some 4 minutes with 6 jobs.

The report goes to stdout: a line for every program and road that fails,
with the run's deciding line ("FAIL <program> <road> <rom>: <why>"), one for
every program that does not boot, and a count; --tsv FILE writes every
result. The exit status is 0 when every program that boots passes every
road, 1 otherwise, 77 when no ROM is found.
"""
import argparse
import concurrent.futures
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import zlib
from pathlib import Path

ROM_SUFFIXES = {".sfc", ".smc", ".fig"}
# The build's own coprocessor test ROMs (build/roms), by name.
COPROCESSOR_ROMS = ("gsu_", "sa1_", "cx4_", "dsp1_", "sdd1_", "msu1_")
# The rebuilt game as the tests build it (build/brazenwing itself is a setup
# build until the player's own generate-and-rebuild), and the interpreted host.
PROGRAMS = {"game": ("tests/game_build/brazenwing-game", "brazenwing"), "interp": ("app/brazenwing-interp",)}
# Lines of a run that decide a road's failure, the first found is reported.
BAD_LINES = ("not loaded", "disagree", "rollback load FAILED", "disabling run-ahead", "refused", "FAILED")


def find_roms(args):
    roots = [Path(r) for r in args.roms]
    roms = []
    if not roots:
        roots = [Path(args.data)]
        own = Path(args.build) / "roms"
        if own.is_dir():
            roms += sorted(p.resolve() for p in own.glob("*.sfc") if p.name.startswith(COPROCESSOR_ROMS))
    for root in roots:
        # A relative name that is not found as given is looked for in the
        # shared test data, then in the build.
        if not root.is_absolute() and not root.exists():
            root = next((b / root for b in (Path(args.data), Path(args.build)) if (b / root).exists()), root)
        if root.is_file():
            roms.append(root.resolve())
        elif root.is_dir():
            roms += sorted(p.resolve() for p in root.rglob("*") if p.suffix.lower() in ROM_SUFFIXES and p.is_file())
        else:
            print(f"state_roads: {root} not found", file=sys.stderr)
    if args.only:
        roms = [r for r in roms if any(o in str(r) for o in args.only)]
    return roms


class Run:
    def __init__(self, status, output):
        self.status = status
        self.output = output

    def line_with(self, *needles):
        for line in self.output.splitlines():
            if any(n in line for n in needles):
                return line.strip()
        return ""

    def last_line(self):
        lines = [l.strip() for l in self.output.splitlines() if l.strip()]
        return lines[-1] if lines else "(no output)"


# A copy being written while another thread forks would stay open for writing
# in that child until it execs, and exec of the copy would fail ("Text file
# busy"): copies and starts take turns.
SPAWN_LOCK = threading.Lock()


def start(folder, binary, rom, config, env_extra, limit, args_extra=()):
    """Runs the copy of `binary` in `folder` with `config` as its config.ini."""
    (folder / "config.ini").write_text("[General]\nDisableFrameDelay = 1\n" + config)
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "VELMORA_RUN_FRAMES", "VELMORA_NO_LAUNCHER",
                        "VELMORA_CRASH_TEST") and not k.startswith("VELMORA_FRAME_BMP")}
    env.update(SDL_VIDEO_DRIVER="dummy", SDL_AUDIO_DRIVER="dummy",
               PATH=str(folder / "fakebin") + ":/usr/bin:/bin")
    env.update(env_extra)
    exe = folder / binary.name
    log = folder / "run.log"
    with open(log, "wb") as out:
        with SPAWN_LOCK:
            child = subprocess.Popen([str(exe), "--no-launcher", *args_extra, str(rom)], cwd=folder, env=env,
                                     stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            status = child.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            os.killpg(child.pid, signal.SIGKILL)
            child.wait()
            status = "timed out"
    return Run(status, log.read_text(errors="replace"))


def prepare(folder, binary):
    folder.mkdir(parents=True)
    with SPAWN_LOCK:
        shutil.copy2(binary, folder / binary.name)
    (folder / "fakebin").mkdir()
    picker = folder / "fakebin/zenity"
    picker.write_text("#!/bin/sh\nexit 1\n")
    picker.chmod(0o755)


def dump_env(folder, first):
    frames = folder / "frames"
    shutil.rmtree(frames, ignore_errors=True)
    frames.mkdir()
    return {"VELMORA_FRAME_BMP_DIR": str(frames), "VELMORA_FRAME_BMP_START": str(first),
            "VELMORA_FRAME_BMP_STEP": "1"}


def frame(folder, n):
    path = folder / "frames" / f"frame_{n:06d}.bmp"
    return path.read_bytes() if path.is_file() else None


def compare(want, folder, first, last, offset=0):
    """Frames first..last of `folder` against the unbroken frames + offset; the
    first that differs, or None."""
    for n in range(first, last + 1):
        got = frame(folder, n)
        if got is None:
            return f"frame {n} was not drawn"
        if got != want.get(n + offset):
            return f"frame {n} is not the unbroken run's frame {n + offset}"
    return None


def failure(run, what):
    if run.status == "timed out":
        return f"{what}: timed out; last line: {run.last_line()}"
    bad = run.line_with(*BAD_LINES)
    if run.status != 0:
        return f"{what}: exit status {run.status}; {bad or run.last_line()}"
    return None


def take_roads(rom, program, binary, work, args):
    """Every road for one ROM in one program: {road: None (passed) or why}."""
    n, m = args.frames, args.after
    base = work / program / f"{zlib.crc32(str(rom).encode()):08x}_{rom.stem}"
    results = {}

    unbroken = base / "unbroken"
    prepare(unbroken, binary)
    u = start(unbroken, binary, rom, "", {"VELMORA_RUN_FRAMES": str(n + m), **dump_env(unbroken, 1)}, args.limit)
    want = {k: frame(unbroken, k) for k in range(1, n + m + 1)}
    if u.status != 0 or want[n + m] is None:
        return {"boot": failure(u, "unbroken run") or "the unbroken run drew no frames"}
    results["boot"] = None

    # The autosave road.
    road = base / "autosave"
    prepare(road, binary)
    first = start(road, binary, rom, "Autosave = 1\n", {"VELMORA_RUN_FRAMES": str(n)}, args.limit)
    saved = [p for p in (road / "saves").rglob("save0.sav")] if (road / "saves").is_dir() else []
    why = failure(first, "first run")
    if not why and "] toast: Slot 1 saved" not in first.output:
        why = "first run: no \"Slot 1 saved\"; " + (first.line_with(*BAD_LINES, "Slot 1") or first.last_line())
    if not why and not saved:
        why = "first run: no save0.sav"
    state = saved[0].read_bytes() if saved and not why else None
    if not why:
        again = start(road, binary, rom, "Autosave = 1\n", {"VELMORA_RUN_FRAMES": str(m), **dump_env(road, n + 1)},
                      args.limit)
        why = failure(again, "second run")
        if not why and "] toast: Slot 1 loaded" not in again.output:
            why = "second run: " + (again.line_with(*BAD_LINES, "Slot 1") or "no \"Slot 1 loaded\"")
        if not why:
            why = compare(want, road, n + 1, n + m)
    results["autosave"] = why

    # The same state loaded mid-run by the script.
    if state is None:
        results["loadstate"] = "no state saved (see autosave)"
    else:
        road = base / "loadstate"
        prepare(road, binary)
        (road / saved[0].relative_to(base / "autosave")).parent.mkdir(parents=True)
        (road / saved[0].relative_to(base / "autosave")).write_bytes(state)
        k = args.load_after
        (road / "load.script").write_text(f"wait {k}\nloadstate 0\nwait {m + 1}\nquit\n")
        r = start(road, binary, rom, "", dump_env(road, 1), args.limit, ("--script", "load.script"))
        why = failure(r, "script run")
        if not why and r.line_with(*BAD_LINES):
            why = "script run: " + r.line_with(*BAD_LINES)
        if not why:
            # The dumps are numbered by the machine's frame count, which the
            # load sets back to the saved one: frame n + 1 is the first after it.
            why = compare(want, road, n + 1, n + m)
        results["loadstate"] = why

    # Run-ahead.
    road = base / "runahead"
    prepare(road, binary)
    r = start(road, binary, rom, f"RunAhead = {args.ahead}\n", {"VELMORA_RUN_FRAMES": str(n + m), **dump_env(road, 1)},
              args.limit)
    why = failure(r, "run")
    if not why and r.line_with("rollback load FAILED", "disabling run-ahead"):
        why = r.line_with("rollback load FAILED", "disabling run-ahead")
    results["runahead"] = why
    results["ahead-picture"] = "see runahead" if why else compare(want, road, 1, n + m - args.ahead, offset=args.ahead)

    if not args.keep:
        shutil.rmtree(base, ignore_errors=True)
    return results


def default_data():
    """$VELMORA_TESTDATA, else the test data of $VELMORA_SHARED_DIR, else the
    shared folder beside the source tree (the build's default)."""
    if os.environ.get("VELMORA_TESTDATA"):
        return os.environ["VELMORA_TESTDATA"]
    shared = os.environ.get("VELMORA_SHARED_DIR") or Path(__file__).resolve().parent.parent.parent / "shared"
    return str(Path(shared) / "testdata")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("roms", nargs="*")
    ap.add_argument("--build", default="build")
    ap.add_argument("--data", default=default_data(), help="the shared test data ($VELMORA_TESTDATA)")
    ap.add_argument("--jobs", type=int, default=8)
    ap.add_argument("--limit", type=int, default=120, help="seconds one program run may take")
    ap.add_argument("--frames", type=int, default=40, help="N: frames before the save")
    ap.add_argument("--after", type=int, default=12, help="M: frames compared after a load")
    ap.add_argument("--load-after", type=int, default=5, help="K: frames before the script's load")
    ap.add_argument("--ahead", type=int, default=2, help="frames of run-ahead (1-4)")
    ap.add_argument("--program", choices=sorted(PROGRAMS), action="append")
    ap.add_argument("--only", action="append")
    ap.add_argument("--keep", help="keep every scratch folder under this folder")
    ap.add_argument("--tsv", help="write every result to this file")
    args = ap.parse_args()
    if args.load_after >= args.frames:
        ap.error("--load-after must be below --frames")

    roms = find_roms(args)
    if not roms:
        print("state_roads: no ROMs found (the shared test data?); nothing to do", file=sys.stderr)
        return 77
    programs = args.program or sorted(PROGRAMS)
    binaries = {}
    for p in programs:
        found = [Path(args.build, b).resolve() for b in PROGRAMS[p] if Path(args.build, b).is_file()]
        if not found:
            print(f"state_roads: {p}: none of {', '.join(PROGRAMS[p])} is built in {args.build}", file=sys.stderr)
            return 2
        binaries[p] = found[0]

    work = Path(args.keep).resolve() if args.keep else Path(tempfile.mkdtemp(prefix="state_roads_"))
    work.mkdir(parents=True, exist_ok=True)
    jobs = [(rom, p) for rom in roms for p in programs]
    results = {}
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            futures = {pool.submit(take_roads, rom, p, binaries[p], work, args): (rom, p) for rom, p in jobs}
            for f in concurrent.futures.as_completed(futures):
                rom, p = futures[f]
                try:
                    results[(rom, p)] = f.result()
                except Exception as e:  # a fault of the harness itself is reported as one
                    results[(rom, p)] = {"boot": f"harness error: {e!r}"}
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)

    data = Path(args.data).resolve()
    build = Path(args.build).resolve()

    def name(rom):
        for root in (data, build):
            try:
                return str(rom.relative_to(root))
            except ValueError:
                pass
        return str(rom)

    roads = ("autosave", "loadstate", "runahead", "ahead-picture")
    booted = failed = 0
    rows = []
    for (rom, p) in sorted(results, key=lambda k: (name(k[0]), k[1])):
        r = results[(rom, p)]
        if r.get("boot"):
            rows.append((name(rom), p, "boot", r["boot"]))
            continue
        booted += 1
        bad = False
        for road in roads:
            rows.append((name(rom), p, road, r.get(road) or "ok"))
            if r.get(road):
                bad = True
                print(f"FAIL {p:6} {road:9} {name(rom)}: {r[road]}")
        failed += bad
    no_boot = [row for row in rows if row[2] == "boot"]
    for row in no_boot:
        print(f"NO BOOT {row[1]:6} {row[0]}: {row[3]}")
    print(f"state_roads: {len(results)} runs of {len(roms)} ROMs, {booted} booted, {failed} failed a road, "
          f"{len(no_boot)} did not boot")
    if args.tsv:
        with open(args.tsv, "w") as out:
            out.write("rom\tprogram\troad\tresult\n")
            for row in rows:
                out.write("\t".join(row) + "\n")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
