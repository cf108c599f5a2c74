// The result of an operation that can fail: nothing when it succeeded, otherwise the path it
// was working on and the system's reason. The platform layer returns these and never prints;
// the one place that shows an error (a program's main or a dialog handler) words the sentence.
#pragma once

#include <string>
#include <utility>

namespace orvane {

class Status {
 public:
  Status() = default;  // success

  static Status Error(std::string path, std::string reason) {
    return Status(std::move(path), std::move(reason));
  }
  // The reason is the system's text for the error number (strerror).
  static Status FromErrno(std::string path, int error_number);

  bool ok() const { return reason_.empty(); }
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }
  // "PATH: REASON", or "REASON" when no path is known.
  std::string message() const;

 private:
  Status(std::string path, std::string reason)
      : path_(std::move(path)), reason_(reason.empty() ? "unknown error" : std::move(reason)) {}

  std::string path_;
  std::string reason_;
};

}  // namespace orvane
