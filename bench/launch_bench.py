#!/usr/bin/env python3
"""Times the launcher: its start, its own share of a launch, and a whole launch against the same
cycle done by hand with Info-ZIP's unzip and zip.

  start         `ovlaunch --help`, and how many shared libraries it loads (ldd)
  own share     one launch of a small application whose program ends at once: ovlaunch's own
                processor time (user + system, in nanoseconds from /proc/PID/schedstat once it
                has ended, before it is reaped; its children are not in it, and without a
                display it runs one thread), and its own wall time: the launch less its
                children run alone one after another (unzip.exe into a new folder, the program,
                zip.exe told of the extraction as the launcher tells it)
  whole cycle   `ovlaunch ARCHIVE` against the cycle by hand: unzip ARCHIVE into the folder, run
                the program, zip -r ARCHIVE ., rm -rf the folder. Ours makes every file and the
                archive durable (fsync); theirs does not.

The application is generated: a few hundred small files and a few larger ones, like a small
installed program. Every launch runs with standard error not a terminal and no display, so no
window is shown. It prints medians and ratios; it never fails on time.

Usage: bench/launch_bench.py [--bin DIR] [--runs N] [--work DIR]
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from benchkit import extracted_at_now

REPO = Path(__file__).resolve().parent.parent
# No display: the launcher shows no window, whatever the machine has.
QUIET = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}


def make_application(folder):
    """About 400 files, 12 MiB: small text files, some binaries, a few folders."""
    rng = random.Random(7)
    words = [f"word{n}" for n in range(300)]
    for index in range(380):
        path = folder / f"share/part{index % 12}/file{index:03d}.txt"
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(" ".join(rng.choices(words, k=rng.randint(50, 800))))
    for index in range(8):
        (folder / "lib").mkdir(exist_ok=True)
        (folder / f"lib/module{index}.so").write_bytes(rng.randbytes(1_200_000))
    program = folder / "run"
    program.write_text("#!/bin/sh\nexit 0\n")
    program.chmod(0o755)


def timed(argv, cwd):
    """Wall seconds of one run of argv, which must succeed."""
    start = time.perf_counter()
    subprocess.run(argv, cwd=cwd, env=QUIET, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def own_processor_time(argv, cwd):
    """(own, children) processor seconds of a single-threaded program: its own from
    /proc/PID/schedstat once it has ended and before it is reaped, its children's from the
    resource usage the reaping reports (which holds both)."""
    process = subprocess.Popen(argv, cwd=cwd, env=QUIET, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOWAIT)
    with open(f"/proc/{process.pid}/schedstat") as schedstat:
        own = int(schedstat.read().split()[0]) / 1e9
    _, status, usage = os.wait4(process.pid, 0)
    if status != 0:
        raise RuntimeError(f"{' '.join(map(str, argv))} failed")
    return own, usage.ru_utime + usage.ru_stime - own


def children_alone(start, archive, folder):
    """Wall seconds of a launch's children run one after another without the launcher; the
    folder they fill is removed afterwards, untimed."""
    folder.mkdir()
    began = time.perf_counter()
    timed([start / "unzip.exe", archive], folder)
    extracted_at = extracted_at_now()
    timed([folder / "run"], folder)
    subprocess.run([start / "zip.exe", "-1r", archive, "*.*"], cwd=folder, check=True,
                   env={**QUIET, "ORVANE_EXTRACTED_AT": extracted_at}, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    seconds = time.perf_counter() - began
    shutil.rmtree(folder)
    return seconds


def launch_setup(work, bin_dir, application):
    """A start directory with our tools, and a package of `application` in `work`/store."""
    start = work / "start"
    start.mkdir()
    for tool in ("zip.exe", "unzip.exe"):
        shutil.copy2(bin_dir / tool, start / tool)
    store = work / "store"
    store.mkdir()
    archive = store / "app.ov"
    folder = work / "apps" / "App"
    folder.parent.mkdir()
    shutil.copytree(application, folder, symlinks=True)
    timed([start / "zip.exe", "-1r", archive, "*.*"], folder)
    (store / "app.ov2").write_bytes(f"{folder}\r\n{folder}/run\r\n".encode())
    shutil.rmtree(folder)
    return start, archive, folder


def by_hand_setup(work, application):
    archive = work / "by-hand.zip"
    folder = work / "by-hand"
    shutil.copytree(application, folder, symlinks=True)
    timed(["zip", "-q", "-r", "-y", archive, "."], folder)
    shutil.rmtree(folder)
    return archive, folder


def cycle_by_hand(archive, folder):
    start = time.perf_counter()
    folder.mkdir()
    for argv in (["unzip", "-q", archive], ["./run"], ["zip", "-q", "-r", "-y", archive, "."]):
        subprocess.run(argv, cwd=folder, env=QUIET, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["rm", "-rf", folder], check=True)
    return time.perf_counter() - start


def median_ms(values):
    return statistics.median(values) * 1000


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=str(REPO / "build" / "bin"),
                        help="folder holding ovlaunch, zip.exe and unzip.exe (default: build/bin)")
    parser.add_argument("--runs", type=int, default=11, help="timed runs per measurement")
    parser.add_argument("--work", help="where to work (default: a new temporary folder)")
    args = parser.parse_args()

    bin_dir = Path(args.bin).resolve()
    launcher = bin_dir / "ovlaunch"
    for program in (launcher, bin_dir / "zip.exe", bin_dir / "unzip.exe"):
        if not program.exists():
            sys.exit(f"no {program.name} in {bin_dir}: build first (cmake --build --preset default)")
    for program in ("zip", "unzip", "ldd"):
        if shutil.which(program) is None:
            sys.exit(f"{program} is needed (Debian packages zip, unzip, libc-bin)")

    work = Path(tempfile.mkdtemp(prefix="orvane-launch-bench-", dir=args.work))
    print(f"working in {work}; {os.cpu_count()} cores; {args.runs} runs per measurement; "
          f"load average {os.getloadavg()[0]:.2f}")
    try:
        libraries = subprocess.run(["ldd", launcher], capture_output=True, text=True).stdout
        starts = [timed([launcher, "--help"], work) for _ in range(args.runs)]
        print(f"\nstart: ovlaunch loads {len(libraries.splitlines())} shared libraries "
              f"({sum('wx' in line for line in libraries.splitlines())} of wxWidgets); "
              f"ovlaunch --help median {median_ms(starts):.1f} ms, best {min(starts) * 1000:.1f} ms")

        application = work / "application"
        make_application(application)
        files = sum(1 for p in application.rglob("*") if p.is_file())
        size = sum(p.stat().st_size for p in application.rglob("*") if p.is_file())
        print(f"\napplication: {files} files, {size / 2**20:.1f} MiB")
        start, archive, folder = launch_setup(work, bin_dir, application)
        hand_archive, hand_folder = by_hand_setup(work, application)
        argv = [launcher, archive]
        timed(argv, start)  # warms the page cache
        cycle_by_hand(hand_archive, hand_folder)

        own_cpu, children_cpu, children_wall, ours, theirs = [], [], [], [], []
        for _ in range(args.runs):
            own, children = own_processor_time(argv, start)
            own_cpu.append(own)
            children_cpu.append(children)
            children_wall.append(children_alone(start, archive, folder))
            ours.append(timed(argv, start))
            theirs.append(cycle_by_hand(hand_archive, hand_folder))
        print(f"\nown share of a launch: processor {median_ms(own_cpu):.1f} ms "
              f"(its children {median_ms(children_cpu):.1f} ms); wall "
              f"{median_ms(ours) - median_ms(children_wall):.1f} ms (the launch "
              f"{median_ms(ours):.1f} ms less its children alone {median_ms(children_wall):.1f} ms)")
        print(f"whole cycle: ovlaunch {median_ms(ours):.1f} ms, by hand (unzip, run, zip -r, rm -rf)"
              f" {median_ms(theirs):.1f} ms, ratio {statistics.median(ours) / statistics.median(theirs):.2f}"
              f" (target <= 1.0)")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"\nload average at the end {os.getloadavg()[0]:.2f} (other work on the machine skews "
          "the figures)")


if __name__ == "__main__":
    main()
