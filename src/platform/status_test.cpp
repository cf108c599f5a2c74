// The kinds of Status that callers tell apart, as real operations of the system layer give them.
#include "platform/status.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/file_lock.h"
#include "platform/filesystem.h"
#include "testsupport/test_support.h"

namespace orvane::platform {
namespace {

using testing::TempDir;
using testing::WriteFile;

// Each case provokes a real failure and checks the kind it maps to. The lock held above is what
// makes the busy case fail.
TEST(StatusTest, KindsFollowFromTheSystemsErrors) {
  TempDir temp;
  WriteFile(temp / "file", "");
  FileLock held;
  ASSERT_TRUE(FileLock::TryAcquire(temp / "file", &held).ok());
  struct Case {
    const char* what;
    std::function<Status()> call;
    ErrorKind kind;
  };
  // kNotFound comes from a missing parent folder, kExists from a file already at the name, and
  // kOther from a path that runs through a file.
  const Case cases[] = {
      {"missing", [&] { return MakeFolder(temp / "none/sub"); }, ErrorKind::kNotFound},
      {"exists", [&] { return MakeFolder(temp / "file"); }, ErrorKind::kExists},
      {"busy",
       [&] {
         // A second lock on the same file, taken while the first is still held, must be refused.
         FileLock second;
         return FileLock::TryAcquire(temp / "file", &second);
       },
       ErrorKind::kBusy},
      {"other", [&] { return MakeFolder(temp / "file/sub"); }, ErrorKind::kOther},
  };
  for (const Case& c : cases) {
    Status status = c.call();
    EXPECT_EQ(status.kind(), c.kind) << c.what << ": " << status.message();
    EXPECT_FALSE(status.ok()) << c.what;
  }
}

TEST(StatusTest, DeniedAccessIsPermission) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows ignores a folder's read-only attribute";
#else
  // Root bypasses permission bits, so the folder creation could not fail.
  if (geteuid() == 0) GTEST_SKIP() << "root may write into any folder";
#endif
  TempDir temp;
  // Read and execute but no write, so creating an entry inside is refused.
  std::filesystem::permissions(
      temp.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  Status status = MakeFolder(temp / "sub");
  // The permissions are restored before the expectation so TempDir can remove the folder even when
  // the test fails.
  std::filesystem::permissions(temp.path(), std::filesystem::perms::owner_all);
  EXPECT_EQ(status.kind(), ErrorKind::kPermission) << status.message();
}

TEST(StatusTest, MessageNamesThePathAndTheReason) {
  EXPECT_EQ(Status::FromErrno("a/b", ENOENT).message(), "a/b: " + std::string(strerror(ENOENT)));
  EXPECT_EQ(Status::Error("", "why").message(), "why");
  // Passing kNone to Error still makes a failure: the constructor turns it into kOther, so ok() is
  // never true for an error.
  EXPECT_EQ(Status::Error("p", "why", ErrorKind::kNone).kind(), ErrorKind::kOther);
  EXPECT_TRUE(Status().ok());
}

}  // namespace
}  // namespace orvane::platform
