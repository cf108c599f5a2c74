#!/usr/bin/env python3
"""ovpack killed (SIGKILL, it alone) at each call by which it changes a file, and while zip.exe
packs.

Whatever the moment, the application folder survives: whole where it was, or packed whole into
a complete package. A whole folder can be packed again at once: the kill leaves no lock behind
once the packer it started has ended.
"""

import fcntl
import glob
import os
import shutil
import unittest

from faultkit import (FaultTest, crash_points, fresh_dir, infozip_tree, kill_at,
                      make_sample_tree, program, run, tree, wait_until, was_killed)


class BuilderKills(FaultTest):
    def setUp(self):
        super().setUp()
        self.start = self.path("start")
        self.folder = self.path("apps", "Tool")
        self.command = [program("ovpack"), self.folder, self.folder + "/bin/app"]

    def fresh_state(self):
        fresh_dir(self.start)
        shutil.copy2(program("zip.exe"), self.start)
        fresh_dir(self.path("apps"))
        make_sample_tree(self.folder)
        return tree(self.folder)

    def wait_for_the_packer(self):
        """Waits until nothing the killed ovpack started holds the folder's lock."""
        lock_file = self.path("apps", ".Tool.ovlock")

        def free():
            try:
                with open(lock_file) as lock:
                    fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except FileNotFoundError:
                pass
            except BlockingIOError:
                return False
            return True

        wait_until(free, "the packer of the killed ovpack to end")

    def assertPackageComplete(self, original):
        archives = glob.glob(os.path.join(self.start, "*.ov"))
        self.assertEqual(len(archives), 1, f"no single package: {os.listdir(self.start)}")
        self.assertTree(infozip_tree(archives[0]), original, "the package's archive")
        with open(archives[0] + "2", newline="") as companion:
            self.assertEqual(companion.read(), f"{self.folder}\r\n{self.folder}/bin/app\r\n")

    def test_killed_at_each_change_and_while_packing(self):
        self.fresh_state()
        # wait4: ovpack waits for zip.exe, which goes on packing without it.
        points = crash_points(self.command, self.start, children=False) + [("wait4", 1)]
        for syscall, occurrence in points:
            with self.subTest(syscall=syscall, occurrence=occurrence):
                original = self.fresh_state()
                killed = kill_at(syscall, occurrence, self.command, self.start, children=False)
                self.assertTrue(was_killed(killed), f"ovpack was not killed there: it exited with "
                                f"{killed.returncode} {killed.stderr}")
                self.wait_for_the_packer()
                if os.path.isdir(self.folder) and tree(self.folder) == original:
                    for leftover in glob.glob(os.path.join(self.start, "*.ov*")):
                        os.remove(leftover)
                    again = run(self.command, self.start)
                    self.assertEqual(again.returncode, 0, f"packing again failed: {again.stderr}")
                    self.assertFalse(os.path.exists(self.folder), "the folder was not removed")
                self.assertPackageComplete(original)


if __name__ == "__main__":
    unittest.main()
