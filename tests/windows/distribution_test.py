"""The Windows distributable as a user meets it: orvane-VERSION-win64.zip (ORVANE_WINDOWS_ZIP)
unpacked into a fresh folder of a fresh Wine prefix, where its programs make a package of an
application whose program is a batch file, run it twice and restore it for good. Runs inside
scripts/wine-session.sh (WINEPREFIX) on a display of its own (DISPLAY), as the test's command
line in CMakeLists.txt arranges.
"""

import glob
import os
import pathlib
import shutil
import subprocess
import unittest
import zipfile

from desktop_testing import Display, run

# The six programs and the console twins of the launcher, the Restorer and ovmenu.
PROGRAMS = {"Orvane.exe", "ovlaunch.exe", "ovlaunch.com", "UnOV.exe", "UnOV.com", "ovpack.exe",
            "ovmenu.exe", "ovmenu.com", "zip.exe", "unzip.exe"}
VERSION = os.environ["ORVANE_VERSION"]
DIALOG_TITLE = "Select the Orvane you wish to uncompress"


def windows_path(path):
    return run(["winepath", "-w", path]).stdout.strip()


def wine(program, *arguments, cwd):
    return run(["wine", program, *arguments], cwd=cwd)


class WindowsZipTest(unittest.TestCase):
    def setUp(self):
        self.drive_c = os.path.join(os.environ["WINEPREFIX"], "drive_c")
        unpacked = os.path.join(self.drive_c, "Orvane")
        with zipfile.ZipFile(os.environ["ORVANE_WINDOWS_ZIP"]) as archive:
            archive.extractall(unpacked)
        self.addCleanup(shutil.rmtree, unpacked)
        self.dist = os.path.join(unpacked, f"orvane-{VERSION}-win64")

    def test_holds_the_programs_side_by_side_and_a_readme(self):
        self.assertEqual(set(os.listdir(self.dist)), PROGRAMS | {"readme.txt"})
        for program in sorted(PROGRAMS):
            with self.subTest(program=program):
                result = wine(program, "--version", cwd=self.dist)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(f"(Orvane) {VERSION}", result.stdout)

    def test_create_launch_and_restore_an_application_with_a_batch_file(self):
        app = os.path.join(self.drive_c, "Apps", "Notes")
        os.makedirs(os.path.join(app, "data"))
        self.addCleanup(shutil.rmtree, os.path.join(self.drive_c, "Apps"), ignore_errors=True)
        with open(os.path.join(app, "start.bat"), "w", newline="\r\n") as script:
            script.write('@echo off\necho run>>"%~dp0runs.txt"\n')
        with open(os.path.join(app, "data", "settings.ini"), "w") as settings:
            settings.write("[notes]\n")

        made = wine("ovpack.exe", windows_path(app), windows_path(os.path.join(app, "start.bat")),
                    cwd=self.dist)
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertFalse(os.path.exists(app))
        [archive] = glob.glob(os.path.join(self.dist, "*.ov"))
        self.assertTrue(os.path.isfile(archive + "2"))

        for _ in range(2):
            launched = wine("ovlaunch.exe", windows_path(archive), cwd=self.dist)
            self.assertEqual(launched.returncode, 0, launched.stderr)
            self.assertFalse(os.path.exists(app))
        with zipfile.ZipFile(archive) as packed:
            self.assertEqual(packed.read("runs.txt"), b"run\r\nrun\r\n")
            self.assertEqual(packed.read("data/settings.ini"), b"[notes]\n")

        package = {path: pathlib.Path(path).read_bytes() for path in (archive, archive + "2")}
        display = Display(os.environ["DISPLAY"])
        restorer = subprocess.Popen(["wine", "UnOV.exe"], cwd=self.dist, text=True,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(restorer.kill)
        display.act_until_closed("UnOV", "Return")
        # Typed without its extension: the dialog adds ".ov".
        typed = windows_path(archive).removesuffix(".ov")
        display.act_until_closed(DIALOG_TITLE, "Return", text=typed)
        display.act_until_closed("UnOV", "Return")  # the closing message
        _, errors = restorer.communicate(timeout=60)
        self.assertEqual(restorer.returncode, 0, errors)
        self.assertIn("Uncompressing application...\n", errors)
        self.assertEqual(pathlib.Path(app, "runs.txt").read_bytes(), b"run\r\nrun\r\n")
        self.assertTrue(os.path.isfile(os.path.join(app, "start.bat")))
        self.assertEqual({path: pathlib.Path(path).read_bytes() for path in package}, package)


if __name__ == "__main__":
    unittest.main()
