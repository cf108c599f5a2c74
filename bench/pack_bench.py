#!/usr/bin/env python3
"""Times our zip.exe and unzip.exe against Info-ZIP's zip and unzip, side by side in one run.

Folders (copied to a temporary place first, so the originals are only read):
  many-small  /usr/include: thousands of small headers
  few-large   the largest files of GCC's private folder (cc1plus, cc1, lto1, ...), which every
              machine with g++ has
  zip64       a generated tree of more than 65,535 entries (the archive needs zip64)

For each folder it prints the median of several runs, the ratio ours/theirs with its target, and
our peak memory (maximum resident set size). It never fails on time: targets are printed, not
enforced. Extraction by our unzip.exe is skipped when build/bin has none.

The repack after an extraction is the launcher's cycle: our unzip.exe extracts the archive into a
new folder, the time is taken, and zip.exe repacks that folder with nothing changed, once with
ORVANE_EXTRACTED_AT set to that time as the launcher sets it, and once without it (every file
extracted is then newer than its last check and is read).

Usage: bench/pack_bench.py [--bin DIR] [--runs N] [--work DIR] [--only NAME...]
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

REPO = Path(__file__).resolve().parent.parent


# GNU time reports a program's own peak memory. A child started by this script would also count
# the script's memory: Linux keeps the largest resident size across exec.
GNU_TIME = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None


def run(argv, cwd, env=None):
    """Runs argv in cwd (with `env` added to the environment); returns (seconds, peak resident
    MiB or nan)."""
    with tempfile.NamedTemporaryFile("r") as report:
        measured = [GNU_TIME, "-f", "%M", "-o", report.name, *argv] if GNU_TIME else argv
        environment = {**os.environ, **env} if env else None
        start = time.perf_counter()
        done = subprocess.run(measured, cwd=cwd, env=environment, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
        if done.returncode != 0:
            raise RuntimeError(f"{' '.join(map(str, argv))} failed ({done.returncode}): "
                               f"{done.stderr.decode(errors='replace').strip()}")
        lines = report.read().split()
        return seconds, int(lines[-1]) / 1024 if GNU_TIME and lines else float("nan")


def copy_many_small(dest):
    shutil.copytree("/usr/include", dest, symlinks=True)


def copy_few_large(dest):
    gcc = Path("/usr/lib/gcc/x86_64-linux-gnu")
    files = sorted((p for p in gcc.rglob("*") if p.is_file() and not p.is_symlink()),
                   key=lambda p: p.stat().st_size, reverse=True)[:8]
    dest.mkdir(parents=True)
    for index, path in enumerate(files):
        shutil.copy2(path, dest / f"{index}-{path.name}")


def make_zip64_tree(dest):
    rng = random.Random(42)
    words = [f"word{n}" for n in range(400)]
    paths = []
    for folder in range(280):
        sub = dest / f"module{folder:03d}"
        sub.mkdir(parents=True)
        paths.append(sub)
        for index in range(250):
            size = rng.randint(20, 400)
            path = sub / f"file{index:03d}.txt"
            path.write_text(" ".join(rng.choices(words, k=size)))
            paths.append(path)
    # Dated like an installed application's files. (Files written in the very seconds before a
    # pack are compared by content at each repack, until the archive is next rewritten.)
    for path in reversed(paths):
        os.utime(path, (1_600_000_000, 1_600_000_000))


FOLDERS = {
    "many-small": copy_many_small,
    "few-large": copy_few_large,
    "zip64": make_zip64_tree,
}


def tree_summary(root):
    entries, size = 0, 0
    for folder, dirs, files in os.walk(root):
        entries += len(dirs) + len(files)
        size += sum(os.lstat(os.path.join(folder, f)).st_size for f in files)
    return entries, size


def change_one_percent(root, round_number):
    """Appends a line to every hundredth file (a different hundredth each round)."""
    files = sorted(str(p) for p in Path(root).rglob("*") if p.is_file() and not p.is_symlink())
    for path in files[round_number % 100::100]:
        with open(path, "ab") as f:
            f.write(f"\nchanged in round {round_number}\n".encode())


def identity(path):
    st = os.stat(path)
    return (st.st_ino, st.st_mtime_ns, st.st_size)


def extracted_at_now():
    """The time now as the launcher gives it to zip.exe in ORVANE_EXTRACTED_AT."""
    now = time.clock_gettime_ns(time.CLOCK_REALTIME)
    return f"{now // 1_000_000_000}.{now % 1_000_000_000:09d}"


class Results:
    def __init__(self):
        self.rows = []

    def add(self, folder, what, ours, theirs, target, peak, note=""):
        ratio = ours / theirs if theirs else float("nan")
        self.rows.append((folder, what, ours, theirs, ratio, target, peak, note))
        print(f"  {what:58s} ours {ours:7.3f} s  theirs {theirs:7.3f} s  ratio {ratio:5.2f}"
              f"  (target <= {target})  peak {peak:6.1f} MiB {note}", flush=True)

    def table(self):
        print("\n| folder | measurement | ours (s) | theirs (s) | ratio | target | our peak MiB | note |")
        print("|---|---|---|---|---|---|---|---|")
        for folder, what, ours, theirs, ratio, target, peak, note in self.rows:
            print(f"| {folder} | {what} | {ours:.3f} | {theirs:.3f} | {ratio:.2f} | <= {target} "
                  f"| {peak:.1f} | {note} |")


def bench_folder(name, source, work, tools, runs, results):
    ours_zip, ours_unzip = tools
    folder = work / name
    ours_archive = work / f"{name}-ours.zip"
    theirs_archive = work / f"{name}-theirs.zip"
    entries, size = tree_summary(source)
    print(f"\n{name}: {entries} entries, {size / 2**20:.0f} MiB", flush=True)

    def fresh_tree():
        if folder.exists():
            shutil.rmtree(folder)
        shutil.copytree(source, folder, symlinks=True)

    def pack_ours():
        return run([ours_zip, "-1r", ours_archive, "*.*"], folder)

    def pack_theirs(*options):
        return run(["zip", "-q", "-1r", "-y", *options, theirs_archive, "."], folder)

    # Full pack, from nothing each time; ours and theirs alternate so that both see the same
    # machine. One untimed round warms the page cache.
    fresh_tree()
    ours, theirs, peak = [], [], 0.0
    for round_number in range(runs + 1):
        for archive in (ours_archive, theirs_archive):
            archive.unlink(missing_ok=True)
        seconds, memory = pack_ours()
        theirs_seconds, _ = pack_theirs()
        if round_number:
            ours.append(seconds)
            theirs.append(theirs_seconds)
            peak = max(peak, memory)
    results.add(name, "full pack vs zip -1", statistics.median(ours), statistics.median(theirs),
                0.6, peak)

    # Nothing changed: no write at all, against a stat-only scan of the tree (find + lstat).
    before = identity(ours_archive)
    ours, scan, peak = [], [], 0.0
    for _ in range(runs):
        seconds, memory = pack_ours()
        scan_seconds, _ = run(["find", ".", "-printf", "%s %T@\\n"], folder)
        ours.append(seconds)
        scan.append(scan_seconds)
        peak = max(peak, memory)
    untouched = identity(ours_archive) == before
    results.add(name, "repack, nothing changed, vs scan", statistics.median(ours),
                statistics.median(scan), 1.5, peak,
                "archive not rewritten" if untouched else "ARCHIVE WAS REWRITTEN")

    # The launcher's cycle: extract with our unzip.exe, take the time, repack with nothing
    # changed, with and without ORVANE_EXTRACTED_AT.
    if ours_unzip is not None:
        launched = work / f"{name}-launched"
        for label, vouched in (("with ORVANE_EXTRACTED_AT", True), ("without it", False)):
            before = identity(ours_archive)
            ours, scan, peak = [], [], 0.0
            for _ in range(runs):
                if launched.exists():
                    shutil.rmtree(launched)
                launched.mkdir()
                time.sleep(0.1)  # the archive is older than the extraction, as at a launch
                run([ours_unzip, ours_archive], launched)
                env = {"ORVANE_EXTRACTED_AT": extracted_at_now()} if vouched else None
                seconds, memory = run([ours_zip, "-1r", ours_archive, "*.*"], launched, env)
                scan_seconds, _ = run(["find", ".", "-printf", "%s %T@\\n"], launched)
                ours.append(seconds)
                scan.append(scan_seconds)
                peak = max(peak, memory)
            untouched = identity(ours_archive) == before
            results.add(name, f"repack after extraction, {label}, vs scan",
                        statistics.median(ours), statistics.median(scan), 1.5, peak,
                        "archive not rewritten" if untouched else "ARCHIVE WAS REWRITTEN")
        shutil.rmtree(launched)

    # 1% of the files changed: both archives are in step with the tree, then both update.
    pack_theirs("-FS")
    ours, theirs, peak = [], [], 0.0
    for round_number in range(runs):
        change_one_percent(folder, round_number)
        seconds, memory = pack_ours()
        theirs_seconds, _ = pack_theirs("-FS")
        ours.append(seconds)
        theirs.append(theirs_seconds)
        peak = max(peak, memory)
    results.add(name, "repack, 1% changed, vs zip -FS", statistics.median(ours),
                statistics.median(theirs), 0.5, peak)

    # Extraction of our archive into an empty folder.
    if ours_unzip is None:
        print("  extraction: skipped (no unzip.exe in the bin folder yet)")
    else:
        ours, theirs, peak = [], [], 0.0
        for round_number in range(runs + 1):
            timings = []
            for argv in ([ours_unzip, ours_archive], ["unzip", "-q", ours_archive]):
                target = work / "extracted"
                if target.exists():
                    shutil.rmtree(target)
                target.mkdir()
                timings.append(run(argv, target))
            if round_number:
                ours.append(timings[0][0])
                theirs.append(timings[1][0])
                peak = max(peak, timings[0][1])
        results.add(name, "full extraction vs unzip", statistics.median(ours),
                    statistics.median(theirs), 0.6, peak)
    shutil.rmtree(folder)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=str(REPO / "build" / "bin"),
                        help="folder holding zip.exe and unzip.exe (default: build/bin)")
    parser.add_argument("--runs", type=int, default=5, help="timed runs per measurement")
    parser.add_argument("--work", help="where to put the copies (default: a new temporary folder)")
    parser.add_argument("--only", nargs="*", choices=sorted(FOLDERS), help="folders to use")
    args = parser.parse_args()

    ours_zip = Path(args.bin) / "zip.exe"
    if not ours_zip.exists():
        sys.exit(f"no zip.exe in {args.bin}: build first (cmake --build --preset default)")
    ours_unzip = Path(args.bin) / "unzip.exe"
    tools = (ours_zip.resolve(), ours_unzip.resolve() if ours_unzip.exists() else None)
    for program in ("zip", "unzip", "find"):
        if shutil.which(program) is None:
            sys.exit(f"{program} is needed (Debian packages zip, unzip, findutils)")

    work = Path(tempfile.mkdtemp(prefix="orvane-bench-", dir=args.work))
    print(f"working in {work}; {os.cpu_count()} cores; {args.runs} runs per measurement; "
          f"load average {os.getloadavg()[0]:.2f}")
    if GNU_TIME is None:
        print("no /usr/bin/time (Debian package time): peak memory is not measured")
    results = Results()
    try:
        for name in args.only or FOLDERS:
            source = work / f"{name}-source"
            FOLDERS[name](source)
            bench_folder(name, source, work, tools, args.runs, results)
            shutil.rmtree(source)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    results.table()
    print(f"\nload average at the end {os.getloadavg()[0]:.2f} (other work on the machine skews "
          "the ratios: ours uses every core, Info-ZIP one)")


if __name__ == "__main__":
    main()
