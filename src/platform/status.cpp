/*
 * Builds Status values from errno: the reason is strerror's text, and KindOf sorts the error
 * numbers that callers tell apart into an ErrorKind, leaving the rest as kOther.
 */
#include "platform/status.h"

#include <cerrno>
#include <cstring>

namespace orvane {
namespace {

ErrorKind KindOf(int error_number) {
  switch (error_number) {
    case ENOENT:
      return ErrorKind::kNotFound;
    case EEXIST:
      return ErrorKind::kExists;
    // An operation that would have to wait, such as taking a lock that is held elsewhere, is
    // reported as kBusy.
    case EWOULDBLOCK:
      return ErrorKind::kBusy;
    case EACCES:
    case EPERM:
      return ErrorKind::kPermission;
    default:
      return ErrorKind::kOther;
  }
}

}  // namespace

Status Status::FromErrno(std::string path, int error_number) {
  return Status(std::move(path), std::strerror(error_number), KindOf(error_number));
}

std::string Status::message() const { return path_.empty() ? reason_ : path_ + ": " + reason_; }

}  // namespace orvane
