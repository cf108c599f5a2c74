#include "package/folder_lock.h"

#include "platform/filesystem.h"
#include "platform/readable_file.h"

namespace orvane {
namespace {

// "PARENT/.NAME.ovlock" for the folder "PARENT/NAME" (after resolving the path).
Status LockPathOf(const std::string& folder, std::string* lock_path) {
  std::string canonical;
  if (Status status = platform::CanonicalPath(folder, &canonical); !status.ok()) return status;
  std::size_t cut = canonical.size();
  while (cut > 0 && !platform::IsPathSeparator(canonical[cut - 1])) --cut;
  if (cut == 0 || cut == canonical.size()) {
    return Status::Error(folder, "has no parent folder to hold its lock");
  }
  *lock_path = canonical.substr(0, cut) + "." + canonical.substr(cut) + ".ovlock";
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
    // The holder wrote its record before it went on; reading needs no lock.
    std::string contents;
    (void)platform::ReadWholeFile(lock_path, &contents);
    FolderState state;
    ParseRecord(contents, holder, &state);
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

}  // namespace orvane
