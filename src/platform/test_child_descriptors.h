// For the contract tests' child program: the files it has open, as RunAndWait handed them on.
#pragma once

#include <string>

namespace orvane::platform {

// A line per file that this process has open beside its standard streams and its current
// folder: "PATH locked" when the open file carries a lock that its parent took,
// "PATH not locked" otherwise.
std::string DescribeOpenFiles();

}  // namespace orvane::platform
