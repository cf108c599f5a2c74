#!/usr/bin/env python3
"""Times our zip.exe and unzip.exe against Info-ZIP's zip and unzip, with tar as the floor, side
by side in one run, and prints whether each target is met.

Trees (generated into a temporary folder, the same at every run; file times are set to 2020, as
an installed application's are):
  jdk       260 MiB in 210 files, a few of them large: half compressible text, half random bytes
  small50k  50,000 small text files in 500 folders
  big1g     1 GiB in 41 files of random bytes (incompressible, so quick to make), and a settings
            file
  tree200k  200,000 small files in 400 folders (only for peak memory)

Jobs (--only picks some; --scale shrinks every tree for a quick look):
  pack      full pack: zip.exe -1r against zip -1 -r -y and tar -cf
  extract   full extraction into an empty folder: unzip.exe against unzip and tar -xf, and
            against each of them followed by sync (unzip.exe ends once its files are on disk)
  nothing   repack with nothing changed, against a stat scan of the folder (find -printf '%s %T@'):
            by hand, and after an extraction as the launcher runs it (ORVANE_EXTRACTED_AT)
  one       repack after one small settings file changed in big1g, against zip -FS on the same
            edit: by hand, and after an extraction
  percent   repack after 1% of the files changed (a line appended to every hundredth), against
            zip -FS on the same edits, on jdk and small50k
  launch    a tiny application's whole launch cycle against the same cycle by hand
            (bench/launch_bench.py; needs ovlaunch)
  memory    peak memory of pack, repack (nothing changed; one file changed) and extraction of
            tree200k

For each it prints the median time of --runs runs (ours and theirs alternate, after one untimed
run that warms the page cache), the ratio, the bytes our program wrote (from the kernel's count
of the blocks it dirtied, as GNU time reports it), our peak resident memory, and the target. It
never fails on time: the targets are printed, not enforced.

Usage: bench/pack_bench.py [--bin DIR] [--runs N] [--work DIR] [--only JOB...] [--scale S]
"""

import argparse
import os
import random
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

from benchkit import Measure, extracted_at_now, run

REPO = Path(__file__).resolve().parent.parent
JOBS = ("pack", "extract", "nothing", "one", "percent", "launch", "memory")
OLD_TIME = 1_600_000_000  # 2020-09-13
MIB = 2**20


def set_old_times(root):
    for folder, _, files in os.walk(root):
        for name in files:
            os.utime(os.path.join(folder, name), (OLD_TIME, OLD_TIME))


def text(rng, size):
    """`size` bytes of text: words from a fixed list, a line at a time."""
    words = [f"word{n}" for n in range(500)]
    lines = []
    length = 0
    while length < size:
        lines.append(" ".join(rng.choices(words, k=64)) + "\n")
        length += len(lines[-1])
    return "".join(lines)[:size].encode()


def make_jdk(root, scale):
    """A few large files and many middling ones, like an installed runtime."""
    rng = random.Random(1)
    noise = rng.randbytes(4 * MIB)
    for index in range(210):
        size = int((40 * MIB if index < 4 else 500_000) * scale)
        path = root / f"lib/part{index % 7}/file{index:03d}.bin"
        path.parent.mkdir(parents=True, exist_ok=True)
        body = text(rng, size // 2)
        path.write_bytes(body + (noise * (size // len(noise) + 1))[: size - len(body)])
    set_old_times(root)


def make_small(root, count, scale):
    rng = random.Random(2)
    count = max(100, int(count * scale))
    per_folder = 500 if count >= 200_000 else 100
    for index in range(count):
        path = root / f"pkg{index // per_folder:03d}/sub/module_{index % per_folder:04d}.txt"
        if index % per_folder == 0:
            path.parent.mkdir(parents=True)
        path.write_bytes(text(rng, rng.randint(100, 1500)))
    set_old_times(root)


def make_big(root, scale):
    """Random bytes, written from one block with a different head per file: deflate finds no
    repeats within its 32 KiB window, so the archive is as large as the tree."""
    rng = random.Random(3)
    block = rng.randbytes(8 * MIB)
    size = int(25 * MIB * scale)
    for index in range(41):
        path = root / f"data/pack{index:02d}.bin"
        path.parent.mkdir(parents=True, exist_ok=True)
        with open(path, "wb") as out:
            out.write(rng.randbytes(4096))
            for start in range(0, size - 4096, len(block)):
                out.write(block[: min(len(block), size - 4096 - start)])
    (root / "settings.ini").write_text("volume=3\nlanguage=en\n")
    set_old_times(root)


TREES = {
    "jdk": make_jdk,
    "small50k": lambda root, scale: make_small(root, 50_000, scale),
    "big1g": make_big,
    "tree200k": lambda root, scale: make_small(root, 200_000, scale),
}


def tree_size(root):
    entries, size = 0, 0
    for folder, dirs, files in os.walk(root):
        entries += len(dirs) + len(files)
        size += sum(os.lstat(os.path.join(folder, f)).st_size for f in files)
    return entries, size


def change_files(root, share, round_number):
    """Appends a line to `share` of the files (a different set each round); returns how many."""
    files = sorted(str(p) for p in Path(root).rglob("*") if p.is_file())
    step = max(1, round(1 / share))
    chosen = files[round_number % step::step] if share < 1 else files
    for path in chosen:
        with open(path, "ab") as f:
            f.write(f"\nchanged in round {round_number}\n".encode())
    return len(chosen)


def fresh_folder(path):
    if path.exists():
        shutil.rmtree(path)
    path.mkdir(parents=True)
    return path


class Report:
    def __init__(self):
        self.rows = []

    def add(self, job, tree, ours, theirs, theirs_name, target=None, floor=None, note=""):
        """`ours` a list of Measure, `theirs` and `floor` lists of seconds; `target` the most
        ours/theirs may be."""
        seconds = statistics.median(m.seconds for m in ours)
        other = statistics.median(theirs)
        ratio = seconds / other if other else float("nan")
        row = {
            "job": job, "tree": tree, "ours": seconds, "theirs": other, "versus": theirs_name,
            "ratio": ratio, "floor": statistics.median(floor) if floor else None,
            "written": statistics.median(m.written for m in ours),
            "peak": max(m.peak_mib for m in ours), "target": target,
            "met": "" if target is None else ("yes" if ratio <= target else "NO"), "note": note,
        }
        self.rows.append(row)
        floor_text = f"  tar {row['floor']:.3f} s ({seconds / row['floor']:.2f}x)" if floor else ""
        target_text = f"  target <= {target}: {row['met']}" if target is not None else ""
        print(f"  {job:34s} ours {seconds:8.3f} s  {theirs_name} {other:8.3f} s  ratio "
              f"{ratio:5.2f}{floor_text}  wrote {row['written'] / MIB:8.2f} MiB  peak "
              f"{row['peak']:6.1f} MiB{target_text} {note}", flush=True)

    def target(self, job, tree, what, value, limit):
        met = "yes" if value <= limit else "NO"
        self.rows.append({"job": job, "tree": tree, "check": what, "value": value,
                          "limit": limit, "met": met})
        print(f"  {job:34s} {what}: {value:.4g} (target <= {limit:g}): {met}", flush=True)

    def table(self):
        print("\n| job | tree | ours (s) | reference (s) | ratio | tar (s) | ours wrote (MiB) "
              "| our peak (MiB) | target | met |")
        print("|---|---|---|---|---|---|---|---|---|---|")
        for row in self.rows:
            if "check" in row:
                print(f"| {row['job']} | {row['tree']} | {row['check']}: {row['value']:.4g} | | | "
                      f"| | | <= {row['limit']:g} | {row['met']} |")
                continue
            floor = f"{row['floor']:.3f}" if row["floor"] else ""
            target = f"<= {row['target']}" if row["target"] is not None else ""
            print(f"| {row['job']} | {row['tree']} | {row['ours']:.3f} | {row['versus']} "
                  f"{row['theirs']:.3f} | {row['ratio']:.2f} | {floor} | "
                  f"{row['written'] / MIB:.2f} | {row['peak']:.1f} | {target} | {row['met']} |")


class Bench:
    def __init__(self, tools, work, runs, report):
        self.zip, self.unzip = tools
        self.work, self.runs, self.report = work, runs, report

    def ours_pack(self, folder, archive, env=None, rewrite=False):
        options = ["--rewrite"] if rewrite else []
        return run([self.zip, *options, "-1r", archive, "*.*"], folder, env)

    @staticmethod
    def theirs_pack(folder, archive, *options):
        return run(["zip", "-q", "-1", "-r", "-y", *options, archive, "."], folder).seconds

    @staticmethod
    def stat_scan(folder):
        return run(["find", ".", "-printf", "%s %T@\\n"], folder).seconds

    def extract_ours(self, archive, folder):
        return run([self.unzip, archive], fresh_folder(folder))

    def packed(self, name, source):
        """Our archive and Info-ZIP's of `source`, made afresh."""
        ours, theirs = self.work / f"{name}-ours.zip", self.work / f"{name}-theirs.zip"
        for archive in (ours, theirs):
            archive.unlink(missing_ok=True)
        self.ours_pack(source, ours)
        self.theirs_pack(source, theirs)
        return ours, theirs

    def pack(self, name, source):
        ours, theirs, floor = [], [], []
        archive, other, tar = (self.work / f"{name}-{k}" for k in ("p.zip", "p-theirs.zip", "p.tar"))
        for round_number in range(self.runs + 1):
            for path in (archive, other, tar):
                path.unlink(missing_ok=True)
            measure = self.ours_pack(source, archive)
            theirs_seconds = self.theirs_pack(source, other)
            tar_seconds = run(["tar", "-cf", tar, "."], source).seconds
            if round_number:
                ours.append(measure)
                theirs.append(theirs_seconds)
                floor.append(tar_seconds)
        self.report.add("full pack", name, ours, theirs, "zip -1", floor=floor)
        for path in (archive, other, tar):
            path.unlink(missing_ok=True)

    def extract(self, name, source):
        archive, _ = self.packed(name, source)
        tar = self.work / f"{name}.tar"
        run(["tar", "-cf", tar, "."], source)
        target = self.work / "extracted"
        # unzip.exe reports success once what it wrote is on disk; unzip and tar leave it to the
        # kernel's writeback. Each is timed as it is, and then followed by sync, as durable as
        # ours.
        references = {
            "unzip": ["unzip", "-q", archive], "tar": ["tar", "-xf", tar],
            "unzip+sync": ["sh", "-c", 'unzip -q "$0" && sync', archive],
            "tar+sync": ["sh", "-c", 'tar -xf "$0" && sync', tar],
        }
        ours, theirs = [], {reference: [] for reference in references}
        for round_number in range(self.runs + 1):
            measure = self.extract_ours(archive, target)
            seconds = {reference: run(argv, fresh_folder(target)).seconds
                       for reference, argv in references.items()}
            if round_number:
                ours.append(measure)
                for reference, value in seconds.items():
                    theirs[reference].append(value)
        shutil.rmtree(target)
        tar.unlink()
        self.report.add("full extraction", name, ours, theirs["unzip"], "unzip",
                        floor=theirs["tar"], target=0.5 if name == "small50k" else None)
        self.report.add("full extraction, theirs synced", name, ours, theirs["unzip+sync"],
                        "unzip+sync", floor=theirs["tar+sync"])

    def nothing(self, name, source):
        time.sleep(1.1)  # the files are older than the pack, as an installed application's are
        archive, _ = self.packed(name, source)
        ours, scan = [], []
        for _ in range(self.runs + 1):
            ours.append(self.ours_pack(source, archive))
            scan.append(self.stat_scan(source))
        self.report.add("repack, nothing changed, by hand", name, ours[1:], scan[1:], "scan",
                        target=1.3)
        launched = self.work / "launched"
        ours, scan = [], []
        for _ in range(self.runs + 1):
            self.extract_ours(archive, launched)
            at = {"ORVANE_EXTRACTED_AT": extracted_at_now()}
            # As the application's run would: the first look at new folders updates their access
            # times, which is no part of either job.
            self.stat_scan(launched)
            ours.append(self.ours_pack(launched, archive, at))
            scan.append(self.stat_scan(launched))
        shutil.rmtree(launched)
        self.report.add("repack, nothing changed, launcher", name, ours[1:], scan[1:], "scan",
                        target=1.3)

    def repack_after_edits(self, job, name, source, edit, target):
        """Ours after `edit(folder, round)` against zip -FS after the same edit: by hand on the
        tree, and after an extraction as the launcher runs it. Returns the medians of the bytes
        ours wrote, by hand and after an extraction."""
        time.sleep(1.1)
        archive, theirs_archive = self.packed(name, source)
        ours, theirs = [], []
        for round_number in range(self.runs + 1):
            edit(source, round_number)
            ours.append(self.ours_pack(source, archive))
            theirs.append(self.theirs_pack(source, theirs_archive, "-FS"))
        self.report.add(f"{job}, by hand", name, ours[1:], theirs[1:], "zip -FS", target=target)
        written = [statistics.median(m.written for m in ours[1:])]
        launched = self.work / "launched"
        ours, theirs = [], []
        for round_number in range(self.runs + 1):
            self.extract_ours(archive, launched)
            at = {"ORVANE_EXTRACTED_AT": extracted_at_now()}
            edit(launched, self.runs + 1 + round_number)
            edit(source, self.runs + 1 + round_number)
            ours.append(self.ours_pack(launched, archive, at))
            theirs.append(self.theirs_pack(source, theirs_archive, "-FS"))
        shutil.rmtree(launched)
        self.report.add(f"{job}, launcher", name, ours[1:], theirs[1:], "zip -FS", target=target)
        return written + [statistics.median(m.written for m in ours[1:])]

    def one(self, name, source):
        def edit(folder, round_number):
            # A length of its own each round: zip -FS takes a file whose size is unchanged and
            # whose time falls in the same two seconds (the archive's DOS time) as unchanged.
            (folder / "settings.ini").write_text(f"volume=5\nlanguage=en\n{'#' * round_number}")

        by_hand, launcher = self.repack_after_edits("repack, one file changed", name, source,
                                                    edit, 0.05)
        package = os.path.getsize(self.work / f"{name}-ours.zip")
        self.report.target("", name, "share of the package written by hand", by_hand / package,
                           0.01)
        self.report.target("", name, "share of the package written, launcher",
                           launcher / package, 0.01)

    def percent(self, name, source):
        self.repack_after_edits("repack, 1% of the files changed", name, source,
                                lambda folder, round_number: change_files(folder, 0.01,
                                                                          round_number), 0.5)

    def memory(self, name, source):
        archive = self.work / f"{name}-memory.zip"
        archive.unlink(missing_ok=True)
        pack = self.ours_pack(source, archive)
        time.sleep(1.1)
        nothing = self.ours_pack(source, archive)
        change_files(source, 0.00001, 0)
        one = self.ours_pack(source, archive)
        change_files(source, 0.00001, 1)
        rewrite = self.ours_pack(source, archive, rewrite=True)
        target = self.work / "extracted"
        extract = self.extract_ours(archive, target)
        theirs = run(["unzip", "-q", archive], fresh_folder(target))
        shutil.rmtree(target)
        for what, measure in (("pack", pack), ("repack, nothing changed", nothing),
                              ("repack, one file changed", one),
                              ("rewrite, one file changed", rewrite), ("extraction", extract)):
            self.report.target("peak memory", name, f"{what} (MiB)", measure.peak_mib, 64)
        print(f"  (Info-ZIP unzip's peak: {theirs.peak_mib:.1f} MiB)")


def launch_cycle(bin_dir, work, runs, report):
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    import launch_bench

    if not (bin_dir / "ovlaunch").exists():
        print("  launch: skipped (no ovlaunch in the bin folder)")
        return
    application = work / "application"
    launch_bench.make_application(application)
    start, archive, folder = launch_bench.launch_setup(work, bin_dir, application)
    hand_archive, hand_folder = launch_bench.by_hand_setup(work, application)
    argv = [bin_dir / "ovlaunch", archive]
    launch_bench.timed(argv, start)
    launch_bench.cycle_by_hand(hand_archive, hand_folder)
    ours, theirs = [], []
    for _ in range(runs):
        ours.append(Measure(launch_bench.timed(argv, start), float("nan"), 0))
        theirs.append(launch_bench.cycle_by_hand(hand_archive, hand_folder))
    report.add("whole launch cycle vs by hand", "tiny app", ours, theirs, "by hand", target=1.0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=str(REPO / "build" / "bin"),
                        help="folder holding zip.exe, unzip.exe and ovlaunch (default: build/bin)")
    parser.add_argument("--runs", type=int, default=3, help="timed runs per measurement")
    parser.add_argument("--work", help="where to work (default: a new temporary folder)")
    parser.add_argument("--only", nargs="*", choices=JOBS, help="jobs to run (default: all)")
    parser.add_argument("--scale", type=float, default=1.0,
                        help="size of the trees against the full ones, for a quick look")
    args = parser.parse_args()

    bin_dir = Path(args.bin).resolve()
    tools = (bin_dir / "zip.exe", bin_dir / "unzip.exe")
    for tool in tools:
        if not tool.exists():
            sys.exit(f"no {tool.name} in {bin_dir}: build first (cmake --build --preset default)")
    for program in ("zip", "unzip", "find", "tar", "/usr/bin/time"):
        if shutil.which(program) is None:
            sys.exit(f"{program} is needed (Debian packages zip, unzip, findutils, tar, time)")
    jobs = args.only or JOBS

    work = Path(tempfile.mkdtemp(prefix="orvane-bench-", dir=args.work))
    print(f"working in {work}; {os.cpu_count()} cores; {args.runs} runs per measurement; "
          f"scale {args.scale}; load average {os.getloadavg()[0]:.2f}")
    report = Report()
    bench = Bench(tools, work, args.runs, report)
    plan = [("jdk", ("pack", "extract", "nothing", "percent")),
            ("small50k", ("pack", "extract", "nothing", "percent")),
            ("big1g", ("one",)),
            ("tree200k", ("memory",))]
    try:
        for name, tree_jobs in plan:
            chosen = [job for job in tree_jobs if job in jobs]
            if not chosen:
                continue
            source = work / name
            TREES[name](source, args.scale)
            entries, size = tree_size(source)
            print(f"\n{name}: {entries} entries, {size / MIB:.0f} MiB", flush=True)
            for job in chosen:
                getattr(bench, job)(name, source)
            shutil.rmtree(source)
        if "launch" in jobs:
            print("\nlaunch cycle", flush=True)
            launch_cycle(bin_dir, work, max(args.runs, 5), report)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    report.table()
    print(f"\nload average at the end {os.getloadavg()[0]:.2f} (other work on the machine skews "
          "the ratios: ours uses every core, Info-ZIP and tar one)")


if __name__ == "__main__":
    main()
