#!/usr/bin/env python3
"""A full disk: a 2 MiB tmpfs holding the package and the application folder.

Mounting needs root (as CI has); elsewhere the tests are skipped with the reason.
"""

import os
import unittest

from faultkit import (FaultTest, infozip_tree, launch, logged_runs, make_package, pack, program,
                      read_bytes, run, tree, write_file)

MiB = 1 << 20


class FullDisk(FaultTest):
    def setUp(self):
        super().setUp()
        self.disk = self.path("disk")
        os.makedirs(self.disk)
        mounted = run(["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", self.disk], self.root)
        if mounted.returncode != 0:
            self.skipTest(f"cannot mount a tmpfs here: {mounted.stderr.strip().splitlines()[0]}")
        self.addCleanup(run, ["umount", self.disk], self.root)
        self.store = os.path.join(self.disk, "store")
        os.makedirs(self.store)
        self.archive = os.path.join(self.store, "pkg.ov")

    def assertNothingBesideThePackage(self, *names):
        self.assertEqual(sorted(os.listdir(self.store)), ["pkg.ov", *names],
                         "files beside the archive")

    def test_repack_that_does_not_fit_keeps_the_old_archive(self):
        app = os.path.join(self.disk, "app")
        write_file(f"{app}/settings.ini", "volume=3\n")
        pack(app, self.archive)
        old_archive = read_bytes(self.archive)
        write_file(f"{app}/big.bin", os.urandom(MiB + MiB // 4))  # twice that does not fit

        result = run([program("zip.exe"), "-1r", self.archive, "*.*"], app)

        self.assertNotEqual(result.returncode, 0, "zip.exe reported success")
        self.assertEqual(read_bytes(self.archive), old_archive, "the archive changed")
        self.assertNothingBesideThePackage()

    def test_extraction_that_does_not_fit_leaves_nothing(self):
        source = self.path("source")
        write_file(f"{source}/big.bin", os.urandom(MiB + MiB // 4))
        write_file(f"{source}/notes/a.txt", "a\n")
        pack(source, self.archive)
        folder = os.path.join(self.disk, "folder")
        os.makedirs(folder)

        result = run([program("unzip.exe"), self.archive], folder)

        self.assertNotEqual(result.returncode, 0, "unzip.exe reported success")
        self.assertTree(tree(folder), {}, "the folder after the failed extraction")

    def test_launch_whose_application_fills_the_disk(self):
        folder = os.path.join(self.disk, "apps", "My App")
        make_package(self.store, folder)
        old_archive = read_bytes(self.archive)
        # Space that the user frees later; the application then fills what is left, so the
        # repack has no room.
        filler = os.path.join(self.disk, "filler")
        write_file(filler, bytes(MiB + MiB // 4))

        failed = launch(self.archive, "full", env={"FILL": str(2 * MiB)})

        self.assertEqual(failed.returncode, 1, failed.stderr)
        self.assertIn("Orvane Launcher: ", failed.stderr)
        self.assertEqual(read_bytes(self.archive), old_archive, "the archive changed")
        self.assertNothingBesideThePackage("pkg.ov2")
        kept = tree(folder)
        self.assertEqual(kept.get("log.txt"), "644 file 'packed\\nfull\\nfull end\\n'",
                         "the application's log in the kept folder")
        self.assertIn("data.bin", kept, "the application's data is not in the kept folder")

        os.remove(filler)
        result = launch(self.archive, "next")

        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFalse(os.path.exists(folder), "the folder is still there")
        self.assertEqual(logged_runs(self.archive),
                         ["packed", "full", "full end", "next", "next end"])
        self.assertEqual(infozip_tree(self.archive).get("data.bin"), kept["data.bin"],
                         "the application's data in the archive")
        self.assertNothingBesideThePackage("pkg.ov2")


if __name__ == "__main__":
    unittest.main()
