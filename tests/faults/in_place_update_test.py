#!/usr/bin/env python3
"""Archives that zip.exe updated where they lie, as other readers see them, and the archives it
must not change in place."""

import os
import pwd
import shutil
import subprocess
import unittest
import zipfile

from faultkit import FaultTest, infozip_tree, make_sample_tree, pack, program, run, tree, write_file


class InPlaceUpdate(FaultTest):
    def setUp(self):
        super().setUp()
        self.app = self.path("app")
        make_sample_tree(self.app)
        self.archive = self.path("pkg.ov")
        pack(self.app, self.archive)

    def read_by_every_reader(self):
        """The tree each reader finds in the archive: ours, Info-ZIP's, bsdtar, Python's."""
        found = {"Info-ZIP": infozip_tree(self.archive)}
        for name, command in [("unzip.exe", [program("unzip.exe"), self.archive]),
                              ("bsdtar", ["bsdtar", "-xpf", self.archive])]:
            out = self.path("out-" + name)
            os.makedirs(out)
            result = run(command, out)
            self.assertEqual(result.returncode, 0, f"{name}: {result.stderr}")
            found[name] = tree(out)
        with zipfile.ZipFile(self.archive) as archive:
            self.assertIsNone(archive.testzip())
            found["Python"] = {name.rstrip("/") for name in archive.namelist()}
        return found

    def test_every_reader_finds_the_new_entries_after_updates_and_compaction(self):
        cases = [
            ("an edit, a new file, a removal", lambda: (
                write_file(f"{self.app}/data/settings.ini", "volume=7\n", 0o600),
                write_file(f"{self.app}/docs/new.txt", "new\n"),
                os.remove(f"{self.app}/notes/note07.txt"))),
            # The old end record then lies within the last 64 KiB, where readers look for one.
            ("removals only", lambda: os.remove(f"{self.app}/notes/note08.txt")),
            ("a mode changed", lambda: os.chmod(f"{self.app}/bin/app", 0o700)),
            ("most of the data replaced, which compacts", lambda: write_file(
                f"{self.app}/data/big2.bin", os.urandom(3 << 20))),
        ]
        for what, change in cases:
            with self.subTest(what):
                before = os.path.getsize(self.archive)
                with open(self.archive, "rb") as data:
                    old_bytes = data.read()
                change()
                pack(self.app, self.archive)
                found = self.read_by_every_reader()
                expected = tree(self.app)
                for reader in ["Info-ZIP", "unzip.exe", "bsdtar"]:
                    self.assertTree(found[reader], expected, reader)
                self.assertEqual(found["Python"], set(expected), "Python's zipfile")
                for name in os.listdir(self.root):
                    if name.startswith("out-"):
                        shutil.rmtree(self.path(name))
                if not what.endswith("compacts"):
                    with open(self.archive, "rb") as data:
                        self.assertEqual(data.read(before // 2), old_bytes[:before // 2],
                                         "the entries that stay were written again")

    def test_an_archive_with_another_name_is_rewritten_and_the_other_name_keeps_the_old(self):
        snapshot = self.path("snapshot.ov")
        os.link(self.archive, snapshot)
        old = infozip_tree(snapshot)
        write_file(f"{self.app}/data/settings.ini", "volume=7\n", 0o600)
        pack(self.app, self.archive)
        self.assertTree(infozip_tree(snapshot), old, "the other name")
        self.assertTree(infozip_tree(self.archive), tree(self.app), "the archive")
        self.assertNotEqual(os.stat(snapshot).st_ino, os.stat(self.archive).st_ino)

    def test_rewrite_option_writes_the_archive_afresh(self):
        write_file(f"{self.app}/data/settings.ini", "volume=7\n", 0o600)
        inode = os.stat(self.archive).st_ino
        result = run([program("zip.exe"), "--rewrite", "-1r", self.archive, "*.*"], self.app)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotEqual(os.stat(self.archive).st_ino, inode)
        self.assertTree(infozip_tree(self.archive), tree(self.app), "the archive")

    def test_a_read_only_archive_is_rewritten_keeping_its_mode(self):
        os.chmod(self.archive, 0o444)
        write_file(f"{self.app}/data/settings.ini", "volume=7\n", 0o600)
        other = "orvane-other"
        if subprocess.run(["id", other], capture_output=True).returncode != 0 and \
                subprocess.run(["useradd", "-M", other], capture_output=True).returncode != 0:
            self.skipTest("cannot create another user")
        # root may write any file: the user who packs is another one, who owns everything here.
        user = pwd.getpwnam(other)
        for path in [self.root, self.archive, *(os.path.join(folder, name)
                                                for folder, dirs, files in os.walk(self.app)
                                                for name in [".", *dirs, *files])]:
            os.lchown(path, user.pw_uid, user.pw_gid)
        result = run(["runuser", "-u", other, "--", program("zip.exe"), "-1r", self.archive,
                      "*.*"], self.app)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.stat(self.archive).st_mode & 0o777, 0o444)
        self.assertTree(infozip_tree(self.archive), tree(self.app), "the archive")


if __name__ == "__main__":
    unittest.main()
