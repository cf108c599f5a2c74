// The result of an operation that can fail: nothing when it succeeded, otherwise what kind of
// failure it was, the path it was working on and the system's reason. The system layer returns
// these and never prints; the one place that shows an error (a program's main or a dialog
// handler) words the sentence.
#pragma once

#include <string>
#include <utility>

namespace orvane {

// The failures that callers tell apart; everything else is kOther.
enum class ErrorKind { kNone, kNotFound, kExists, kBusy, kPermission, kOther };

class Status {
 public:
  Status() = default;  // success

  static Status Error(std::string path, std::string reason, ErrorKind kind = ErrorKind::kOther) {
    return Status(std::move(path), std::move(reason), kind);
  }
  // The reason is the system's text for the error number (strerror); the kind follows from it.
  static Status FromErrno(std::string path, int error_number);

  bool ok() const { return kind_ == ErrorKind::kNone; }
  ErrorKind kind() const { return kind_; }
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }
  // "PATH: REASON", or "REASON" when no path is known.
  std::string message() const;

 private:
  Status(std::string path, std::string reason, ErrorKind kind)
      : kind_(kind == ErrorKind::kNone ? ErrorKind::kOther : kind),
        path_(std::move(path)),
        reason_(reason.empty() ? "unknown error" : std::move(reason)) {}

  ErrorKind kind_ = ErrorKind::kNone;
  std::string path_;
  std::string reason_;
};

}  // namespace orvane
