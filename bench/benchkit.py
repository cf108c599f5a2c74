"""What the benchmarks share: running a program and measuring it, and the launcher's time stamp."""

import os
import subprocess
import tempfile
import time
from dataclasses import dataclass

# GNU time reports a program's own peak memory and the bytes it wrote. A child started by the
# benchmark itself would also count the benchmark's memory: Linux keeps the largest resident
# size across exec.
GNU_TIME = "/usr/bin/time"


@dataclass
class Measure:
    seconds: float
    peak_mib: float
    written: int  # bytes the program and its children wrote (or dirtied) in files


def run(argv, cwd, env=None):
    """Runs argv in cwd (with `env` added to the environment), which must succeed."""
    with tempfile.NamedTemporaryFile("r") as report:
        environment = {**os.environ, **env} if env else None
        # Nothing another program wrote is still waiting for the disk: a program that flushes
        # (ours do) would otherwise wait for it too, and writeback in the background would slow
        # whichever program runs next.
        os.sync()
        start = time.perf_counter()
        done = subprocess.run([GNU_TIME, "-f", "%M %O", "-o", report.name, *map(str, argv)],
                              cwd=cwd, env=environment, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
        if done.returncode != 0:
            raise RuntimeError(f"{' '.join(map(str, argv))} failed ({done.returncode}): "
                               f"{done.stderr.decode(errors='replace').strip()}")
        peak_kib, blocks = report.read().split()[-2:]
        return Measure(seconds, int(peak_kib) / 1024, int(blocks) * 512)


def extracted_at_now():
    """The time now as the launcher gives it to zip.exe in ORVANE_EXTRACTED_AT: from the clock the
    file system stamps changes with, the coarse real-time clock, once it has ticked past the
    stamps of what was done before."""
    clock = getattr(time, "CLOCK_REALTIME_COARSE", 5)
    before = time.clock_gettime_ns(clock)
    while (now := time.clock_gettime_ns(clock)) == before:
        time.sleep(0.0005)
    return f"{now // 1_000_000_000}.{now % 1_000_000_000:09d}"
