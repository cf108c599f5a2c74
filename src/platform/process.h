// Starting another program and waiting for it: the only way any Orvane program runs another.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_lock.h"
#include "platform/held_folder.h"
#include "platform/progress_channel.h"

namespace orvane::platform {

// Called once, on the calling thread, when the child has ended while programs it started still
// run, with "NAME (process ID)" of each and the wait for them, which it must call (on any
// thread) before it returns: a user interface may show meanwhile that it waits.
using DescendantsLeft = std::function<void(const std::vector<std::string>& still_running,
                                           const std::function<void()>& wait)>;

struct ChildOptions {
  // The child's working directory; empty: the caller's current directory.
  std::string working_directory;
  // When set, the child works in this folder instead, entered through its handle (on Windows
  // through its path, checked against the handle just before), so that a path changed meanwhile
  // cannot start it elsewhere.
  const HeldFolder* working_folder = nullptr;
  // When set, RunAndWait returns only when the child and every program it started, directly or
  // not, have ended (Linux: the caller adopts the programs whose parent ends, as a child
  // subreaper, and stays one; Windows: they all run in one job). A program started through
  // another service (a desktop's or the system's) is not among them.
  DescendantsLeft descendants_left;
  // Added to the environment the child inherits (or replacing a variable of the same name).
  std::vector<std::pair<std::string, std::string>> environment;
  // Locks the child holds too: each lasts while the caller or the child (or any program the
  // child starts in turn) still runs, so a killed caller does not free what its child still uses
  // (on Windows only a lock on a file made for locking does; see file_lock.h).
  std::vector<const FileLock*> shared_locks;
  // When set, the child is given a progress channel (see progress_channel.h), and each report it
  // sends is passed here, on the calling thread, while it runs. A child that ignores the channel
  // sends nothing.
  std::function<void(const WorkCounts&)> progress;
  // The child's standard error passes through the caller, which copies it to its own as it comes
  // and keeps the last line for the report.
  bool keep_last_error_line = false;
  // The child is a helper that the user need not see. On Windows a console program started by a
  // caller that has no console (a program started from the desktop) then runs without any
  // console, instead of with a console window of its own; a caller with a console shares it as
  // always, so its lines and Ctrl+C still reach the child. POSIX programs open no window of
  // their own: nothing to do there.
  bool hidden = false;
};

// What a run tells besides its exit status.
struct ChildReport {
  std::string start_failure;    // the system's reason when the child could not be started
  std::string last_error_line;  // with keep_last_error_line: its last line of error output
};

// Runs `program` (a path, never looked up along a search path) with `arguments` as its argument
// vector, argument 0 first; each element reaches the child as one argument exactly as given.
// A relative `program` is taken from the caller's current directory, whatever folder the child
// works in: callers build such paths relative to themselves.
// The child works in `options.working_directory` (the caller's own current directory never
// moves) and inherits the environment and the standard streams, and no other open file than the
// shared locks and the progress channel of `options`. Returns when the child has ended: its exit
// status, 128 + the signal number when a signal ended it, or -1 when it could not be started (or
// its working directory could not be entered); `report`, when given, tells more. On Windows an
// exit status may be -1 itself: report->start_failure, set exactly when the child could not be
// started, tells the two apart.
//
// While the child runs, Ctrl+C (SIGINT, SIGQUIT) does not end the caller, and SIGTERM and SIGHUP
// are passed on to the child (and, while the caller waits for the programs it left, to those):
// they decide how to end, and the caller always gets to finish its own work afterwards. On
// Windows, Ctrl+C and Ctrl+Break reach the programs that share the caller's console, not the
// caller.
//
// On Windows a console program (not hidden) that a caller without a console starts gets a
// console window of its own, as Explorer gives one; its console host is the caller's program,
// not one of the child's, so it is neither waited for nor left in the child's folder.
int RunAndWait(const std::string& program, const std::vector<std::string>& arguments,
               const ChildOptions& options = {}, ChildReport* report = nullptr);

}  // namespace orvane::platform
