#include "package/folder_lock.h"

#include <string_view>

#include "platform/filesystem.h"
#include "platform/readable_file.h"

namespace orvane {
namespace {

constexpr std::string_view kLockPrefix = ".";
constexpr std::string_view kLockSuffix = ".ovlock";

// "PARENT/.NAME.ovlock" for the folder "PARENT/NAME" (after resolving the path).
Status LockPathOf(const std::string& folder, std::string* lock_path) {
  std::string canonical;
  if (Status status = platform::CanonicalPath(folder, &canonical); !status.ok()) return status;
  std::size_t cut = canonical.size();
  while (cut > 0 && !platform::IsPathSeparator(canonical[cut - 1])) --cut;
  if (cut == 0 || cut == canonical.size()) {
    return Status::Error(folder, "has no parent folder to hold its lock");
  }
  *lock_path = canonical.substr(0, cut) + std::string(kLockPrefix) + canonical.substr(cut) +
               std::string(kLockSuffix);
  return Status();
}

constexpr struct {
  FolderState state;
  const char* word;
} kStateWords[] = {{FolderState::kUnpacking, "unpacking"},
                   {FolderState::kUnpacked, "unpacked"},
                   {FolderState::kRemoving, "removing"}};

// The record is the archive path on one line and the state on the next.
void ParseRecord(const std::string& contents, std::string* package, FolderState* state) {
  const std::size_t end = contents.find('\n');
  *package = end == std::string::npos ? std::string() : contents.substr(0, end);
  *state = FolderState::kUnpacking;
  const std::string rest = end == std::string::npos ? std::string() : contents.substr(end + 1);
  for (const auto& known : kStateWords) {
    if (rest == std::string(known.word) + "\n") *state = known.state;
  }
}

const char* StateWord(FolderState state) {
  for (const auto& known : kStateWords) {
    if (known.state == state) return known.word;
  }
  return "unpacking";
}

// The record of the lock file at `lock_path`, which another program holds: it wrote the record
// before it went on, and reading needs no lock. Nothing longer than a path is read.
std::string RecordOfHeldLock(const std::string& lock_path) {
  std::string contents;
  (void)platform::ReadFileStart(lock_path, platform::MaxPathBytes() + 1, &contents);
  std::string package;
  FolderState state;
  ParseRecord(contents, &package, &state);
  return package;
}

// The application folder NAME of the lock file name ".NAME.ovlock", or empty for another name.
std::string_view FolderOfLockName(std::string_view name) {
  if (name.size() <= kLockPrefix.size() + kLockSuffix.size() || !name.starts_with(kLockPrefix) ||
      !name.ends_with(kLockSuffix)) {
    return {};
  }
  return name.substr(kLockPrefix.size(), name.size() - kLockPrefix.size() - kLockSuffix.size());
}

}  // namespace

FolderLock::~FolderLock() {
  if (file_.held() && recorded_package_.empty()) (void)file_.RemoveFile();
}

Status FolderLock::Acquire(const std::string& folder, FolderLock* lock, std::string* holder) {
  holder->clear();
  std::string lock_path;
  if (Status status = LockPathOf(folder, &lock_path); !status.ok()) return status;
  FolderLock taken;
  Status status = platform::FileLock::TryAcquireCreating(lock_path, &taken.file_);
  if (status.kind() == ErrorKind::kBusy) {
    *holder = RecordOfHeldLock(lock_path);
    return status;
  }
  if (!status.ok()) return status;
  std::string contents;
  if (status = taken.file_.Read(&contents); !status.ok()) return status;
  ParseRecord(contents, &taken.recorded_package_, &taken.recorded_state_);
  *lock = std::move(taken);
  return Status();
}

Status FolderLock::Record(const std::string& archive, FolderState state) {
  if (Status status = file_.Write(archive + "\n" + StateWord(state) + "\n"); !status.ok()) {
    return status;
  }
  recorded_package_ = archive;
  recorded_state_ = state;
  return Status();
}

Status FolderLock::Forget() {
  recorded_package_.clear();
  return file_.RemoveFile();
}

Status FindRunningLaunchInside(const std::string& folder, std::optional<RunningLaunch>* found) {
  found->reset();
  // The walk starts where a link to the folder leads, as the packer does.
  std::string root;
  if (Status status = platform::CanonicalPath(folder, &root); !status.ok()) return status;
  return platform::WalkTree(root, [&](const platform::TreeEntry& entry) {
    const std::string_view relative = entry.relative_path;
    const std::size_t cut = relative.rfind('/') + 1;  // 0 when at the top
    const std::string_view application = FolderOfLockName(relative.substr(cut));
    if (*found || entry.info.kind != platform::EntryKind::kFile || application.empty()) {
      return Status();
    }
    const std::string lock_path = platform::JoinPath(root, relative);
    platform::FileLock probe;  // taken for a moment when nobody holds it, and let go at once
    if (platform::FileLock::TryAcquire(lock_path, &probe).kind() == ErrorKind::kBusy) {
      *found = RunningLaunch{platform::JoinPath(folder, std::string(relative.substr(0, cut)) +
                                                            std::string(application)),
                             RecordOfHeldLock(lock_path)};
    }
    return Status();
  });
}

}  // namespace orvane
