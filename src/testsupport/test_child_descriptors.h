// For the contract tests' child program: what it inherited from RunAndWait, and what it hands on.
#pragma once

#include <string>
#include <vector>

namespace orvane::platform {

// A line per file that this process has open beside its standard streams and its current
// folder: "PATH locked" when the open file carries a lock that its parent took,
// "PATH not locked" otherwise.
std::string DescribeOpenFiles();

// Sends reports through the progress channel, a line that is none, and a report in two
// writes: "ok", or "none" when there is no channel.
std::string SendProgressReports();

// Leaves a program running that keeps the inherited files open; its process number.
std::string LeaveAProgramRunning();

// Starts `program` with `arguments` (argument 0 first) and does not wait for it: "started", or
// why not.
std::string StartWithoutWaiting(const std::string& program,
                                const std::vector<std::string>& arguments);

}  // namespace orvane::platform
