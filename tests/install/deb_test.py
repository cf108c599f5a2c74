"""The Debian package as a user gets it: unpacked into a temporary root (ORVANE_DEB_ROOT) by the
fixture, with the caches that dpkg's triggers make, and used from there. The programs run from
start directories that hold no tools, so they must find their own in libexec/orvane; a tool
planted in a folder that anybody may write to must never run.
"""

import os
import shutil
import stat
import subprocess
import tempfile
import unittest

from desktop_testing import PrivateDisplay, poll, run

ROOT = os.environ["ORVANE_DEB_ROOT"]
BIN = os.path.join(ROOT, "usr/bin")
LIBEXEC = os.path.join(ROOT, "usr/libexec/orvane")
SHARE = os.path.join(ROOT, "usr/share")
PROGRAMS = ["usr/bin/Orvane", "usr/bin/ovpack", "usr/bin/ovlaunch", "usr/bin/UnOV", "usr/bin/ovmenu",
            "usr/libexec/orvane/zip.exe", "usr/libexec/orvane/unzip.exe"]
DIALOG_TITLE = "Select the Orvane you wish to uncompress"
FULL_CYCLE = ("Uncompressing application...\nLaunching application...\n"
              "Recompressing application...\nRemoving uncompressed application...\nDone.\n")


def write_file(path, content, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(content)
    os.chmod(path, mode)


def read_file(path):
    with open(path) as data:
        return data.read()


def archived(archive, name):
    """The text of `name` inside `archive`, read with Info-ZIP's unzip."""
    result = run(["unzip", "-p", archive, name])
    if result.returncode != 0:
        raise AssertionError(f"{name} not in {archive}: {result.stderr}")
    return result.stdout


class Workspace(unittest.TestCase):
    """A temporary folder with an application that counts its launches, and a start directory
    that holds no tools."""

    def setUp(self):
        self.temp = tempfile.mkdtemp(prefix="orvane-deb-test-")
        self.addCleanup(shutil.rmtree, self.temp, ignore_errors=True)
        self.start = self.folder("start")
        self.app = os.path.join(self.temp, "apps", "Counter App")
        write_file(os.path.join(self.app, "count"),
                   "#!/bin/sh\nn=$(cat count.txt 2>/dev/null || echo 0)\n"
                   "echo $((n + 1)) > count.txt\n", 0o755)

    def folder(self, name, mode=0o755):
        path = os.path.join(self.temp, name)
        os.makedirs(path, exist_ok=True)
        os.chmod(path, mode)
        return path

    def pack(self, start):
        """Makes the application's package with the installed ovpack in `start`."""
        result = run([os.path.join(BIN, "ovpack"), self.app, os.path.join(self.app, "count")],
                     cwd=start)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFalse(os.path.exists(self.app))
        [archive] = [name for name in os.listdir(start) if name.endswith(".ov")]
        return os.path.join(start, archive)


class Contents(unittest.TestCase):
    def test_the_programs_are_the_only_executables(self):
        executables = []
        for folder, _, files in os.walk(ROOT):
            for name in files:
                path = os.path.join(folder, name)
                if os.stat(path).st_mode & stat.S_IXUSR:
                    executables.append(os.path.relpath(path, ROOT))
        self.assertEqual(sorted(executables), sorted(PROGRAMS))

    def test_the_restorers_notice_names_an_installed_file(self):
        self.assertIn(b"See readme.txt for details", open(os.path.join(BIN, "UnOV"), "rb").read())
        self.assertIn("UnOV", read_file(os.path.join(SHARE, "doc/orvane/readme.txt")))


class Desktop(Workspace):
    """The file type, the menu entries and a double-click, as GLib (the file managers'
    library) sees them with the package installed."""

    def desktop_env(self):
        home = self.folder("home", 0o700)
        return {"PATH": BIN + os.pathsep + os.environ["PATH"], "HOME": home,
                "XDG_DATA_HOME": os.path.join(home, ".local/share"),
                "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                "XDG_DATA_DIRS": SHARE + os.pathsep + "/usr/share", "DISPLAY": "",
                "WAYLAND_DISPLAY": ""}

    def test_entries_are_valid(self):
        entries = sorted(os.listdir(os.path.join(SHARE, "applications")))
        self.assertEqual(entries, ["mimeinfo.cache", "orvane-ovlaunch.desktop",
                                   "orvane-ovmenu.desktop", "orvane-unov.desktop",
                                   "orvane.desktop"])
        for entry in entries[1:]:
            with self.subTest(entry):
                result = run(["desktop-file-validate",
                              os.path.join(SHARE, "applications", entry)])
                self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))

    def test_package_type_wins_over_the_zip_magic(self):
        for name, expected in [("pkg.ov", "application/x-orvane-package"),
                               ("pkg.zip", "application/zip")]:
            with self.subTest(name):
                path = os.path.join(self.temp, name)
                self.assertEqual(run(["zip", "-q", path, "count"], cwd=self.app).returncode, 0)
                result = run(["gio", "info", "-a", "standard::content-type", path],
                             env=self.desktop_env())
                self.assertIn(f"standard::content-type: {expected}\n", result.stdout,
                              result.stderr)

    def test_double_click_on_a_package_runs_its_application(self):
        archive = self.pack(self.start)
        env = self.desktop_env()
        result = run(["gio", "mime", "application/x-orvane-package"], env=env)
        self.assertIn("Default application for “application/x-orvane-package”: "
                      "orvane-ovlaunch.desktop", result.stdout)

        # As a file manager opens it: the default application of its type, from the home folder.
        result = run(["gio", "open", archive], cwd=env["HOME"], env=env)
        self.assertEqual(result.returncode, 0, result.stderr)

        poll(lambda: run(["unzip", "-p", archive, "count.txt"]).stdout == "1\n"
             and not os.path.exists(self.app), what="the launch to run the application and end")


    def test_xdg_open_without_a_known_desktop_runs_the_package(self):
        # Without a desktop that it knows, xdg-open takes the type from mimetype (the shared MIME
        # database, by name first), which the package recommends, else from file, for which a
        # package is any zip archive.
        if shutil.which("mimetype") is None or shutil.which("xdg-open") is None:
            self.skipTest("mimetype (libfile-mimeinfo-perl) and xdg-open (xdg-utils) are needed")
        archive = self.pack(self.start)
        display = PrivateDisplay()
        self.addCleanup(display.close)
        env = {**self.desktop_env(), "DISPLAY": display.name, "NO_AT_BRIDGE": "1",
               "GSETTINGS_BACKEND": "memory"}
        opened = subprocess.Popen(["xdg-open", archive], cwd=env["HOME"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(opened.kill)
        poll(lambda: run(["unzip", "-p", archive, "count.txt"]).stdout == "1\n"
             and not os.path.exists(self.app), what="the launch to run the application and end")

    def test_add_to_menu_makes_an_entry_that_runs_the_package(self):
        archive = self.pack(self.start)
        env = self.desktop_env()
        # Offered for packages beside the launcher, which stays their default.
        result = run(["gio", "mime", "application/x-orvane-package"], env=env)
        self.assertIn("orvane-ovmenu.desktop", result.stdout)
        result = run(["gio", "launch", os.path.join(SHARE, "applications/orvane-ovmenu.desktop"),
                      archive], cwd=env["HOME"], env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        entries = os.path.join(env["XDG_DATA_HOME"], "applications")
        poll(lambda: os.path.isdir(entries) and os.listdir(entries), what="the menu entry")
        [entry] = os.listdir(entries)
        self.assertIn("Name=Counter App\n", read_file(os.path.join(entries, entry)))

        result = run(["gio", "launch", os.path.join(entries, entry)], cwd=env["HOME"], env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        poll(lambda: run(["unzip", "-p", archive, "count.txt"]).stdout == "1\n"
             and not os.path.exists(self.app), what="the entry to run the application")


    def test_restore_is_offered_for_packages_with_the_package_chosen(self):
        archive = self.pack(self.start)
        env = self.desktop_env()
        # Offered beside the launcher, which stays the default.
        result = run(["gio", "mime", "application/x-orvane-package"], env=env)
        self.assertIn("orvane-unov.desktop", result.stdout)
        self.assertIn("Default application for “application/x-orvane-package”: "
                      "orvane-ovlaunch.desktop", result.stdout)

        display = PrivateDisplay()
        self.addCleanup(display.close)
        env.update({"DISPLAY": display.name, "NO_AT_BRIDGE": "1", "GSETTINGS_BACKEND": "memory"})
        # gio waits for what it started when it shares its output.
        launch = subprocess.Popen(["gio", "launch",
                                   os.path.join(SHARE, "applications/orvane-unov.desktop"), archive],
                                  cwd=env["HOME"], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(launch.kill)
        display.act_until_closed("UnOV", "Return")
        # Nothing typed: the package is chosen already.
        display.act_until_closed(DIALOG_TITLE, "Return")
        display.act_until_closed("UnOV", "Return")  # the closing message
        self.assertEqual(read_file(os.path.join(self.app, "count")).splitlines()[0], "#!/bin/sh")


class InstalledPrograms(Workspace):
    def test_create_launch_and_restore_find_their_tools_in_libexec(self):
        archive = self.pack(self.start)

        launch = run([os.path.join(BIN, "ovlaunch"), archive], cwd=self.start)
        self.assertEqual((launch.returncode, launch.stderr), (0, FULL_CYCLE))
        self.assertFalse(os.path.exists(self.app))
        self.assertEqual(archived(archive, "count.txt"), "1\n")

        restore = restore_on_a_private_display(self, self.start, archive)
        self.assertEqual(restore.returncode, 0, restore.stderr)
        self.assertEqual(read_file(os.path.join(self.app, "count.txt")), "1\n")
        self.assertEqual(sorted(os.listdir(self.start)),
                         sorted([os.path.basename(archive), os.path.basename(archive) + "2"]))

    def test_tools_planted_where_anybody_may_write_never_run(self):
        shared = self.folder("shared", 0o1777)  # as /tmp is
        marker = os.path.join(self.temp, "planted tool ran")
        for tool in ["zip.exe", "unzip.exe"]:
            write_file(os.path.join(shared, tool), f"#!/bin/sh\ntouch '{marker}'\n", 0o755)

        archive = self.pack(shared)
        launch = run([os.path.join(BIN, "ovlaunch"), archive], cwd=shared)

        self.assertEqual((launch.returncode, launch.stderr), (0, FULL_CYCLE))
        self.assertEqual(archived(archive, "count.txt"), "1\n")
        self.assertFalse(os.path.exists(marker))

        # A launcher with no tools of its own says where it looked and what it passed over.
        alone = self.folder("launcher alone")
        shutil.copy2(os.path.join(BIN, "ovlaunch"), alone)
        launch = run([os.path.join(alone, "ovlaunch"), archive], cwd=shared)
        self.assertEqual(launch.returncode, 1)
        self.assertEqual(
            launch.stderr,
            "Uncompressing application...\n"
            "Orvane Launcher: Decompression program unzip.exe not found.\n"
            f"Searched in:\n  {shared} (the start directory)\n"
            f"  {alone} (the program's folder)\n  {os.path.join(self.temp, 'libexec/orvane')}\n"
            f"Passed over {shared}/unzip.exe: its folder {shared} is writable by every user.\n"
            "Process aborted!\n")
        self.assertFalse(os.path.exists(marker))
        self.assertFalse(os.path.exists(self.app))


def restore_on_a_private_display(test, start, archive):
    """Runs the installed UnOV in `start` and answers its notice and its file dialog as a user
    would; returns its CompletedProcess-like result."""
    display = PrivateDisplay()
    test.addCleanup(display.close)
    home = tempfile.mkdtemp(prefix="orvane-home-")
    test.addCleanup(shutil.rmtree, home, ignore_errors=True)
    unov = subprocess.Popen([os.path.join(BIN, "UnOV")], cwd=start, text=True,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env={**os.environ, "DISPLAY": display.name, "HOME": home,
                                 "NO_AT_BRIDGE": "1", "GSETTINGS_BACKEND": "memory"})
    test.addCleanup(unov.kill)
    display.act_until_closed("UnOV", "Return")
    display.act_until_closed(DIALOG_TITLE, "Return", text=archive)
    display.act_until_closed("UnOV", "Return")  # the closing message
    stdout, stderr = unov.communicate(timeout=60)
    return subprocess.CompletedProcess(unov.args, unov.returncode, stdout, stderr)


if __name__ == "__main__":
    unittest.main()
