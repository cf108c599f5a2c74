#!/usr/bin/env python3
"""Archives that zip.exe updated where they lie, as other readers see them, and the archives it
must not change in place."""

import os
import shutil
import struct
import unittest
import zipfile

from faultkit import (OTHER_USER, FaultTest, as_other, infozip_tree, make_sample_tree,
                      other_user, pack, program, read_bytes, run, tree, write_file)


class PackedSample(FaultTest):
    """The sample tree in app/, packed into pkg.ov."""

    def setUp(self):
        super().setUp()
        self.app = self.path("app")
        make_sample_tree(self.app)
        self.archive = self.path("pkg.ov")
        pack(self.app, self.archive)


class InPlaceUpdate(PackedSample):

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
        user = other_user()
        if user is None:
            self.skipTest(f"cannot make the user {OTHER_USER}")
        # root may write any file: the user who packs is another one, who owns everything here.
        for path in [self.root, self.archive, *(os.path.join(folder, name)
                                                for folder, dirs, files in os.walk(self.app)
                                                for name in [".", *dirs, *files])]:
            os.lchown(path, *user)
        result = run(as_other([program("zip.exe"), "-1r", self.archive, "*.*"]), self.app)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.stat(self.archive).st_mode & 0o777, 0o444)
        self.assertTree(infozip_tree(self.archive), tree(self.app), "the archive")


def journal_start(length, end_offset, committed=False):
    """A journal as zip.exe writes it before an update in place: the archive's length and where
    its end record lay, then (once the new tail is on disk) the commit record."""
    def sealed(record):
        hash_ = 0xcbf29ce484222325  # FNV-1a over the record, as the journal's reader checks it
        for byte in record:
            hash_ = ((hash_ ^ byte) * 0x100000001b3) & 0xffffffffffffffff
        return record + struct.pack("<Q", hash_)
    journal = sealed(struct.pack("<IQQQ", 0x424a564f, length, end_offset, 0))
    return journal + sealed(struct.pack("<I", 0x434a564f)) if committed else journal


class JournalsNotOurs(PackedSample):
    """A journal beside an archive that no update of this archive by this user wrote is never
    acted on: it would cut the archive short or overwrite its bytes."""

    def setUp(self):
        super().setUp()
        first = read_bytes(self.archive)
        self.first_length = len(first)
        write_file(f"{self.app}/data/settings.ini", "volume=7\n", 0o600)
        pack(self.app, self.archive)  # in place: the first end record now lies dead inside
        self.updated = read_bytes(self.archive)
        self.assertEqual(self.updated[:self.first_length - 22], first[:-22], "not updated in place")
        self.journal = self.archive + ".ovjournal"

    def assert_archive_untouched(self):
        self.assertEqual(read_bytes(self.archive), self.updated, "the archive changed")
        self.assertTree(infozip_tree(self.archive), tree(self.app), "the archive")

    def test_a_journal_planted_by_another_user_is_left_alone(self):
        user = other_user()
        if user is None:
            self.skipTest(f"cannot make the user {OTHER_USER}")
        # In a folder that others may add files to, the other user leaves a journal that fits the
        # archive: undone, it would cut the archive back to before its last update.
        os.chmod(self.root, 0o1777)
        with open(self.journal, "wb") as planted:
            planted.write(journal_start(self.first_length, self.first_length - 22))
        os.chown(self.journal, *user)

        out = self.path("out")
        os.makedirs(out)
        result = run([program("unzip.exe"), self.archive], out)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assert_archive_untouched()
        self.assertTree(tree(out), tree(self.app), "the extracted folder")

        write_file(f"{self.app}/docs/new.txt", "new\n")
        result = run([program("zip.exe"), "-1r", self.archive, "*.*"], self.app)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTree(infozip_tree(self.archive), tree(self.app), "the archive after an update")
        self.assertTrue(os.path.exists(self.journal), "the other user's file was removed")

    def test_a_journal_that_does_not_fit_the_archive_is_refused(self):
        size = len(self.updated)
        cases = [
            ("longer than the archive", journal_start(size + 4096, size - 22)),
            ("its end record lies in an entry's data, committed",
             journal_start(size, self.first_length // 2, committed=True)),
        ]
        for what, journal in cases:
            with self.subTest(what):
                with open(self.journal, "wb") as stale:
                    stale.write(journal)
                result = run([program("unzip.exe"), "-t", self.archive], self.root)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(self.journal + ": this record of an interrupted update does not "
                              "fit the archive", result.stderr)
                self.assert_archive_untouched()


if __name__ == "__main__":
    unittest.main()
