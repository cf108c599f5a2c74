// Starting another program and waiting for it: the only way any Orvane program runs another.
#pragma once

#include <string>
#include <vector>

namespace orvane::platform {

// Runs `program` (a path, never looked up along a search path) with `arguments` as its argument
// vector, argument 0 first; each element reaches the child as one argument exactly as given.
// The child inherits the current directory, the environment and the standard streams, and no
// other open file. Returns when the child has ended: its exit status, 128 + the signal number
// when a signal ended it, or -1 when it could not be started.
//
// While the child runs, Ctrl+C (SIGINT, SIGQUIT) does not end the caller, and SIGTERM and SIGHUP
// are passed on to the child: the child decides how to end, and the caller always gets to
// finish its own work afterwards.
int RunAndWait(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace orvane::platform
