#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include "platform/durable_file.h"
#include "platform/replacement_file.h"

namespace orvane::platform {
namespace {

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A name beside `target` that differs on each call: "TARGET.new-XXXXXXXX".
std::string SiblingName(const std::string& target) {
  static unsigned counter = 0;
  auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  unsigned long mix = static_cast<unsigned long>(ticks) ^
                      (static_cast<unsigned long>(getpid()) << 20) ^ (++counter * 0x9e3779b9ul);
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string name = target + ".new-";
  for (int i = 0; i < 8; ++i, mix /= 36) name += kDigits[mix % 36];
  return name;
}

// Gives the nameless file open as `handle` the name `name`. Linking through /proc needs no
// privilege; AT_EMPTY_PATH serves where /proc is missing and the process may use it.
bool LinkNameless(int handle, const std::string& name, int* error) {
  std::string self = "/proc/self/fd/" + std::to_string(handle);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  *error = errno;
  if (*error == EEXIST) return false;
  if (linkat(handle, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno == EEXIST) *error = EEXIST;
  return false;
}

}  // namespace

ReplacementFile::~ReplacementFile() { Discard(); }

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      target_(std::move(other.target_)),
      name_(std::exchange(other.name_, "")) {}

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
  if (this != &other) {
    Discard();
    handle_ = std::exchange(other.handle_, -1);
    target_ = std::move(other.target_);
    name_ = std::exchange(other.name_, "");
  }
  return *this;
}

void ReplacementFile::Discard() {
  if (handle_ >= 0) close(handle_);
  handle_ = -1;
  if (!name_.empty()) unlink(name_.c_str());
  name_.clear();
}

Status ReplacementFile::Create(const std::string& target, ReplacementFile* file) {
  ReplacementFile created;
  created.target_ = target;
  std::string folder = FolderOf(target);
  created.handle_ = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (created.handle_ < 0) {
    // Not every file system makes nameless files; a named one is removed if we fail.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return Status::FromErrno(folder, errno);
    }
    do {
      created.name_ = SiblingName(target);
      created.handle_ = open(created.name_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    } while (created.handle_ < 0 && errno == EEXIST);
    if (created.handle_ < 0) {
      int err = errno;
      created.name_.clear();
      return Status::FromErrno(folder, err);
    }
  }
  *file = std::move(created);
  return Status();
}

Status ReplacementFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = pwrite(handle_, bytes, size, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Status::FromErrno(target_, errno);
    bytes += written;
    size -= static_cast<std::size_t>(written);
    offset += static_cast<std::uint64_t>(written);
  }
  return Status();
}

Status ReplacementFile::SetMode(std::uint32_t mode) {
  if (fchmod(handle_, static_cast<mode_t>(mode & 07777)) != 0) {
    return Status::FromErrno(target_, errno);
  }
  return Status();
}

Status ReplacementFile::Commit() {
  Status status;
  if (fsync(handle_) != 0) status = Status::FromErrno(target_, errno);
  while (status.ok() && name_.empty()) {
    std::string name = SiblingName(target_);
    int error = 0;
    if (LinkNameless(handle_, name, &error)) {
      name_ = name;
    } else if (error != EEXIST) {
      status = Status::FromErrno(FolderOf(target_), error);
    }
  }
  if (status.ok()) status = ReplaceFileDurably(name_, target_);
  if (status.ok()) name_.clear();  // the name now belongs to the target
  Discard();
  return status;
}

}  // namespace orvane::platform
