#!/usr/bin/env python3
"""zip.exe and unzip.exe killed at every kind of call that changes a file.

One normal run under strace lists the calls; the tool is then killed (SIGKILL, as by a crash or
a power cut of the process) at sampled occurrences of each, and run again normally. The user's
data must survive every kill, and the next run must finish the job and leave nothing behind.
"""

import os
import shutil
import time
import unittest

from faultkit import (FaultTest, change_sample_tree, crash_points, fresh_dir, infozip_tree,
                      kill_at, make_sample_tree, pack, program, run, tree, was_killed, write_file)


class CrashPointTest(FaultTest):
    def for_each_crash_point(self, command, cwd, start, check):
        """Calls start() for a fresh state, then for each crash point: start(), the killed run,
        and check() with the crash point as a subtest."""
        start()
        tool = os.path.basename(command[0])
        for syscall, occurrence in crash_points(command, cwd):
            with self.subTest(syscall=syscall, occurrence=occurrence):
                start()
                killed = kill_at(syscall, occurrence, command, cwd)
                self.assertTrue(was_killed(killed), f"{tool} was not killed there: it exited with "
                                f"{killed.returncode} {killed.stderr}")
                check()

    def run_again(self, command, cwd):
        result = run(command, cwd)
        self.assertEqual(result.returncode, 0, f"the next run after the kill failed: "
                         f"{result.stderr}")


class PackerCrashPoints(CrashPointTest):
    def setUp(self):
        super().setUp()
        self.app = self.path("app")
        make_sample_tree(self.app)
        self.store = self.path("store")
        self.archive = os.path.join(self.store, "pkg.ov")
        self.command = [program("zip.exe"), "-1r", self.archive, "*.*"]

    def test_fresh_pack(self):
        self.check_crash_points(old_archive=None)

    def test_update_of_an_existing_archive(self):
        old_archive = self.path("old.ov")
        pack(self.app, old_archive)
        change_sample_tree(self.app)
        self.check_crash_points(old_archive)

    def check_crash_points(self, old_archive):
        new = tree(self.app)
        old = infozip_tree(old_archive) if old_archive else None

        def start():
            fresh_dir(self.store)
            if old_archive:
                shutil.copy2(old_archive, self.archive)

        def check():
            if os.path.exists(self.archive):
                # An update cut short is finished or undone by the next program that opens it.
                self.run_again([program("unzip.exe"), "-l", self.archive], self.store)
            if not os.path.exists(self.archive):
                self.assertIsNone(old, "the killed run took the old archive away")
            elif (after := infozip_tree(self.archive)) != old:
                self.assertTree(after, new, "the archive holds neither the old nor the new tree")
            self.run_again(self.command, self.app)
            self.assertEqual(sorted(os.listdir(self.store)), ["pkg.ov"],
                             "files beside the archive after the next run")
            self.assertTree(infozip_tree(self.archive), new, "the archive after the next run")

        self.for_each_crash_point(self.command, self.app, start, check)


class InPlaceUpdateCrashPoints(CrashPointTest):
    """An update that appends to the archive where it lies, killed at every kind of call of its
    own and of the undo that the next reader makes. After each kill and the next run of our
    unzip.exe (which finishes or undoes the update), our unzip.exe and Info-ZIP's unzip must
    both find exactly the old entries or exactly the new ones."""

    def setUp(self):
        super().setUp()
        self.app = self.path("app")
        make_sample_tree(self.app)
        self.store = self.path("store")
        self.archive = os.path.join(self.store, "pkg.ov")
        self.old_archive = self.path("old.ov")
        pack(self.app, self.old_archive)
        self.old = infozip_tree(self.old_archive)
        # Small edits and one new file large enough that the tail is written in several pieces.
        write_file(f"{self.app}/data/settings.ini", "volume=7\n", 0o600)
        write_file(f"{self.app}/data/new.bin", os.urandom(3 << 20))
        os.remove(f"{self.app}/notes/note07.txt")
        self.new = tree(self.app)
        self.pack_command = [program("zip.exe"), "-1r", self.archive, "*.*"]

    def restore_old_archive(self):
        fresh_dir(self.store)
        shutil.copy2(self.old_archive, self.archive)

    def assert_old_or_new(self):
        out = fresh_dir(self.path("out"))
        self.run_again([program("unzip.exe"), self.archive], out)
        self.assertEqual(sorted(os.listdir(self.store)), ["pkg.ov"],
                         "files beside the archive after unzip.exe ran")
        ours = tree(out)
        if ours != self.old:
            self.assertTree(ours, self.new, "unzip.exe finds neither the old nor the new tree")
        self.assertTree(infozip_tree(self.archive), ours, "Info-ZIP's unzip finds another tree")

    def test_update_is_the_old_or_the_new_archive_after_any_kill(self):
        def check():
            self.assert_old_or_new()
            self.run_again(self.pack_command, self.app)
            self.assertTree(infozip_tree(self.archive), self.new, "the archive after the next run")

        self.for_each_crash_point(self.pack_command, self.app, self.restore_old_archive, check)

    def test_undo_of_a_torn_update_survives_kills(self):
        self.restore_old_archive()
        # Killed before its third write: the journal's and the first piece of the tail are done.
        killed = kill_at("pwrite64", 3, self.pack_command, self.app)
        self.assertTrue(was_killed(killed), killed.stderr)
        torn_archive = self.path("torn.ov")
        shutil.copy2(self.archive, torn_archive)
        journal = self.archive + ".ovjournal"
        shutil.copy2(journal, self.path("torn.ovjournal"))
        self.assertGreater(os.path.getsize(self.archive), os.path.getsize(self.old_archive))

        def start():
            self.restore_old_archive()
            shutil.copy2(torn_archive, self.archive)
            shutil.copy2(self.path("torn.ovjournal"), journal)

        def check():
            self.assert_old_or_new()
            with open(self.archive, "rb") as data, open(self.old_archive, "rb") as old:
                self.assertEqual(data.read(), old.read(), "the undo left another archive")

        self.for_each_crash_point([program("unzip.exe"), "-l", self.archive], self.store, start,
                                  check)


class ExtractorCrashPoints(CrashPointTest):
    def setUp(self):
        super().setUp()
        source = self.path("source")
        make_sample_tree(source)
        # An older copy, as an earlier launch left it: every entry a day older than the archive's.
        self.older = self.path("older")
        shutil.copytree(source, self.older, symlinks=True)
        day_ago = time.time() - 86400
        for entry in tree(self.older):
            os.utime(os.path.join(self.older, entry), (day_ago, day_ago), follow_symlinks=False)
        change_sample_tree(source)
        self.archive = self.path("pkg.ov")
        pack(source, self.archive)
        self.folder = self.path("folder")
        self.command = [program("unzip.exe"), self.archive]

    def test_into_an_empty_folder(self):
        self.check_crash_points(lambda: None, infozip_tree(self.archive))

    def test_into_a_folder_with_an_older_copy_and_newer_user_files(self):
        user_file = "data/settings.ini"  # newer than its entry: the user's unsaved work
        write_file(os.path.join(self.older, user_file), "volume=9 (unsaved)\n", 0o600,
                   mtime=time.time() + 3600)
        older = tree(self.older)
        expected = {**older, **infozip_tree(self.archive), user_file: older[user_file]}
        self.check_crash_points(
            lambda: shutil.copytree(self.older, self.folder, symlinks=True, dirs_exist_ok=True),
            expected)

    def check_crash_points(self, fill_folder, expected):
        def start():
            fresh_dir(self.folder)
            fill_folder()

        def check():
            self.run_again(self.command, self.folder)
            after = tree(self.folder)
            self.assertEqual([entry for entry in after if ".unzip.exe-" in entry], [],
                             "temporary files of the killed run are still there")
            self.assertTree(after, expected, "the folder after the next run")

        self.for_each_crash_point(self.command, self.folder, start, check)


if __name__ == "__main__":
    unittest.main()
