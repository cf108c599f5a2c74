"""What the Python tests share: running a program, polling for a state, and a display to drive
windows on with xdotool, as a user would with the keyboard."""

import os
import subprocess
import time


def run(command, cwd=None, env=None, timeout=120):
    """Runs command and returns the CompletedProcess with its text output."""
    return subprocess.run(command, cwd=cwd, env={**os.environ, **(env or {})},
                          capture_output=True, text=True, timeout=timeout)


def poll(condition, seconds=30, what="the condition"):
    """Waits until condition() is true, or fails after `seconds`."""
    end = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


class Display:
    """An X display (its name, as in DISPLAY) whose windows are driven with xdotool."""

    def __init__(self, name):
        self.name = name

    def xdotool(self, *arguments):
        return run(["xdotool", *arguments], env={"DISPLAY": self.name}, timeout=20)

    def shown(self, title):
        return self.xdotool("search", "--onlyvisible", "--name", f"^{title}$").returncode == 0

    def act_until_closed(self, title, *keys, text=None, seconds=30):
        """Gives the window titled `title` the keyboard and types `text`, then `keys`, until the
        window has closed: a window that still settles may drop what comes meanwhile."""
        for _ in range(10):
            poll(lambda: self.shown(title), seconds=seconds, what=f"the window {title!r}")
            window = self.xdotool("search", "--onlyvisible", "--name",
                                  f"^{title}$").stdout.split()[0]
            self.xdotool("windowfocus", "--sync", window)
            if text is not None:
                self.xdotool("key", "ctrl+l", "ctrl+a")
                self.xdotool("type", "--delay", "20", text)
            self.xdotool("key", *keys)
            try:
                poll(lambda: not self.shown(title), seconds=3)
                return
            except AssertionError:
                continue
        raise AssertionError(f"the window {title!r} did not close")


class PrivateDisplay(Display):
    """Xvfb on a display number of its own choosing, ended with close()."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp"], pass_fds=[write_end], stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            super().__init__(":" + numbers.readline().strip())

    def close(self):
        self.server.kill()
        self.server.wait()
