#!/usr/bin/env python3
"""Making a new package with the real ovpack and zip.exe when things go wrong around it.

A package's name is made of its folder's path and the second it is made in, so two folders can
get one name. Whatever happens, a package made earlier is never updated or overwritten, a failed
creation leaves the start directory as it was, and the folder stays whole unless a complete
package of it was made.
"""

import os
import shutil
import subprocess
import unittest

from faultkit import (BIN_DIR, FaultTest, make_package, pack, program, run, tree, wait_until,
                      write_file)

MiB = 1 << 20
TRY_AGAIN = "Try again in a second.\n"


class PackageCreation(FaultTest):
    def setUp(self):
        super().setUp()
        self.start = self.path("start")
        os.makedirs(self.start)
        self.real_packer = self.path("real-zip.exe")
        shutil.copy2(program("zip.exe"), self.real_packer)
        shutil.copy2(program("zip.exe"), self.start)

    def make_app(self, folder, text="app\n"):
        write_file(f"{folder}/run.sh", "#!/bin/sh\necho run\n", 0o755)
        write_file(f"{folder}/data/notes.txt", text)
        return tree(folder)

    def ovpack(self, folder, executable="run.sh"):
        return run([program("ovpack"), folder, os.path.join(folder, executable)], self.start)

    def use_packer_script(self, before="", after=""):
        """Puts a zip.exe in the start directory that runs the real one between the shell lines
        before and after ($2 is the archive), as if another program worked meanwhile."""
        write_file(f"{self.start}/zip.exe",
                   f'#!/bin/sh\n{before}\n"{self.real_packer}" "$@" || exit $?\n{after}\n', 0o755)

    def assertRefusedKeepingAll(self, result, folder, folder_tree, start_tree, ending):
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertTrue(result.stderr.endswith(ending), result.stderr)
        self.assertTree(tree(self.start), start_tree, "the start directory")
        self.assertTree(tree(folder), folder_tree, "the application folder")

    def test_folders_whose_names_flatten_alike_never_share_a_package(self):
        # "X/a-b" and "X/a/b" both give "...-X-a-b-SECONDS.ov". The first one's package is
        # there under the name of every second that the second packing may run in.
        first = self.path("X", "a-b")
        self.make_app(first)
        made = self.ovpack(first)
        self.assertEqual(made.returncode, 0, made.stderr)
        (archive,) = [name for name in os.listdir(self.start) if name.endswith(".ov")]
        seconds = int(archive[:-3].rsplit("-", 1)[1])
        for later in range(seconds + 1, seconds + 60):
            name = archive.replace(f"-{seconds}.ov", f"-{later}.ov")
            shutil.copy2(f"{self.start}/{archive}", f"{self.start}/{name}")
            shutil.copy2(f"{self.start}/{archive}2", f"{self.start}/{name}2")
        second = self.path("X", "a", "b")
        second_tree = self.make_app(second, "the other application\n")
        start_tree = tree(self.start)

        result = self.ovpack(second)

        self.assertRefusedKeepingAll(result, second, second_tree, start_tree, TRY_AGAIN)
        self.assertIn("Another package has the name of this one", result.stderr)

    def test_a_name_taken_while_packing(self):
        # Another package's files, which another program puts under this package's names.
        other_archive = self.path("other.ov")
        self.make_app(self.path("other"), "the other application\n")
        pack(self.path("other"), other_archive)
        other_companion = self.path("other.ov2")
        write_file(other_companion, "/opt/other\r\n/opt/other/run.sh\r\n")
        cases = {
            "the archive, before zip.exe starts": (f'cp "{other_archive}" "$2"', "", other_archive),
            "the companion file, while zip.exe packs": ("", f'cp "{other_companion}" "$2"2',
                                                        other_companion),
        }
        folder = self.path("apps", "Tool")
        for name, (before, after, other) in cases.items():
            with self.subTest(name):
                shutil.rmtree(folder, ignore_errors=True)
                folder_tree = self.make_app(folder)
                self.use_packer_script(before, after)
                result = self.ovpack(folder)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertTrue(result.stderr.endswith(TRY_AGAIN), result.stderr)
                self.assertTree(tree(folder), folder_tree, "the application folder")
                # What the other program made stays as it made it, and nothing else is left.
                left = sorted(os.listdir(self.start))
                self.assertEqual(len(left), 2, f"beside zip.exe: {left}")
                with open(os.path.join(self.start, left[0]), "rb") as kept, \
                        open(other, "rb") as original:
                    self.assertEqual(kept.read(), original.read(), f"{left[0]} changed")
                os.remove(os.path.join(self.start, left[0]))

    def test_name_zip_exe_cannot_store_leaves_the_start_directory_as_it_was(self):
        folder = self.path("apps", "Tool")
        self.make_app(folder)
        write_file(f"{folder}/C:x", "a name that unzip.exe refuses\n")
        folder_tree = tree(folder)
        start_tree = tree(self.start)

        result = self.ovpack(folder)

        self.assertRefusedKeepingAll(result, folder, folder_tree, start_tree,
                                     "No package was created, and the folder was not removed.\n")

    def test_no_room_for_the_archive_or_the_companion_leaves_nothing(self):
        disk = self.path("disk")
        os.makedirs(disk)
        mounted = run(["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", disk], self.root)
        if mounted.returncode != 0:
            self.skipTest(f"cannot mount a tmpfs here: {mounted.stderr.strip().splitlines()[0]}")
        self.addCleanup(run, ["umount", disk], self.root)
        self.start = os.path.join(disk, "start")
        os.makedirs(self.start)
        folder = self.path("apps", "Tool")
        filler = os.path.join(disk, "filler")
        cases = {
            "the archive does not fit": (3 * MiB, ""),
            # The disk fills up once the archive is made.
            "the companion file does not fit": (0, f'cat /dev/zero > "{filler}" 2>/dev/null'),
        }
        for name, (big, after) in cases.items():
            with self.subTest(name):
                if os.path.exists(filler):
                    os.remove(filler)
                shutil.rmtree(folder, ignore_errors=True)
                self.make_app(folder)
                write_file(f"{folder}/big.bin", os.urandom(big))
                self.use_packer_script(after=after + "\ntrue")
                folder_tree = tree(folder)
                start_tree = tree(self.start)
                result = self.ovpack(folder)
                self.assertRefusedKeepingAll(result, folder, folder_tree, start_tree,
                                             "was not removed.\n")

    def test_folder_holding_a_running_launch_is_refused(self):
        outer = self.path("apps", "Suite")
        store = self.path("store")
        os.makedirs(store)
        archive = make_package(store, os.path.join(outer, "inner", "App"))
        write_file(f"{outer}/suite.sh", "#!/bin/sh\n", 0o755)
        hold = self.path("hold")
        write_file(hold, "")
        launch = subprocess.Popen([program("ovlaunch"), archive], cwd=BIN_DIR,
                                  env={**os.environ, "RUN": "held", "HOLD": hold},
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.addCleanup(launch.wait)
        self.addCleanup(lambda: os.path.exists(hold) and os.remove(hold))
        wait_until(lambda: tree(outer).get("inner/App/log.txt", "").endswith("held\\n'"),
                   "the application to run")
        outer_tree = tree(outer)

        result = self.ovpack(outer, "suite.sh")

        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(f'it holds the folder "{outer}/inner/App" of the package "{archive}"',
                      result.stderr)
        self.assertTree(tree(outer), outer_tree, "the folder with the running application")
        self.assertEqual(os.listdir(self.start), ["zip.exe"])
        os.remove(hold)
        _, errors = launch.communicate()
        self.assertEqual(launch.returncode, 0, errors)

    def test_folder_named_through_a_dot_is_refused_saying_so(self):
        store = self.path("store")
        os.makedirs(store)
        folder = self.path("apps", "Tool")
        archive = make_package(store, folder)
        with open(archive + "2", "w", newline="") as companion:
            companion.write(f"{folder}/.\r\n{folder}/run.sh\r\n")

        result = run([program("ovlaunch"), archive], cwd=BIN_DIR)

        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(f'"{folder}/.", which cannot be used:\nits path goes through "." or ".."',
                      result.stderr)
        self.assertFalse(os.path.exists(folder))


if __name__ == "__main__":
    unittest.main()
