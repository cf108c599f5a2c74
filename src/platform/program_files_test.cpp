// What every implementation of the program files' contract must do, on real temporary folders.
#include "platform/program_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "testsupport/test_support.h"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;
using testing::MakeDirs;
using testing::TempDir;
using testing::WriteFile;

// The owner that the root-only cases give a file or folder by chown; the expected reasons name it
// as nobody.
constexpr int kNobody = 65534;

// Only the status matters: the opened file is dropped on return, which closes its handles.
Status OpenProgram(const std::string& path) {
  ProgramFile file;
  return ProgramFile::Open(path, &file);
}

// An error from Open is passed on unchanged, so a missing path reports kNotFound here, as the last
// test expects.
Status CheckTrusted(const std::string& path) {
  ProgramFile file;
  Status status = ProgramFile::Open(path, &file);
  return status.ok() ? file.CheckTrusted() : status;
}

TEST(RunningProgramFolderTest, IsTheFolderOfThisTestProgram) {
  std::string folder;
  ASSERT_TRUE(RunningProgramFolder(&folder).ok());
  // canonical resolves links and the .. step, as the running program's folder comes with links
  // resolved.
  EXPECT_EQ(folder, fs::canonical(fs::path(testing::BinDir()) / ".." / "tests").string());
}

// Open decides by what is at the path, before any trust check.
TEST(ProgramFileOpenTest, OnlyAFile) {
  TempDir temp;
  WriteFile(temp / "tool", "#!/bin/sh\n", 0755);
  MakeDirs(temp / "folder");
  struct Case {
    const char* name;
    ErrorKind kind;
  };
  // A folder opens but is refused as not a file with no particular kind, hence kOther; nothing
  // there gives kNotFound.
  for (const Case& c : {Case{"tool", ErrorKind::kNone}, Case{"folder", ErrorKind::kOther},
                        Case{"missing", ErrorKind::kNotFound}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OpenProgram(temp / c.name).kind(), c.kind);
  }
}

TEST(ProgramFileOpenTest, OnlyAnExecutableFileThroughAnyLinks) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows runs a file without an execute permission, and Wine makes no "
                  "symbolic links";
#else
  TempDir temp;
  WriteFile(temp / "tool", "#!/bin/sh\n", 0755);
  WriteFile(temp / "text", "not a program\n", 0644);
  fs::create_symlink("tool", temp / "link");
  fs::create_symlink("missing", temp / "dangling");
  struct Case {
    const char* name;
    ErrorKind kind;
  };
  // The link is relative to its own folder, so it reaches the executable tool; text at 0644 lacks
  // execute rights, and the dangling link fails as not found because opening follows it.
  for (const Case& c : {Case{"link", ErrorKind::kNone}, Case{"text", ErrorKind::kPermission},
                        Case{"dangling", ErrorKind::kNotFound}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OpenProgram(temp / c.name).kind(), c.kind);
  }
#endif
}

// A tool in `folder` (0755, in a folder of its own under the system's sticky temporary folder)
// with its own file (0755) that the case then changes; the reason names what is at fault.
TEST(CheckTrustedTest, NobodyElseMayChangeTheFileOrItsFolders) {
#ifdef _WIN32
  GTEST_SKIP() << "the cases are POSIX permission bits and owners; Windows keeps access lists";
#else
  struct Case {
    const char* name;
    std::function<void(const std::string& folder, const std::string& elsewhere)> arrange;
    std::string reason;  // empty: trusted
    bool needs_root = false;
  };
  // Each case starts from start and elsewhere, both at 0755 under temp at 0755, with tool at 0755
  // in start; {F}, {E} and {T} in a reason are replaced by the paths of start, elsewhere and temp.
  const Case cases[] = {
      {"own file in own folder", [](auto&, auto&) {}, ""},
      {"folder writable by every user", [](auto& f, auto&) { fs::permissions(f, fs::perms(0777)); },
       "its folder {F} is writable by every user"},
      {"sticky folder writable by every user",
       [](auto& f, auto&) { fs::permissions(f, fs::perms(01777)); },
       "its folder {F} is writable by every user"},
      {"folder writable by its group", [](auto& f, auto&) { fs::permissions(f, fs::perms(0775)); },
       "its folder {F} is writable by its group"},
      {"file writable by every user",
       [](auto& f, auto&) { fs::permissions(f + "/tool", fs::perms(0757)); },
       "it is writable by every user"},
      {"file writable by its group",
       [](auto& f, auto&) { fs::permissions(f + "/tool", fs::perms(0775)); },
       "it is writable by its group"},
      {"link to a file in a folder others may change",
       [](auto& f, auto& e) {
         // The tool becomes a link into elsewhere at 0777: start and the real file pass, and the
         // check of the linked file's own folder fails.
         WriteFile(e + "/real", "#!/bin/sh\n", 0755);
         fs::permissions(e, fs::perms(0777));
         fs::remove(f + "/tool");
         fs::create_symlink(e + "/real", f + "/tool");
       },
       "the folder {E} that holds the file is writable by every user"},
      {"link to a file others may change",
       [](auto& f, auto& e) {
         // Through the link the fault is the real file at 0777, and the reason gives its path as
         // the system resolves the open file.
         WriteFile(e + "/real", "#!/bin/sh\n", 0777);
         fs::remove(f + "/tool");
         fs::create_symlink(e + "/real", f + "/tool");
       },
       "the file it leads to, {E}/real, is writable by every user"},
      // Whoever may change a folder above may put another folder in place of the one below.
      {"folder above writable by every user",
       [](auto& f, auto&) { fs::permissions(fs::path(f).parent_path(), fs::perms(0777)); },
       "the folder {T} above it is writable by every user"},
      {"folder above writable by its group",
       [](auto& f, auto&) { fs::permissions(fs::path(f).parent_path(), fs::perms(0775)); },
       "the folder {T} above it is writable by its group"},
      // Others may add entries there but not move ours, as in /tmp.
      {"sticky folder above writable by every user",
       [](auto& f, auto&) { fs::permissions(fs::path(f).parent_path(), fs::perms(01777)); }, ""},
      {"link to a file below a folder others may change",
       [](auto& f, auto& e) {
         // Here the linked file's own folder sub is sound, so the fault shows only while walking
         // up from it: elsewhere is its parent at 0777, named as the folder above it.
         MakeDirs(e + "/sub");
         fs::permissions(e + "/sub", fs::perms(0755));
         WriteFile(e + "/sub/real", "#!/bin/sh\n", 0755);
         fs::permissions(e, fs::perms(0777));
         fs::remove(f + "/tool");
         fs::create_symlink(e + "/sub/real", f + "/tool");
       },
       "the folder {E} above it is writable by every user"},
      {"file of another user",
       [](auto& f, auto&) { ASSERT_EQ(chown((f + "/tool").c_str(), kNobody, kNobody), 0); },
       "it belongs to nobody", true},
      {"folder of another user",
       [](auto& f, auto&) { ASSERT_EQ(chown(f.c_str(), kNobody, kNobody), 0); },
       "its folder {F} belongs to nobody", true},
      {"folder above of another user",
       [](auto& f, auto&) {
         ASSERT_EQ(chown(fs::path(f).parent_path().c_str(), kNobody, kNobody), 0);
       },
       "the folder {T} above it belongs to nobody", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && geteuid() != 0) continue;  // only root can give a file away
    TempDir temp;
    const std::string folder = temp / "start";
    const std::string elsewhere = temp / "elsewhere";
    MakeDirs(folder);
    MakeDirs(elsewhere);
    // temp is narrowed to 0755 so that only the case makes a folder above start writable; beyond
    // temp the walk reaches the system's sticky temporary folder, which passes.
    fs::permissions(temp.path(), fs::perms(0755));
    fs::permissions(folder, fs::perms(0755));
    fs::permissions(elsewhere, fs::perms(0755));
    WriteFile(folder + "/tool", "#!/bin/sh\n", 0755);
    c.arrange(folder, elsewhere);

    Status status = CheckTrusted(folder + "/tool");

    std::string reason = c.reason;
    for (auto [mark, path] :
         {std::pair{"{F}", folder}, std::pair{"{E}", elsewhere}, std::pair{"{T}", temp.path()}}) {
      // Each mark is replaced at its first place only; 3 is the length of every mark.
      if (std::size_t at = reason.find(mark); at != std::string::npos) reason.replace(at, 3, path);
    }
    // A trusted result is compared as an empty reason, so one EXPECT covers both outcomes.
    EXPECT_EQ(status.ok() ? "" : status.reason(), reason);
    if (!status.ok()) {
      // Whatever is at fault, the error carries the path the tool was opened by.
      EXPECT_EQ(status.path(), folder + "/tool");
    }
  }
#endif
}

// The same in the terms both systems share: a file or folder that every user may write.
TEST(CheckTrustedTest, FileOrFolderEveryoneMayWriteIsNotTrusted) {
  // The words differ: POSIX systems have one "other" class, Windows lists users and groups.
  const std::string everyone =
      testing::kOnWindows ? "is writable by other users" : "is writable by every user";
  struct Case {
    const char* name;
    const char* opened;  // relative to the start folder: "" for itself, "tool" for the file
    const char* who;     // what the reason names
  };
  const Case cases[] = {
      {"own file in own folder", nullptr, ""},
      {"folder everyone may write", "", "its folder {F} "},
      {"file everyone may write", "tool", "it "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const std::string folder = temp / "start";
    MakeDirs(folder);
    fs::permissions(folder, fs::perms(0755));
    WriteFile(folder + "/tool", "#!/bin/sh\n", 0755);
    // A null opened leaves everything as made, which must be trusted.
    if (c.opened != nullptr) {
      std::string opened = std::string(c.opened).empty() ? folder : folder + "/" + c.opened;
      ASSERT_TRUE(testing::LetEveryoneWrite(opened));
    }

    Status status = CheckTrusted(folder + "/tool");

    // The expected reason is what who names plus this system's wording, with {F} then replaced by
    // the start folder's path.
    std::string reason = c.opened == nullptr ? "" : c.who + everyone;
    if (std::size_t at = reason.find("{F}"); at != std::string::npos) reason.replace(at, 3, folder);
    EXPECT_EQ(status.ok() ? "" : status.reason(), reason);
  }
}

TEST(CheckTrustedTest, NothingThereIsNotFound) {
  TempDir temp;
  EXPECT_EQ(CheckTrusted(temp / "missing").kind(), ErrorKind::kNotFound);
}

}  // namespace
}  // namespace orvane::platform
