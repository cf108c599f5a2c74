#!/usr/bin/env python3
"""What the packer and the extractor meet at the edges of the system: mount points inside the
folder, a power loss right after an extraction, names too long to pack again, and times that an
archive's usual fields cannot hold.

Mounting needs root (as CI has); elsewhere those tests are skipped with the reason.
"""

import calendar
import os
import re
import tempfile
import unittest
import zipfile

from faultkit import (FaultTest, make_sample_tree, pack, program, read_bytes, run, tree,
                      write_file)


def utc(year, month, day):
    return calendar.timegm((year, month, day, 0, 0, 0))


class MountedFolder(FaultTest):
    """A test that mounts file systems below its root and unmounts them at its end."""

    def mount(self, *arguments):
        target = arguments[-1]
        result = run(["mount", *arguments], self.root)
        if result.returncode != 0:
            self.skipTest(f"cannot mount here: {result.stderr.strip().splitlines()[0]}")
        self.addCleanup(run, ["umount", "-l", target], self.root)


class MountPoints(MountedFolder):
    def test_folder_holding_a_mount_point_is_not_packed(self):
        other = self.path("other")
        write_file(f"{other}/data/d.txt", "another file system's file\n")
        write_file(f"{other}/o.txt", "another file\n")
        cases = [
            # (what, path in the folder, mount arguments with the source first)
            ("a folder of the same file system bound onto a folder", "data/mnt",
             ["--bind", f"{other}/data"]),
            ("a file bound onto a file", "notes.txt", ["--bind", f"{other}/o.txt"]),
            ("another file system", "cache", ["-t", "tmpfs", "tmpfs"]),
        ]
        for what, inside, arguments in cases:
            with self.subTest(what):
                app = self.path(what.replace(" ", "-"))
                write_file(f"{app}/a.txt", "the application's\n")
                write_file(f"{app}/notes.txt", "notes\n")
                os.makedirs(f"{app}/data/mnt")
                os.makedirs(f"{app}/cache")
                archive = self.path(f"{what.replace(' ', '-')}.zip")
                pack(app, archive)
                old_archive = read_bytes(archive)
                mount_point = f"{app}/{inside}"
                self.mount(*arguments, mount_point)

                for target, expected in [(archive, old_archive), (archive + ".new.zip", None)]:
                    result = run([program("zip.exe"), "-1r", target, "*.*"], app)

                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(mount_point + ": is a mount point", result.stderr)
                    self.assertIn("unmount it or move it out of the folder", result.stderr)
                    if expected is None:
                        self.assertFalse(os.path.exists(target), "an archive was made")
                    else:
                        self.assertEqual(read_bytes(target), expected, "the archive changed")
                beside = [name for name in os.listdir(self.root)
                          if name.startswith(os.path.basename(archive))]
                self.assertEqual(beside, [os.path.basename(archive)], "files beside the archive")


# The calls after which extracted data is on disk, and those that write it.
FLUSH_CALLS = {"fsync", "fdatasync", "syncfs", "sync"}
WRITE_CALLS = {"write", "writev", "pwrite64", "pwritev", "pwritev2"}


class DurableExtraction(FaultTest):
    def setUp(self):
        super().setUp()
        self.source = self.path("source")
        make_sample_tree(self.source, big=64 * 1024)
        self.archive = self.path("pkg.zip")
        pack(self.source, self.archive)
        self.folder = self.path("folder")
        os.makedirs(self.folder)

    def unzip(self):
        return run([program("unzip.exe"), self.archive], self.folder)

    def test_file_left_empty_by_a_power_loss_gets_its_content_back(self):
        self.assertEqual(self.unzip().returncode, 0)
        # What a power loss right after the extraction leaves: names, times and sizes of 0.
        for name in ["data/settings.ini", "data/big1.bin"]:
            path = f"{self.folder}/{name}"
            times = os.stat(path)
            os.truncate(path, 0)
            os.utime(path, ns=(times.st_atime_ns, times.st_mtime_ns))
        # An edit that empties a file, made later than the extraction, stays the user's work.
        emptied = f"{self.folder}/notes/note01.txt"
        os.truncate(emptied, 0)
        os.utime(emptied, (os.stat(emptied).st_mtime + 60,) * 2)

        result = self.unzip()

        self.assertEqual(result.returncode, 0, result.stderr)
        expected = tree(self.source)
        expected["notes/note01.txt"] = "644 file ''"
        self.assertTree(tree(self.folder), expected, "the folder after the second extraction")
        self.assertIn('kept "notes/note01.txt"', result.stderr)
        self.assertNotIn("settings.ini", result.stderr)

    def test_extracted_data_is_flushed_before_success(self):
        log = self.path("trace")
        traced = run(["strace", "-f", "-qq", "-y", "-o", log, "-e",
                      "trace=" + ",".join(sorted(WRITE_CALLS | FLUSH_CALLS)),
                      program("unzip.exe"), self.archive], self.folder)
        self.assertEqual(traced.returncode, 0, traced.stderr)
        self.assertTree(tree(self.folder), tree(self.source), "the extracted folder")

        folder = os.path.realpath(self.folder)
        call = re.compile(r"^(\d+) +(\w+)\((\d+)<([^>]*)>")
        resumed = re.compile(r"^(\d+) +<\.\.\. (\w+) resumed>")
        last_write_done = None  # line number at which the last write of extracted data returned
        unfinished = {}  # thread: the write of extracted data it has begun
        flushes = []  # (line number, call, path)
        with open(log) as lines:
            for number, line in enumerate(lines):
                if match := call.match(line):
                    thread, name, _, path = match.groups()
                    inside = path == folder or path.startswith(folder + "/")
                    if name in WRITE_CALLS and inside:
                        if "<unfinished ...>" in line:
                            unfinished[thread] = name
                        else:
                            last_write_done = number
                    elif name in FLUSH_CALLS and inside:
                        flushes.append((number, name, path))
                elif (match := resumed.match(line)) and unfinished.get(match[1]) == match[2]:
                    del unfinished[match[1]]
                    last_write_done = number
        self.assertIsNotNone(last_write_done, "no write of extracted data was traced")
        later = [flush for flush in flushes if flush[0] > last_write_done]
        self.assertTrue(later, f"no flush after the last write of extracted data; flushes: "
                               f"{flushes}")


class NameLimits(FaultTest):
    """The extractor refuses what the packer could not store again, and the other way round."""

    def test_entry_that_could_not_be_packed_again_is_refused_up_front(self):
        cases = [
            ("a path of 5,000 bytes", "/".join(["d" * 200] * 25) + "/f.txt"),
            ("a name component of 300 bytes", "data/" + "n" * 300),
        ]
        for what, name in cases:
            with self.subTest(what):
                archive = self.path("long.zip")
                with zipfile.ZipFile(archive, "w") as out:
                    out.writestr("a.txt", "first\n")
                    out.writestr(name, "too long to pack again\n")
                folder = tempfile.mkdtemp(dir=self.root)

                result = run([program("unzip.exe"), archive], folder)

                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(f'entry "{name}"', result.stderr)
                self.assertIn("nothing was extracted", result.stderr)
                self.assertEqual(tree(folder), {}, "something was extracted")

    def test_longest_path_that_both_take_makes_the_round_trip_and_a_longer_is_not_packed(self):
        longest = ("c" * 254 + "/") * 12 + "f" * 12
        self.assertEqual(len(longest), 3072)
        app = self.path("app")
        write_file(f"{app}/{longest}", "deep\n")
        archive = self.path("pkg.zip")
        pack(app, archive)
        folder = self.path("folder")
        os.makedirs(folder)
        result = run([program("unzip.exe"), archive], folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTree(tree(folder), tree(app), "the extracted folder")

        os.rename(f"{app}/{longest}", f"{app}/{longest}x")
        result = run([program("zip.exe"), "-1r", archive, "*.*"], app)

        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("x: this name cannot be stored safely", result.stderr)
        self.assertIn("longer than 3072 bytes", result.stderr)


class TimeLimits(MountedFolder):
    """Modification times outside what the extended timestamp holds (1901 to 2038), on a tmpfs,
    which holds every time."""

    def setUp(self):
        super().setUp()
        self.disk = self.path("disk")
        os.makedirs(self.disk)
        self.mount("-t", "tmpfs", "tmpfs", self.disk)

    def test_time_outside_the_extended_timestamp_comes_back_exactly(self):
        app = f"{self.disk}/app"
        times = {
            "after-2106.txt": utc(2200, 5, 6) + 7 * 3600 + 8 * 60 + 9,
            "odd-second-2050.txt": utc(2050, 5, 6) + 7,
            "before-1901.txt": utc(1850, 1, 1) + 1,
            "folder-2300/": utc(2300, 1, 1),
        }
        for name, mtime in times.items():
            if name.endswith("/"):
                os.makedirs(f"{app}/{name}")
            else:
                write_file(f"{app}/{name}", name)
            os.utime(f"{app}/{name}", (mtime, mtime))
        archive = f"{self.disk}/pkg.zip"
        pack(app, archive)
        folder = f"{self.disk}/folder"
        os.makedirs(folder)

        result = run([program("unzip.exe"), archive], folder)

        self.assertEqual(result.returncode, 0, result.stderr)
        got = {name: os.stat(f"{folder}/{name}").st_mtime for name in times}
        self.assertEqual(got, times)
        # Unchanged, such files leave the archive as it is.
        before = os.stat(archive)
        result = run([program("zip.exe"), "-1r", archive, "*.*"], app)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.stat(archive).st_mtime_ns, before.st_mtime_ns, "the archive changed")

    def test_time_no_archive_holds_is_stored_as_the_nearest_with_a_warning(self):
        app = f"{self.disk}/app"
        write_file(f"{app}/ancient.txt", "old\n", mtime=utc(1500, 1, 1))
        archive = f"{self.disk}/pkg.zip"

        result = run([program("zip.exe"), "-1r", archive, "*.*"], app)

        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(f"warning: {app}/ancient.txt: its modification time lies outside the "
                      "years 1601 to 30828", result.stderr)
        folder = f"{self.disk}/folder"
        os.makedirs(folder)
        self.assertEqual(run([program("unzip.exe"), archive], folder).returncode, 0)
        self.assertEqual(os.stat(f"{folder}/ancient.txt").st_mtime, utc(1601, 1, 1))


if __name__ == "__main__":
    unittest.main()
