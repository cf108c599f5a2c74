// What every RunAndWait must do, with a small child program that reports what it was given.
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_lock.h"
#include "platform/filesystem.h"
#include "testsupport/test_support.h"

namespace orvane::platform {
namespace {

using namespace std::chrono_literals;
using testing::PollUntil;
using testing::ReadFile;
using testing::SetEnvironment;
using testing::TempDir;
using testing::UnsetEnvironment;
using testing::WriteFile;

constexpr char kChild[] = ORVANE_TEST_CHILD;

class RunAndWaitTest : public ::testing::Test {
 protected:
  TempDir temp;
  std::string report = temp / "report";

  // Runs the child with `command` and `arguments`, and returns its report.
  std::string Ask(const std::string& command, const std::vector<std::string>& arguments = {},
                  const ChildOptions& options = {}) {
    std::vector<std::string> argv = {kChild, report, command};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(RunAndWait(kChild, argv, options), 0);
    return ReadFile(report);
  }
};

TEST_F(RunAndWaitTest, ArgumentsArriveUnchanged) {
  const std::vector<std::string> arguments = {"plain",
                                              "two words",
                                              "",
                                              " ",
                                              "\"quoted\"",
                                              "say \"hi\" there",
                                              "back\\slash",
                                              "trail\\",
                                              "\\\\\"",
                                              "a\\\"b c",
                                              "tab\there",
                                              "new\nline",
                                              "caf\xc3\xa9",
                                              "*?[",
                                              "$HOME",
                                              "%PATH% ^& |<>",
                                              "-"};
  std::string expected;
  for (const std::string& argument : arguments) expected += argument + '\0';
  EXPECT_EQ(Ask("arguments", arguments), expected);
}

TEST_F(RunAndWaitTest, BytesThatAreNotUtf8ArriveUnchanged) {
  if (testing::kOnWindows) {
    GTEST_SKIP() << "a Windows command line is UTF-16 text: bytes that are not UTF-8 have no "
                    "form there";
  }
  const std::vector<std::string> arguments = {"\xff\xfe", "\x80", "caf\xe9"};
  std::string expected;
  for (const std::string& argument : arguments) expected += argument + '\0';
  EXPECT_EQ(Ask("arguments", arguments), expected);
}

TEST_F(RunAndWaitTest, ChildRunsInItsFolderAndTheCallerStays) {
  std::string before;
  ASSERT_TRUE(CurrentDirectory(&before).ok());
  std::string folder;
  ASSERT_TRUE(CanonicalPath(temp / "work dir", &folder).ok());
  ASSERT_TRUE(MakeFolder(folder).ok());
  EXPECT_EQ(Ask("directory", {}, {.working_directory = folder}), folder);
  std::string after;
  ASSERT_TRUE(CurrentDirectory(&after).ok());
  EXPECT_EQ(after, before);
}

// Runs the child with `arguments` after argument 0 and returns what RunAndWait gives.
int RunChild(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {kChild};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunAndWait(kChild, argv);
}

TEST_F(RunAndWaitTest, ExitStatusComesBack) {
  std::vector<int> codes = {0, 1, 255};
  // Windows keeps all 32 bits. Wine cuts them to 8 for a Linux parent only, so this case holds
  // because the caller runs inside Wine too.
  if (testing::kOnWindows) codes.push_back(300);
  for (int code : codes) {
    EXPECT_EQ(RunChild({"-", "exit", std::to_string(code)}), code);
  }
}

TEST_F(RunAndWaitTest, ChildEndedByASignalGives128PlusItsNumber) {
#ifndef SIGKILL
  GTEST_SKIP() << "Windows ends programs without signals";
#else
  for (int signal_number : {SIGKILL, SIGTERM}) {
    EXPECT_EQ(RunChild({"-", "signal", std::to_string(signal_number)}), 128 + signal_number);
  }
#endif
}

// A request to end that comes while RunAndWait runs on a worker thread (as the programs' steps
// do while a window shows) is handled on another thread, and still passed on to the child,
// which decides how to end; the caller lives on.
TEST_F(RunAndWaitTest, RequestToEndReachesTheChildWhicheverThreadGetsIt) {
#ifndef SIGKILL
  GTEST_SKIP() << "Windows passes no requests to end between programs";
#else
  const std::string release = temp / "release";
  std::atomic<int> result{-2};
  std::thread worker([&] {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);  // so that the request goes to another thread
    result = RunAndWait(kChild, {kChild, report, "wait", release});
  });
  bool started = PollUntil([&] { return Exists(report) && ReadFile(report) == "started\n"; }, 10s);
  if (started) kill(getpid(), SIGTERM);
  bool ended = started && PollUntil([&] { return result != -2; }, 10s);
  if (!ended) WriteFile(release, "");  // lets the child go, so that the test ends
  worker.join();
  EXPECT_TRUE(started);
  EXPECT_TRUE(ended);
  EXPECT_EQ(result, 128 + SIGTERM);
#endif
}

TEST_F(RunAndWaitTest, ChildThatCannotStartGivesMinusOneAndTheReason) {
  ChildReport missing, no_folder;
  EXPECT_EQ(RunAndWait(temp / "missing", {temp / "missing"}, {}, &missing), -1);
  EXPECT_NE(missing.start_failure, "");
  EXPECT_EQ(RunAndWait(kChild, {kChild, "-", "exit", "0"}, {.working_directory = temp / "none"},
                       &no_folder),
            -1);
  EXPECT_NE(no_folder.start_failure, "");
}

TEST_F(RunAndWaitTest, LastLineOfErrorOutputIsKeptAndStillShown) {
  struct Case {
    std::string written;
    bool keep;
    std::string last_line;
  };
  const Case cases[] = {
      {"first\nsecond: why\n", true, "second: why"},
      {"first\nno line feed", true, "no line feed"},
      {"first\n\n\n", true, "first"},
      {"", true, ""},
      {"first\nsecond\n", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    ChildReport child;
    ::testing::internal::CaptureStderr();
    int status = RunAndWait(kChild, {kChild, "-", "complain", c.written},
                            {.keep_last_error_line = c.keep}, &child);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.written);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(child.last_error_line, c.last_line);
    EXPECT_EQ(child.start_failure, "");
  }
}

// Callers build a program's path relative to themselves: a relative path is taken from the
// caller's current directory, never from the folder the child is to work in.
TEST_F(RunAndWaitTest, RelativeProgramPathIsTakenFromTheCallersDirectory) {
  // "caller" holds the child; in "work", where the child works, "bin/child" is no program and
  // "bin/work-only" is the child again.
  const std::string extension = std::filesystem::path(kChild).extension().string();
  const std::string name = "child" + extension;
  const std::string work_only = "work-only" + extension;
  testing::MakeDirs(temp / "caller/bin");
  testing::MakeDirs(temp / "work/bin");
  std::filesystem::copy_file(kChild, temp / ("caller/bin/" + name));
  std::filesystem::copy_file(kChild, temp / ("work/bin/" + work_only));
  WriteFile(temp / ("work/bin/" + name), "not a program\n", 0755);
  std::string before;
  ASSERT_TRUE(CurrentDirectory(&before).ok());
  ASSERT_TRUE(testing::ChangeCurrentDirectory(temp / "caller"));

  struct Case {
    std::string program;
    std::string working_directory;
    int result;
  };
  const Case cases[] = {
      {"bin/" + name, "", 0},
      {"bin/" + name, temp / "work", 0},
      {"./bin/../bin/" + name, temp / "work", 0},
      {"bin/" + work_only, temp / "work", -1},
      {temp / ("work/bin/" + work_only), temp / "work", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunAndWait(c.program, {c.program, "-", "exit", "0"},
                         {.working_directory = c.working_directory}),
              c.result)
        << c.program << " working in \"" << c.working_directory << "\"";
  }
  EXPECT_TRUE(testing::ChangeCurrentDirectory(before));
}

TEST_F(RunAndWaitTest, EnvironmentAdditionsReachTheChild) {
  SetEnvironment("ORVANE_TEST_REPLACED", "old");
  SetEnvironment("ORVANE_TEST_REPLACED_NOT", "kept");
  std::string reported =
      Ask("environment", {"ORVANE_TEST_ADDED", "ORVANE_TEST_REPLACED", "ORVANE_TEST_REPLACED_NOT"},
          {.environment = {{"ORVANE_TEST_ADDED", "a b=c"}, {"ORVANE_TEST_REPLACED", "new"}}});
  UnsetEnvironment("ORVANE_TEST_REPLACED");
  UnsetEnvironment("ORVANE_TEST_REPLACED_NOT");
  EXPECT_EQ(reported,
            "ORVANE_TEST_ADDED=a b=c\n"
            "ORVANE_TEST_REPLACED=new\n"
            "ORVANE_TEST_REPLACED_NOT=kept\n");
}

TEST_F(RunAndWaitTest, ChildHoldsTheSharedLockAndNoOtherDescriptor) {
  std::string lock_path = temp / "app.lock";
  FileLock lock;
  ASSERT_TRUE(FileLock::TryAcquireCreating(lock_path, &lock).ok());
  WriteFile(temp / "open", "");
  int stray = open((temp / "open").c_str(), O_RDONLY);  // inheritable
  ASSERT_GE(stray, 0);
  std::string reported = Ask("descriptors", {}, {.shared_locks = {&lock}});
  close(stray);
  // The child's one open file is the caller's lock itself.
  std::string locked;
  ASSERT_TRUE(CanonicalPath(lock_path, &locked).ok());
  EXPECT_EQ(reported, locked + " locked\n");
}

TEST_F(RunAndWaitTest, ProgressReportsArriveWholeOnlyWhenAskedFor) {
  std::vector<WorkCounts> reports;
  ChildOptions options{.progress = [&](const WorkCounts& counts) { reports.push_back(counts); }};
  EXPECT_EQ(Ask("progress", {}, options), "ok");
  EXPECT_EQ(reports, (std::vector<WorkCounts>{{1, 3, 10, 30}, {2, 3, 20, 30}, {3, 3, 30, 30}}));

  EXPECT_EQ(Ask("progress"), "none");
  EXPECT_EQ(Ask("descriptors"), "");
}

// The caller must not wait for a program that the child left running with the channel open.
TEST_F(RunAndWaitTest, AProgramTheChildLeftRunningDoesNotHoldTheCaller) {
  int lingering = std::stoi(Ask("linger", {}, {.progress = [](const WorkCounts&) {}}));
  EXPECT_TRUE(testing::EndRunningProgram(lingering))
      << "RunAndWait waited for the program the child left";
}

// With descendants_left, the caller also waits for what the child started and left running, and
// hears of it once; without, it does not wait.
TEST_F(RunAndWaitTest, ProgramsTheChildLeftAreWaitedForWhenAsked) {
  std::vector<std::vector<std::string>> told;
  EXPECT_EQ(Ask("leave-writer", {},
                {.descendants_left =
                     [&](const std::vector<std::string>& left, const std::function<void()>& wait) {
                       told.push_back(left);
                       wait();
                     }}),
            "started");
  EXPECT_EQ(ReadFile(report + "-late"), "late") << "RunAndWait returned before the writer ended";
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].size(), 1u);

  std::filesystem::remove(report + "-late");
  EXPECT_EQ(Ask("leave-writer"), "started");
  EXPECT_FALSE(Exists(report + "-late")) << "RunAndWait waited without being asked to";
  EXPECT_TRUE(PollUntil([&] { return Exists(report + "-late"); }, 30s));
}

// A caller takes a lock on a file made for locking and starts a long-lived child that shares it;
// the caller is killed. The lock stays busy for everyone else while the child runs, and is free
// once the child has ended.
TEST_F(RunAndWaitTest, SharedLockOutlivesAKilledCaller) {
  const std::string lock_path = temp / "app.lock";
  const std::string release = temp / "release";
  testing::BackgroundProgram caller(kChild, {report, "hold-lock", lock_path, release});
  // The child writes its report once it runs, holding the lock.
  ASSERT_TRUE(PollUntil([&] { return Exists(report); }, 30s)) << caller.Err();
  EXPECT_EQ(caller.Kill(), testing::kKilledExitCode);

  FileLock taker;
  Status busy = FileLock::TryAcquireCreating(lock_path, &taker);
  EXPECT_EQ(busy.kind(), ErrorKind::kBusy) << busy.reason();
  WriteFile(release, "");  // the child ends
  EXPECT_TRUE(PollUntil([&] { return FileLock::TryAcquireCreating(lock_path, &taker).ok(); }, 30s));
}

}  // namespace
}  // namespace orvane::platform
