/*
 * Reads a variable with getenv; unset and empty both give an empty string.
 */
#include <cstdlib>

#include "platform/environment.h"

namespace orvane::platform {

std::string EnvironmentValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value == nullptr ? "" : value;
}

}  // namespace orvane::platform
