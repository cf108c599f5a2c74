#include "platform/status.h"

#include <cstring>

namespace orvane {

Status Status::FromErrno(std::string path, int error_number) {
  return Status(std::move(path), std::strerror(error_number));
}

std::string Status::message() const { return path_.empty() ? reason_ : path_ + ": " + reason_; }

}  // namespace orvane
