"""The Windows installer as a user meets it: orvane-VERSION-win64.msi (ORVANE_INSTALLER)
installed silently into a fresh Wine prefix, a package made there and opened through its file
association, and the installer removed again. Runs inside scripts/wine-session.sh (WINEPREFIX)
on a display of its own (DISPLAY), as the test's command line in CMakeLists.txt arranges.
"""

import glob
import os
import shutil
import unittest
import zipfile

from desktop_testing import run

INSTALLER = os.environ["ORVANE_INSTALLER"]
PROGRAMS = {"Orvane.exe", "ovpack.exe", "ovlaunch.exe", "ovlaunch.com", "UnOV.exe", "UnOV.com",
            "ovmenu.exe", "ovmenu.com", "zip.exe", "unzip.exe"}
SHORTCUTS = {"Orvane Builder.lnk", "Orvane Restorer.lnk"}
# What Wine and the installer service change whatever is installed: temporary files, logs,
# the installer's caches and the registry's own files.
NOT_OURS = ("windows/temp/", "windows/installer/", "windows/logs/", "users/", "programdata/",
            "windows/system32/config/")


def windows_path(path):
    return run(["winepath", "-w", path]).stdout.strip()


def wine(*arguments, cwd=None):
    return run(["wine", *arguments], cwd=cwd, timeout=300)


def registry_value(key, value=None):
    """The data of `value` of `key` (its default value when None), or None when missing."""
    result = wine("reg", "query", key, *(["/v", value] if value else ["/ve"]))
    if result.returncode != 0:
        return None
    for line in result.stdout.splitlines():
        fields = line.strip().split(None, 2)
        if len(fields) == 3 and fields[1].startswith("REG_"):
            return fields[2]
    return ""


class WindowsInstallerTest(unittest.TestCase):
    def setUp(self):
        self.drive_c = os.path.join(os.environ["WINEPREFIX"], "drive_c")
        self.installed = os.path.join(self.drive_c, "Program Files", "Orvane")

    def snapshot(self):
        """The files of drive C: (but NOT_OURS) and the registered file types."""
        files = set()
        for folder, _, names in os.walk(self.drive_c):
            for name in names:
                path = os.path.relpath(os.path.join(folder, name), self.drive_c)
                if not path.lower().replace(os.sep, "/").startswith(NOT_OURS):
                    files.add(path)
        shortcuts = {os.path.relpath(path, self.drive_c)
                     for path in glob.glob(os.path.join(self.drive_c, "**", "*.lnk"),
                                           recursive=True)}
        exported = os.path.join(self.drive_c, "classes.reg")
        self.assertEqual(wine("reg", "export", r"HKLM\Software\Classes", "C:\\classes.reg",
                              "/y").returncode, 0)
        with open(exported, encoding="utf-16") as classes:
            keys = classes.read().split("\n\n")
        os.remove(exported)
        # The installer service's own records of what is installed.
        return files, shortcuts, {key for key in keys if "\\Classes\\Installer" not in key}

    def shortcuts(self):
        return {os.path.basename(path)
                for path in glob.glob(os.path.join(self.drive_c, "**", "*.lnk"), recursive=True)}

    def test_installs_registers_runs_a_package_and_uninstalls_without_a_trace(self):
        before = self.snapshot()
        msi = windows_path(INSTALLER)

        installed = wine("msiexec", "/i", msi, "/qn")
        self.assertEqual(installed.returncode, 0, installed.stderr)
        files = set(os.listdir(self.installed))
        self.assertEqual(files, PROGRAMS | {"readme.txt"})
        self.assertTrue(SHORTCUTS <= self.shortcuts(), self.shortcuts())
        folder = windows_path(self.installed)
        self.assertEqual(registry_value(r"HKCR\.ov"), "Orvane.Package")
        self.assertEqual(registry_value(r"HKCR\Orvane.Package\shell\open\command"),
                         f'"{folder}\\ovlaunch.exe" "%1"')
        self.assertEqual(registry_value(r"HKCR\Orvane.Package\shell\restore\command"),
                         f'"{folder}\\UnOV.exe" "%1"')
        self.assertEqual(registry_value(r"HKCR\Orvane.Package\DefaultIcon"),
                         f'"{folder}\\ovlaunch.exe",0')
        self.assertEqual(registry_value(r"HKCR\Orvane.Package\shell\addtostartmenu\command"),
                         f'"{folder}\\ovmenu.exe" "%1"')

        # A package made with the installed programs, opened as a double-click opens it.
        work = os.path.join(self.drive_c, "work")
        app = os.path.join(self.drive_c, "Apps", "Notes")
        os.makedirs(work)
        os.makedirs(app)
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        self.addCleanup(shutil.rmtree, os.path.join(self.drive_c, "Apps"), ignore_errors=True)
        with open(os.path.join(app, "start.bat"), "w", newline="\r\n") as script:
            script.write('@echo off\necho run>>"%~dp0runs.txt"\n')
        made = wine(os.path.join(self.installed, "ovpack.exe"), windows_path(app),
                    windows_path(os.path.join(app, "start.bat")), cwd=work)
        self.assertEqual(made.returncode, 0, made.stderr)
        [archive] = glob.glob(os.path.join(work, "*.ov"))
        opened = wine("start", "/wait", "/unix", archive, cwd=work)
        self.assertEqual(opened.returncode, 0, opened.stderr)
        self.assertFalse(os.path.exists(app))
        with zipfile.ZipFile(archive) as packed:
            self.assertEqual(packed.read("runs.txt"), b"run\r\n")
        shutil.rmtree(work)

        removed = wine("msiexec", "/x", msi, "/qn")
        self.assertEqual(removed.returncode, 0, removed.stderr)
        self.assertFalse(os.path.exists(self.installed))
        self.assertIsNone(registry_value(r"HKCR\.ov"))
        self.assertIsNone(registry_value(r"HKCR\Orvane.Package"))
        after = self.snapshot()
        self.assertEqual(after[0], before[0], "files")
        self.assertEqual(after[1], before[1], "shortcuts")
        self.assertEqual(after[2] - before[2], set(), "registry keys left")
        self.assertEqual(before[2] - after[2], set(), "registry keys taken")


if __name__ == "__main__":
    unittest.main()
