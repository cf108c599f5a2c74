"""What the fault tests share: the real programs, folders described line by line, and strace.

The programs are found in ORVANE_BIN_DIR (build/bin, set by CTest). Every test works in fresh
temporary folders and compares folders and archives through their listings, so a failure shows
the lines that differ.
"""

import collections
import hashlib
import math
import os
import pwd
import re
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest

BIN_DIR = os.environ["ORVANE_BIN_DIR"]


# A second user of this machine, for the attacks of somebody else who shares a folder with the
# user.
OTHER_USER = "orvane-other"


def program(name):
    return os.path.join(BIN_DIR, name)


def other_user():
    """The other user's (uid, gid), made once when missing; None when that is impossible (this
    process is not root, or the machine has no useradd or setpriv)."""
    if os.geteuid() != 0 or shutil.which("useradd") is None or shutil.which("setpriv") is None:
        return None
    try:
        entry = pwd.getpwnam(OTHER_USER)
    except KeyError:
        # Another test may make the user at the same moment: only its existence counts.
        subprocess.run(["useradd", "--system", "--no-create-home", "--shell",
                        "/usr/sbin/nologin", OTHER_USER], capture_output=True)
        try:
            entry = pwd.getpwnam(OTHER_USER)
        except KeyError:
            return None
    return entry.pw_uid, entry.pw_gid


def as_other(command):
    """`command` as the other user runs it (the user must exist: see other_user)."""
    uid, gid = other_user()
    return ["setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups", *command]


def run(command, cwd, env=None, timeout=120):
    """Runs command in cwd and returns the CompletedProcess with its text output."""
    full_env = None if env is None else {**os.environ, **env}
    return subprocess.run(command, cwd=cwd, env=full_env, capture_output=True, text=True,
                          timeout=timeout)


def read_bytes(path):
    with open(path, "rb") as data:
        return data.read()


def write_file(path, content, mode=0o644, mtime=None):
    """Creates a file (and its missing folders) with text or bytes content, mode and time."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(content.encode() if isinstance(content, str) else content)
    os.chmod(path, mode)
    if mtime is not None:
        os.utime(path, (mtime, mtime))


def tree(root):
    """{relative path: "mode kind [content]"} for every entry under root. Text files show their
    content, other files a hash; two folders hold the same tree when their trees are equal."""
    entries = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            if stat.S_ISLNK(info.st_mode):
                what = "link -> " + os.readlink(path)
            elif stat.S_ISDIR(info.st_mode):
                what = "dir"
            else:
                with open(path, "rb") as data:
                    content = data.read()
                shown = content.decode() if len(content) < 80 and content.isascii() else (
                    f"{len(content)} bytes sha1:{hashlib.sha1(content).hexdigest()[:12]}")
                what = "file " + repr(shown)
            entries[os.path.relpath(path, root)] = f"{info.st_mode & 0o7777:o} {what}"
    return entries


def listing(entries):
    """A tree as sorted lines, for messages that show what differs."""
    return "".join(f"{path} {entries[path]}\n" for path in sorted(entries))


def infozip_tree(archive):
    """The tree that Info-ZIP's unzip extracts from archive."""
    with tempfile.TemporaryDirectory() as out:
        result = run(["unzip", "-q", archive], cwd=out)
        if result.returncode != 0:
            raise AssertionError(f"Info-ZIP's unzip cannot read {archive}: {result.stderr}")
        return tree(out)


def fresh_dir(path):
    """Empties path (making it when missing) and returns it."""
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


class FaultTest(unittest.TestCase):
    """A test case with a temporary root folder and readable tree comparisons."""

    maxDiff = None

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="orvane-fault-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)

    def path(self, *names):
        return os.path.join(self.root, *names)

    def assertTree(self, actual, expected, what):
        self.assertEqual(listing(actual), listing(expected), what)


# A sample application folder: nested folders, an empty one, modes, a hidden file, a symbolic
# link, many small files and some incompressible data, so the packer writes in several blocks.
def make_sample_tree(root, big=1 << 20):
    write_file(f"{root}/bin/app", "#!/bin/sh\necho app\n", 0o755)
    write_file(f"{root}/data/settings.ini", "volume=3\n", 0o600)
    write_file(f"{root}/data/big1.bin", os.urandom(big))
    write_file(f"{root}/data/big2.bin", os.urandom(big))
    write_file(f"{root}/docs/readme.txt", "read me\n")
    write_file(f"{root}/.hidden", "hidden\n")
    for number in range(30):
        write_file(f"{root}/notes/note{number:02}.txt", f"note {number}\n")
    os.makedirs(f"{root}/empty", mode=0o700)
    os.symlink("data/settings.ini", f"{root}/latest")


def change_sample_tree(root):
    """Edits the sample tree the way an application would: files changed (one within the same
    second at the same size), added and removed, a mode changed, a folder added."""
    write_file(f"{root}/data/settings.ini", "volume=7\n", 0o600)
    write_file(f"{root}/data/big1.bin", os.urandom(os.path.getsize(f"{root}/data/big1.bin")))
    os.remove(f"{root}/docs/readme.txt")
    os.remove(f"{root}/notes/note07.txt")
    write_file(f"{root}/docs/changes.txt", "version 2\n")
    os.chmod(f"{root}/bin/app", 0o700)
    os.makedirs(f"{root}/cache/new")


def pack(folder, archive):
    """Packs folder into archive with our zip.exe, as the launcher does."""
    result = run([program("zip.exe"), "-1r", archive, "*.*"], cwd=folder)
    if result.returncode != 0:
        raise AssertionError(f"zip.exe could not pack {folder}: {result.stderr}")


# System calls that change files or their metadata. An open counts only when it creates a file
# or opens one for writing.
CHANGING_CALLS = {
    "write", "writev", "pwrite64", "pwritev", "pwritev2", "fsync", "fdatasync", "sync_file_range",
    "link", "linkat", "rename", "renameat", "renameat2", "unlink", "unlinkat", "rmdir", "mkdir",
    "mkdirat", "symlink", "symlinkat", "chmod", "fchmod", "fchmodat", "truncate", "ftruncate",
    "fallocate", "utimensat", "futimesat", "fchown", "fchownat", "copy_file_range", "sendfile",
}
OPEN_CALLS = {"open", "openat", "openat2", "creat"}
WRITING_OPEN = re.compile(r"O_CREAT|O_TMPFILE|O_WRONLY|O_RDWR|O_TRUNC")


def following(children):
    """strace's options that trace the programs a program starts too, or not."""
    return ["-f"] if children else []


def changing_calls(command, cwd, children=True):
    """Runs command once under strace and returns {syscall: [occurrence, ...]} for the calls that
    change files (made by command alone unless children). An occurrence is numbered as strace's
    `when=N` counts: per syscall and per thread, calls of that syscall that change nothing
    included."""
    with tempfile.TemporaryDirectory() as logs:
        separate_files = ["-ff"] if children else []
        result = run(["strace", *following(children), *separate_files, "-qq", "-o",
                      f"{logs}/trace", *command], cwd)
        if result.returncode != 0:
            raise AssertionError(f"the traced run of {command} failed: {result.stderr}")
        found = collections.defaultdict(set)
        totals = collections.Counter()  # calls of each syscall by the threads that change files
        changing_threads = 0
        for log in os.listdir(logs):  # one file per thread
            counts = collections.Counter()
            changes = False
            with open(os.path.join(logs, log)) as lines:
                for line in lines:
                    call = re.match(r"(\w+)\(", line)
                    if not call:
                        continue
                    name = call[1]
                    counts[name] += 1
                    if name in CHANGING_CALLS or (name in OPEN_CALLS and WRITING_OPEN.search(line)):
                        found[name].add(counts[name])
                        changes = True
            if changes:
                totals += counts
                changing_threads += 1
    # Threads share the work differently from run to run, but one of them always makes at least
    # the mean of their calls: no occurrence above it is kept, so that every kill happens.
    reached = {name: [number for number in sorted(numbers)
                      if number <= math.ceil(totals[name] / changing_threads)]
               for name, numbers in sorted(found.items())}
    return {name: numbers for name, numbers in reached.items() if numbers}


def crash_points(command, cwd, children=True):
    """(syscall, occurrence) pairs to kill command at: for each changing syscall the first two,
    a middle and the last occurrence (that every run reaches), which reach every stage without
    trying every call."""
    points = []
    for name, numbers in changing_calls(command, cwd, children).items():
        picks = {*numbers[:2], numbers[len(numbers) // 2], numbers[-1]}
        points += [(name, number) for number in sorted(picks)]
    return points


def kill_at(syscall, occurrence, command, cwd, children=True):
    """Runs command and kills it (or, with children, the program it started that makes the call)
    with SIGKILL on entering its occurrence-th call of syscall (which is then not carried out).
    Returns the CompletedProcess."""
    inject = f"inject={syscall}:signal=SIGKILL:when={occurrence}"
    return run(["strace", *following(children), "-qq", "-o", "/dev/null", "-e", inject, *command],
               cwd)


def was_killed(result):
    # strace ends itself with the signal that ended the program it ran.
    return result.returncode == -signal.SIGKILL


def wait_until(condition, what, timeout=60):
    """Polls condition until it returns a true value, and returns that; fails naming what was
    awaited after timeout seconds."""
    deadline = time.monotonic() + timeout
    while not (value := condition()):
        if time.monotonic() > deadline:
            raise AssertionError(f"gave up waiting for {what}")
        time.sleep(0.02)
    return value


# The application of the test packages. It appends its launch's name ($RUN) to log.txt, waits
# while the file $HOLD exists, and appends again when it ends. With $FILL it first writes that
# many bytes to data.bin (once), which can fill a small disk.
APPLICATION = """#!/bin/sh
echo "$RUN" >> log.txt
[ -z "$FILL" ] || [ -e data.bin ] || head -c "$FILL" /dev/urandom > data.bin
while [ -n "$HOLD" ] && [ -e "$HOLD" ]; do sleep 0.05; done
echo "$RUN end" >> log.txt
"""


def make_package(store, folder):
    """Makes the package STORE/pkg.ov of an application folder as the Builder does (the folder
    is removed) and returns the archive's path. log.txt starts with the line "packed"."""
    write_file(f"{folder}/run.sh", APPLICATION, 0o755)
    write_file(f"{folder}/log.txt", "packed\n")
    write_file(f"{folder}/data/readme.txt", "read me\n")
    os.makedirs(f"{folder}/empty")
    archive = os.path.join(store, "pkg.ov")
    pack(folder, archive)
    with open(archive + "2", "w", newline="") as companion:
        companion.write(f"{folder}\r\n{folder}/run.sh\r\n")
    shutil.rmtree(folder)
    return archive


def launch(archive, run_name, env=None):
    """Runs one launch of the package to its end, from build/bin as its start directory."""
    return run([program("ovlaunch"), archive], cwd=BIN_DIR, env={"RUN": run_name, **(env or {})})


def logged_runs(archive):
    """The lines of log.txt in the archive: the launches whose application wrote there."""
    result = run(["unzip", "-p", archive, "log.txt"], cwd=os.path.dirname(archive))
    return result.stdout.splitlines() if result.returncode == 0 else f"no log.txt: {result.stderr}"
