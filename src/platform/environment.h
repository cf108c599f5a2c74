// The process's environment variables, as UTF-8 on every system.
#pragma once

#include <string>

namespace orvane::platform {

// The value of the environment variable `name`; empty when it is not set.
std::string EnvironmentValue(const std::string& name);

}  // namespace orvane::platform
