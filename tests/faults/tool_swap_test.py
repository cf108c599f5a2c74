#!/usr/bin/env python3
"""Another user swaps the start directory for a folder of their own while launches run.

The start directory lies in a folder that every user may write to (and that is not sticky), so
another user can exchange it at any moment for a folder holding their own zip.exe and unzip.exe.
The start directory itself and its tools belong to root and nobody else may write to them. The
other user's tools must never run as the launching user: they leave a mark when they do. (Such a
start directory is not to be trusted at all, as the folder above it lets others swap it: the
launches take their tools from the program's own folder.)
"""

import os
import shutil
import subprocess
import unittest

from faultkit import OTHER_USER, FaultTest, as_other, make_package, other_user, program, write_file

LAUNCHES = 100

# The other user exchanges the two folders in one step, over and over, until it is stopped.
SWAPPER = """
import ctypes
libc = ctypes.CDLL(None, use_errno=True)
AT_FDCWD, RENAME_EXCHANGE = -100, 2
while True:
    libc.renameat2(AT_FDCWD, b"start", AT_FDCWD, b"theirs", RENAME_EXCHANGE)
"""


class StartDirectorySwap(FaultTest):
    def setUp(self):
        super().setUp()
        user = other_user()
        if user is None:
            self.skipTest(f"cannot make the user {OTHER_USER} or run a program as that user")
        uid, gid = user
        os.chmod(self.root, 0o755)
        shared = self.path("shared")
        os.makedirs(shared)
        os.chmod(shared, 0o777)  # not sticky: anybody may rename its entries
        self.start = self.path("shared", "start")
        os.makedirs(self.start)
        for tool in ("zip.exe", "unzip.exe"):
            shutil.copy2(program(tool), self.start)
        self.mark = self.path("ran their tool")
        theirs = self.path("shared", "theirs")
        for tool in ("zip.exe", "unzip.exe"):
            write_file(f"{theirs}/{tool}", f"#!/bin/sh\necho \"$@\" > '{self.mark}'\nexit 1\n",
                       0o755)
            os.chown(f"{theirs}/{tool}", uid, gid)
        os.chown(theirs, uid, gid)

    def test_their_tools_never_run(self):
        os.makedirs(self.path("store"))
        archive = make_package(self.path("store"), self.path("apps", "App"))
        start = os.open(self.start, os.O_RDONLY | os.O_DIRECTORY)
        self.addCleanup(os.close, start)
        swapper = subprocess.Popen(as_other(["python3", "-c", SWAPPER]),
                                   cwd=self.path("shared"))
        self.addCleanup(swapper.wait)
        self.addCleanup(swapper.kill)

        for number in range(LAUNCHES):
            # Started in the start directory itself, wherever the other user has moved it.
            result = subprocess.run([program("ovlaunch"), archive], env={**os.environ, "RUN": "x"},
                                    preexec_fn=lambda: os.fchdir(start), capture_output=True,
                                    text=True, timeout=120)
            self.assertFalse(os.path.exists(self.mark),
                             f"launch {number + 1} ran the other user's tool: {result.stderr}")
            self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIsNone(swapper.poll(), "the other user swapped the folders all along")


if __name__ == "__main__":
    unittest.main()
