#!/usr/bin/env python3
"""ovlaunch killed (SIGKILL, it alone) in each phase of a launch.

The launch runs under strace -f, which holds it at the chosen phase (a SIGSTOP injected into the
call that marks it) and ends only when every process the launch started has ended. Whatever the
application wrote must reach the archive by the next launch, and while the application of a
killed launcher still runs, nobody else may use its folder.
"""

import os
import re
import signal
import subprocess
import unittest

from faultkit import (BIN_DIR, FaultTest, fresh_dir, launch, logged_runs, make_package, program,
                      tree, wait_until)

# Each phase: the program and call at which the launch is stopped (None: the application holds
# it), and whether the killed launch's application ran.
PHASES = [
    ("extraction", ("unzip.exe", "syncfs", 1), False),  # every file written in place, none flushed
    ("application", None, True),
    # the update is committed, the old end record not yet made void (the worker's third write;
    # the launcher's own third comes only after the repack)
    ("repack", ("zip.exe", "pwrite64", 3), True),
    ("removal", ("ovlaunch", "unlinkat", 3), True),  # two entries are gone
]


def child_running(parent, name):
    """The pid of a child process of `parent` that runs the program `name`, or None."""
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read()
        except OSError:
            continue  # ended meanwhile
        command, rest = fields[fields.index("(") + 1:].rsplit(")", 1)
        if command == name and int(rest.split()[1]) == parent:
            return int(entry)
    return None


def signal_if_alive(pid, number):
    try:
        os.kill(pid, number)
    except ProcessLookupError:
        pass


class HeldLaunch:
    """A launch of `archive` (its application's run named `run_name`) held at a phase: at the
    injected stop `stop_at` = (syscall, occurrence), or while the application waits for
    `hold_file` when stop_at is None."""

    def __init__(self, archive, run_name, stop_at, hold_file, log):
        self.log = log
        self.hold_file = hold_file
        tracing, hold = ["-e", "trace=none"], hold_file
        if stop_at:
            _, syscall, occurrence = stop_at
            tracing = ["-e", f"trace={syscall}",
                       "-e", f"inject={syscall}:signal=SIGSTOP:when={occurrence}"]
            hold = ""
        else:
            open(hold_file, "w").close()
        self.strace = subprocess.Popen(
            ["strace", "-f", "-qq", "-o", log, *tracing, program("ovlaunch"), archive],
            cwd=BIN_DIR, env={**os.environ, "RUN": run_name, "HOLD": hold},
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.launcher = None
        self.launcher_killed = False

    def wait_for_launcher(self):
        # strace starts short-lived children of its own first.
        self.launcher = wait_until(lambda: child_running(self.strace.pid, "ovlaunch"),
                                   "ovlaunch to start")

    def stopped_process(self):
        """The process that the injected SIGSTOP stopped, once there is one."""
        try:
            with open(self.log) as log:
                found = re.search(r"^(\d+) +--- stopped by SIGSTOP", log.read(), re.MULTILINE)
        except FileNotFoundError:
            return None  # strace has not started yet
        return found and int(found[1])

    def wait_for_stop(self):
        """Waits until the launch stops at the injected call; returns the stopped program."""
        stopped = wait_until(self.stopped_process, "the launch to stop at the injected call")
        with open(f"/proc/{stopped}/comm") as name:
            return name.read().strip()

    def kill_launcher(self):
        os.kill(self.launcher, signal.SIGKILL)
        self.launcher_killed = True

    def finish(self):
        """Lets every process of the launch run to its end and waits for them."""
        if os.path.exists(self.hold_file):
            os.remove(self.hold_file)
        stopped = self.stopped_process()
        if stopped == self.launcher and self.launcher_killed:
            stopped = None

        def ended():
            # A SIGCONT that arrives while the stop is still spreading over the threads is lost:
            # it is sent again until the launch has ended.
            if stopped:
                signal_if_alive(stopped, signal.SIGCONT)
            try:
                self.strace.wait(timeout=0.1)
                return True
            except subprocess.TimeoutExpired:
                return False

        wait_until(ended, "the processes of the killed launch to end")


class LauncherKills(FaultTest):
    def new_package(self, name="package"):
        """A fresh package in its own folder below the test's root."""
        self.base = self.path(name)
        self.folder = os.path.join(self.base, "apps", "My App")
        self.archive = make_package(fresh_dir(os.path.join(self.base, "store")), self.folder)

    def hold(self, run_name, stop_at=None):
        held = HeldLaunch(self.archive, run_name, stop_at, os.path.join(self.base, "hold"),
                          os.path.join(self.base, "strace.log"))
        self.addCleanup(held.finish)
        held.wait_for_launcher()
        if stop_at:
            self.assertEqual(held.wait_for_stop(), stop_at[0], f"the program stopped at {stop_at}")
        else:
            wait_until(lambda: run_name in self.folder_log(), f"the application of {run_name}")
        return held

    def folder_log(self):
        try:
            with open(os.path.join(self.folder, "log.txt")) as log:
                return log.read().splitlines()
        except OSError:
            return []

    def assertNextLaunchKeepsEverything(self, run_name, earlier_runs):
        result = launch(self.archive, run_name)
        self.assertEqual(result.returncode, 0, f"the next launch failed: {result.stderr}")
        self.assertFalse(os.path.exists(self.folder), "the folder is still there")
        self.assertEqual(logged_runs(self.archive),
                         ["packed", *earlier_runs, run_name, f"{run_name} end"],
                         "the applications' lines in the archive")

    def test_launcher_killed_in_each_phase(self):
        for phase, stop_at, application_ran in PHASES:
            with self.subTest(phase=phase):
                self.new_package(phase)
                held = self.hold("killed", stop_at)
                held.kill_launcher()
                held.finish()
                self.assertNextLaunchKeepsEverything(
                    "next", ["killed", "killed end"] if application_ran else [])

    def test_second_launch_while_the_application_of_a_killed_launcher_runs(self):
        self.new_package()
        held = self.hold("killed")
        held.kill_launcher()
        folder_before = tree(self.folder)
        with open(self.archive, "rb") as archive:
            archive_before = archive.read()

        second = launch(self.archive, "second")

        self.assertEqual(second.returncode, 1,
                         f"the second launch was not refused: {second.stderr}")
        self.assertTrue(second.stderr.startswith("Orvane Launcher: "), second.stderr)
        self.assertTree(tree(self.folder), folder_before, "the folder after the refused launch")
        with open(self.archive, "rb") as archive:
            self.assertEqual(archive.read(), archive_before, "the archive changed")
        held.finish()
        self.assertNextLaunchKeepsEverything("next", ["killed", "killed end"])


if __name__ == "__main__":
    unittest.main()
