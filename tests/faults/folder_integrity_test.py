#!/usr/bin/env python3
"""The folder a launch removes is the one it made, and only when nothing works in it any more.

Each case builds the situation that once lost the user's work: an application that leaves a
helper running, a folder swapped for a link by another user while the application runs, a lock
record and folder planted by another user, a process outside the launch that still works in the
folder, a mount point inside the folder, and the crash states an earlier launch leaves.
"""

import os
import shutil
import signal
import subprocess
import time
import unittest

from faultkit import (BIN_DIR, OTHER_USER, FaultTest, as_other, fresh_dir, logged_runs,
                      make_package, other_user, program, run, tree, wait_until, write_file)


def run_as_other(command, cwd="/"):
    """Runs command as the other user."""
    return run(as_other(command), cwd)


def running(command_part):
    """True while a process whose command line holds command_part runs."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                if command_part.encode() in cmdline.read():
                    return True
        except OSError:
            pass  # ended meanwhile
    return False


def launch(archive, env=None, timeout=120):
    return run([program("ovlaunch"), archive], cwd=BIN_DIR, env=env, timeout=timeout)


def archive_entries(archive):
    """{name: content} of the archive's files, as Info-ZIP's unzip reads them."""
    listing = run(["zipinfo", "-1", archive], cwd="/")
    entries = {}
    for name in listing.stdout.splitlines():
        if not name.endswith("/"):
            entries[name] = run(["unzip", "-p", archive, name], cwd="/").stdout
    return entries


class FolderIntegrity(FaultTest):
    def package(self, application, parent_mode=0o755, files=None, below=""):
        """A package of an application folder "App" below the folder "shared" (with
        `parent_mode`; or below its subfolder `below`) whose program is the shell script
        `application`; returns the archive."""
        os.chmod(self.root, 0o755)  # so that another user may reach "shared"
        self.shared = fresh_dir(self.path("shared"))
        os.chmod(self.shared, parent_mode)
        self.folder = os.path.join(self.shared, below, "App")
        self.store = fresh_dir(self.path("store"))
        write_file(f"{self.folder}/app.sh", "#!/bin/sh\n" + application, 0o755)
        for name, content in (files or {"settings.ini": "volume=3\n"}).items():
            write_file(f"{self.folder}/{name}", content)
        self.archive = os.path.join(self.store, "app.ov")
        made = run([program("zip.exe"), "-1r", self.archive, "*.*"], cwd=self.folder)
        self.assertEqual(made.returncode, 0, made.stderr)
        with open(self.archive + "2", "w", newline="") as companion:
            companion.write(f"{self.folder}\r\n{self.folder}/app.sh\r\n")
        shutil.rmtree(self.folder)
        return self.archive

    def archive_bytes(self):
        with open(self.archive, "rb") as archive:
            return archive.read()

    # A helper that the application leaves running still writes after the application ends.
    def test_helpers_the_application_leaves_are_waited_for(self):
        self.package("(sleep 1; echo late > late.txt; (sleep 1; echo later > later.txt) &) &\n"
                     "exit 0\n")

        result = launch(self.archive)

        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("Waiting for the programs that the application started: ", result.stderr)
        entries = archive_entries(self.archive)
        self.assertEqual(entries.get("late.txt"), "late\n", "the helper's write")
        self.assertEqual(entries.get("later.txt"), "later\n", "its own helper's write")
        time.sleep(0.5)
        self.assertFalse(os.path.exists(self.folder), "the folder is there again")

    def test_folder_kept_while_a_program_outside_the_launch_works_in_it(self):
        ready, go = self.path("ready"), self.path("go")
        self.package(f"touch {ready}\nwhile [ ! -e {go} ]; do sleep 0.05; done\n"
                     "echo saved > saved.txt\n")
        launcher = subprocess.Popen([program("ovlaunch"), self.archive], cwd=BIN_DIR,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        wait_until(lambda: os.path.exists(ready), "the application to start")
        # Not started by the application: as a service or another terminal would.
        outsider = subprocess.Popen(["sleep", "60"], cwd=self.folder)
        self.addCleanup(outsider.kill)
        open(go, "w").close()
        _, errors = launcher.communicate(timeout=60)

        self.assertEqual(launcher.returncode, 1, errors)
        self.assertIn(f"sleep (process {outsider.pid})", errors)
        self.assertEqual(archive_entries(self.archive).get("saved.txt"), "saved\n")
        self.assertTrue(os.path.isdir(self.folder), "the folder in use was removed")

        outsider.kill()
        outsider.wait()
        os.remove(ready)
        again = launch(self.archive)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertFalse(os.path.exists(self.folder))

    # Another user who may write to a folder above the application folder swaps that folder
    # for a link to another folder of the user while the application runs.
    def test_folder_above_swapped_for_a_link_while_the_application_runs(self):
        if other_user() is None:
            self.skipTest("no second user can be made here (not root)")
        ready, go = self.path("ready"), self.path("go")
        self.package(f"touch {ready}\nwhile [ ! -e {go} ]; do sleep 0.05; done\n"
                     "echo changed > settings.ini\n", parent_mode=0o777, below="team")
        team = os.path.dirname(self.folder)
        precious = self.path("precious")
        write_file(f"{precious}/App/thesis.txt", "years of work\n")
        precious_before = tree(precious)
        archive_before = self.archive_bytes()
        launcher = subprocess.Popen([program("ovlaunch"), self.archive], cwd=BIN_DIR,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        wait_until(lambda: os.path.exists(ready), "the application to start")
        swapped = run_as_other(["sh", "-c", f'mv "{team}" "{team}.moved" && ln -s "{precious}" "{team}"'])
        self.assertEqual(swapped.returncode, 0, swapped.stderr)
        open(go, "w").close()
        _, errors = launcher.communicate(timeout=60)

        self.assertEqual(launcher.returncode, 1, errors)
        self.assertIn("no longer names the folder", errors)
        self.assertTree(tree(precious), precious_before, "the other folder of the user")
        self.assertEqual(self.archive_bytes(), archive_before, "the archive changed")
        self.assertEqual(tree(f"{team}.moved").get("App/settings.ini"), "644 file 'changed\\n'",
                         "the application's work in the moved folder")

    # Another user plants a folder and a lock record that says this package's launch left it.
    def test_planted_lock_record_and_folder_are_refused(self):
        if other_user() is None:
            self.skipTest("no second user can be made here (not root)")
        self.package("echo ran > ran.txt\n", parent_mode=0o777)
        marker = self.path("planted-program-ran")
        archive_before = self.archive_bytes()
        planted = run_as_other(["sh", "-c",
                            f'mkdir "{self.folder}" && '
                            f'printf "#!/bin/sh\\ntouch {marker}\\n" > "{self.folder}/app.sh" && '
                            f'chmod 755 "{self.folder}/app.sh" && '
                            f'printf "%s\\nunpacked\\n" "{self.archive}" > '
                            f'"{self.shared}/.App.ovlock"'])
        self.assertEqual(planted.returncode, 0, planted.stderr)

        result = launch(self.archive)

        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(f"belongs to {OTHER_USER}", result.stderr)
        self.assertFalse(os.path.exists(marker), "the other user's program ran")
        self.assertEqual(self.archive_bytes(), archive_before, "the archive changed")

    def test_planted_folder_with_the_users_record_is_refused(self):
        if other_user() is None:
            self.skipTest("no second user can be made here (not root)")
        self.package("echo ran > ran.txt\n", parent_mode=0o777)
        marker = self.path("planted-program-ran")
        planted = run_as_other(["sh", "-c",
                            f'mkdir "{self.folder}" && '
                            f'printf "#!/bin/sh\\ntouch {marker}\\n" > "{self.folder}/app.sh" && '
                            f'chmod 755 "{self.folder}/app.sh"'])
        self.assertEqual(planted.returncode, 0, planted.stderr)
        with open(os.path.join(self.shared, ".App.ovlock"), "w") as record:
            record.write(f"{self.archive}\nunpacked\n")

        result = launch(self.archive)

        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(f"the folder belongs to {OTHER_USER}", result.stderr)
        self.assertFalse(os.path.exists(marker), "the other user's program ran")

    # After a launch that could not pack the folder, the next one packs it as the application
    # left it: what it deleted stays deleted, a file whose time it set back keeps its content.
    def test_next_launch_packs_the_folder_as_the_application_left_it(self):
        ready, go, once = self.path("ready"), self.path("go"), self.path("once")
        self.package(f"touch {ready}\nwhile [ ! -e {go} ]; do sleep 0.05; done\n"
                     f"if [ ! -e {once} ]; then touch {once}; rm old.txt\n"
                     "  echo mine > settings.ini; touch -d 2001-01-01 settings.ini; fi\n",
                     files={"settings.ini": "volume=3\n", "old.txt": "old\n"})
        launcher = subprocess.Popen([program("ovlaunch"), self.archive], cwd=BIN_DIR,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: os.path.exists(ready), "the application to start")
        launcher.send_signal(signal.SIGKILL)
        launcher.wait()
        open(go, "w").close()
        wait_until(lambda: os.path.exists(once), "the application to change its folder")
        wait_until(lambda: not running(f"{self.folder}/app.sh"), "the application to end")

        result = launch(self.archive)

        self.assertEqual(result.returncode, 0, result.stderr)
        entries = archive_entries(self.archive)
        self.assertNotIn("old.txt", entries, "a file the application deleted came back")
        self.assertEqual(entries.get("settings.ini"), "mine\n", "the application's edit")
        self.assertFalse(os.path.exists(self.folder))

    # A removal cut short is finished by the next launch, which then runs as usual. Run as a
    # user who is not root, for whom a folder that the application made read-only stops the
    # removal of what it holds.
    def test_removal_cut_short_is_finished_by_the_next_launch(self):
        if other_user() is None:
            self.skipTest("no second user can be made here (not root)")
        self.package("mkdir -p locked/inner && echo x > locked/inner/file && "
                     "chmod 555 locked/inner locked\n")
        uid, gid = other_user()
        for folder in (self.shared, self.store):
            run(["chown", "-R", f"{uid}:{gid}", folder], "/")

        first = run_as_other([program("ovlaunch"), self.archive], cwd=BIN_DIR)
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertFalse(os.path.exists(self.folder), "a read-only folder kept the folder")
        # The crash state of a removal cut short: the record says so, half the folder is there.
        made = run_as_other(["sh", "-c", f'mkdir -p "{self.folder}/half" && printf "%s\\nremoving\\n" '
                                     f'"{self.archive}" > "{self.shared}/.App.ovlock"'])
        self.assertEqual(made.returncode, 0, made.stderr)

        result = run_as_other([program("ovlaunch"), self.archive], cwd=BIN_DIR)

        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFalse(os.path.exists(self.folder))
        self.assertFalse(os.path.exists(os.path.join(self.shared, ".App.ovlock")))
        self.assertEqual(archive_entries(self.archive).get("locked/inner/file"), "x\n")

    # The removal never crosses into another file system mounted inside the folder.
    def test_removal_stops_at_a_mount_point(self):
        ready, go = self.path("ready"), self.path("go")
        disk = self.path("disk")
        write_file(f"{disk}/data.bin", "the mounted disk's data\n")
        self.package(f"touch {ready}\nwhile [ ! -e {go} ]; do sleep 0.05; done\n")
        launcher = subprocess.Popen([program("ovlaunch"), self.archive], cwd=BIN_DIR,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        wait_until(lambda: os.path.exists(ready), "the application to start")
        os.makedirs(f"{self.folder}/mnt")
        mounted = run(["mount", "--bind", disk, f"{self.folder}/mnt"], cwd="/")
        if mounted.returncode != 0:
            open(go, "w").close()
            launcher.communicate(timeout=60)
            self.skipTest(f"no bind mount here: {mounted.stderr.strip()}")
        self.addCleanup(run, ["umount", "-l", f"{self.folder}/mnt"], "/")
        open(go, "w").close()
        _, errors = launcher.communicate(timeout=60)

        self.assertEqual(launcher.returncode, 1, errors)
        self.assertEqual(tree(disk), {"data.bin": "644 file \"the mounted disk's data\\n\""},
                         "the mounted file system")
        self.assertTrue(os.path.isdir(self.folder), "the folder holding the mount point")


if __name__ == "__main__":
    unittest.main()
