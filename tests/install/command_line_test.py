"""The command-line conventions of the programs: --version and --help as the only argument,
answered on standard output with exit status 0, without a display.

The programs are taken from ORVANE_BIN_DIR; ORVANE_VERSION is the version the build set.
"""

import os
import subprocess
import unittest

PROGRAMS = ["Orvane", "ovpack", "ovlaunch", "UnOV", "ovmenu", "zip.exe", "unzip.exe"]


def run(bin_dir, name, *arguments):
    environment = {**os.environ, "DISPLAY": "", "WAYLAND_DISPLAY": ""}
    return subprocess.run([os.path.join(bin_dir, name), *arguments], capture_output=True,
                          text=True, env=environment, timeout=60)


class CommandLine(unittest.TestCase):
    bin_dir = os.environ.get("ORVANE_BIN_DIR", "")
    version = os.environ.get("ORVANE_VERSION", "")

    def test_version_is_one_line(self):
        for name in PROGRAMS:
            with self.subTest(name):
                result = run(self.bin_dir, name, "--version")
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (0, f"{name} (Orvane) {self.version}\n", ""))

    def test_help_is_usage_on_standard_output(self):
        for name in PROGRAMS:
            with self.subTest(name):
                result = run(self.bin_dir, name, "--help")
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertTrue(result.stdout.lower().startswith(f"usage: {name.lower()}"),
                                result.stdout)

    def test_launcher_takes_exactly_one_argument(self):
        for arguments in [[], ["--version", "extra"], ["a.ov", "b.ov"], ["--help", "a.ov"]]:
            with self.subTest(arguments):
                result = run(self.bin_dir, "ovlaunch", *arguments)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (1, "", "usage: ovlaunch <filename>\n"))


if __name__ == "__main__":
    unittest.main()
