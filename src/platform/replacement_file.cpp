// The parts of ReplacementFile that every platform shares: its life as an owner.
#include "platform/replacement_file.h"

#include <utility>

namespace orvane::platform {

// Discard closes the file and removes any temporary name, so an uncommitted file disappears with
// its owner.
ReplacementFile::~ReplacementFile() { Discard(); }

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : handle_(std::move(other.handle_)),
      create_only_(other.create_only_),
      target_(std::move(other.target_)),
      name_(std::exchange(other.name_, "")) {}

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
  if (this != &other) {
    // Whatever this object held before is discarded first, as its destructor would do.
    Discard();
    handle_ = std::move(other.handle_);
    create_only_ = other.create_only_;
    target_ = std::move(other.target_);
    name_ = std::exchange(other.name_, "");
  }
  return *this;
}

// The first failing step skips the rest; the local file's destructor then removes what Create
// made, and the target stays as it was.
Status ReplaceFileContents(const std::string& target, const std::string& contents) {
  ReplacementFile file;
  Status status = ReplacementFile::Create(target, &file);
  if (status.ok()) status = file.WriteAt(0, contents.data(), contents.size());
  if (status.ok()) status = file.Commit();
  return status;
}

}  // namespace orvane::platform
