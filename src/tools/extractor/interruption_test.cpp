// Stopping the real unzip.exe with a signal while it writes a large archive: it takes back its
// unfinished files and new folders, leaves the user's files alone, and says so; killed, it
// leaves nothing that the next run does not remove.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/test_support.h"
#include "tools/extractor/zip_fixture.h"

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kEntryTime = 1600000000;
constexpr std::int64_t kOlderTime = kEntryTime - 86400;
// Many small files, which take half a second or more to write, in a small archive.
constexpr int kNewFiles = 16384;
constexpr std::size_t kFileSize = 2048;

// Runs unzip.exe ARCHIVE in the working folder and sends it `signal` as soon as its first
// file appears in its staging folder. The watcher runs beside it, and the shell becomes unzip.exe,
// so that
// $$ is its process and its exit status is unzip.exe's own. With `ignored`, the signal is
// ignored before unzip.exe starts, as nohup does.
const char kSignalWhenStarted[] = R"(signal=$1 ignored=$2; shift 2
started() {
  for f in .unzip.exe-*/*; do [ -e "$f" ] && return 0; done
  return 1
}
(
  until started; do kill -0 $$ || exit 0; done
  kill -s "$signal" $$
) >/dev/null 2>&1 &
if [ "$ignored" = yes ]; then trap '' "$signal"; fi
exec "$@"
)";

std::string NewFileName(int number) {
  return "new/part" + std::to_string(number % 8) + "/file" + std::to_string(number);
}

// New folders with many files, and an existing folder with a file of the user's and an older
// file the archive would replace.
class InterruptionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::vector<FixtureEntry> entries;
    std::string data(kFileSize, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    for (int number = 0; number < kNewFiles; ++number) {
      entries.push_back(FixtureFile(NewFileName(number), data));
      if (number == kNewFiles / 2) {
        entries.push_back(FixtureFile("existing/replaced.txt", "from the archive"));
      }
    }
    archive_ = new TempDir;
    WriteFile(*archive_ / "big.zip", MakeZip(entries));
  }
  static void TearDownTestSuite() {
    delete archive_;
    archive_ = nullptr;
  }

  InterruptionTest() { Prepare(); }

  void Prepare() {
    fs::remove_all(folder_ / "new");
    WriteFile(folder_ / "existing/mine.txt", "the user's own");
    WriteFile(folder_ / "existing/replaced.txt", "older, from the user");
    timespec times[2] = {{kOlderTime, 0}, {kOlderTime, 0}};
    utimensat(AT_FDCWD, (folder_ / "existing/replaced.txt").c_str(), times, 0);
    before_ = DescribeTree(folder_.path());
  }

  ProgramResult RunAndSignal(const char* signal, bool ignored) {
    return RunProgram("/bin/sh",
                      {"-c", kSignalWhenStarted, "sh", signal, ignored ? "yes" : "no",
                       BinDir() + "/unzip.exe", *archive_ / "big.zip"},
                      {.working_dir = folder_.path()});
  }

  // Files anywhere in the folder whose names start with `prefix`.
  int CountFiles(const std::string& prefix) const {
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder_.path())) {
      if (entry.path().filename().string().rfind(prefix, 0) == 0) ++count;
    }
    return count;
  }

  void ExpectFullyExtracted() const {
    EXPECT_EQ(CountFiles(".unzip.exe-"), 0);
    EXPECT_EQ(CountFiles("file"), kNewFiles);
    EXPECT_EQ(ReadFile(folder_ / "existing/replaced.txt"), "from the archive");
    EXPECT_EQ(ReadFile(folder_ / "existing/mine.txt"), "the user's own");
  }

  static TempDir* archive_;
  TempDir folder_;
  std::string before_;
};

TempDir* InterruptionTest::archive_ = nullptr;

class SignalTest : public InterruptionTest,
                   public ::testing::WithParamInterface<std::pair<const char*, int>> {};

TEST_P(SignalTest, StopsAndLeavesTheFolderAsItWas) {
  auto [signal, number] = GetParam();
  // The signal is sent once extraction has begun, half a second or more before it would end;
  // a busy machine could still let it finish first, which is then checked as such and tried again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    ProgramResult result = RunAndSignal(signal, /*ignored=*/false);
    if (result.err == "unzip.exe: interrupted; nothing was extracted\n") {
      EXPECT_EQ(result.exit_code, 128 + number);
      EXPECT_EQ(DescribeTree(folder_.path()), before_);  // no staging folder, no new folder
      struct stat st {};
      ASSERT_EQ(stat((folder_ / "existing/replaced.txt").c_str(), &st), 0);
      EXPECT_EQ(st.st_mtim.tv_sec, kOlderTime);
      return;
    }
    // Too late: it came while the complete files were being renamed, or after the end.
    if (result.err.empty()) {
      EXPECT_EQ(result.exit_code, 0);
    } else {
      EXPECT_EQ(result.err, "unzip.exe: interrupted after the archive was extracted in full\n");
      EXPECT_EQ(result.exit_code, 128 + number);
    }
    ExpectFullyExtracted();
    Prepare();
  }
  ADD_FAILURE() << "extraction always ended before the signal came";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest,
                         ::testing::Values(std::pair{"INT", SIGINT}, std::pair{"QUIT", SIGQUIT},
                                           std::pair{"TERM", SIGTERM}, std::pair{"HUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.first); });

// SIGKILL cannot be caught, so a killed run leaves its unfinished files. They all lie in its
// staging folder, which the next run removes before it extracts: the packer, which runs after
// that next run in a launch, never packs one. strace kills unzip.exe at its Nth write.
class KillTest : public InterruptionTest, public ::testing::WithParamInterface<int> {};

TEST_P(KillTest, LeftoversOfAKilledRunNeverReachTheArchive) {
  std::string archive = *archive_ / "big.zip";
  ProgramResult killed =
      RunProgram("/usr/bin/strace",
                 {"-f", "-o", "/dev/null", "-e", "trace=write", "-e",
                  "inject=write:signal=SIGKILL:when=" + std::to_string(GetParam()),
                  BinDir() + "/unzip.exe", archive},
                 {.working_dir = folder_.path()});
  ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.err;
  // The leftovers: files in one staging folder at the top, nothing of the kind elsewhere.
  std::vector<fs::path> staging;
  for (const auto& entry : fs::recursive_directory_iterator(folder_.path())) {
    if (entry.path().filename().string().rfind(".unzip.exe-", 0) == 0) {
      staging.push_back(entry.path());
    }
  }
  ASSERT_EQ(staging.size(), 1u);
  EXPECT_EQ(staging[0].parent_path(), folder_.path());
  EXPECT_FALSE(fs::is_empty(staging[0]));

  ProgramResult next =
      RunProgram(BinDir() + "/unzip.exe", {archive}, {.working_dir = folder_.path()});
  ASSERT_EQ(next.exit_code, 0) << next.err;
  ExpectFullyExtracted();
  std::string repacked = *archive_ / "repacked.zip";
  ProgramResult packed =
      RunProgram(BinDir() + "/zip.exe", {"-1r", repacked, "*.*"}, {.working_dir = folder_.path()});
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  ProgramResult listing = RunProgram(BinDir() + "/unzip.exe", {"-l", repacked});
  ASSERT_EQ(listing.exit_code, 0) << listing.err;
  EXPECT_EQ(listing.out.find(".unzip.exe-"), std::string::npos);
  EXPECT_NE(listing.out.find("existing/mine.txt"), std::string::npos);
  fs::remove(repacked);
}

// At a thread's first file, and later. strace counts the writes of each thread on its own, and
// the two threads that write files share them out.
INSTANTIATE_TEST_SUITE_P(WriteNumbers, KillTest, ::testing::Values(1, 3000, kNewFiles / 2 - 2000));

TEST_F(InterruptionTest, SignalIgnoredAtStartStaysIgnored) {
  ProgramResult result = RunAndSignal("HUP", /*ignored=*/true);

  EXPECT_EQ(result.exit_code, 0) << result.err;
  ExpectFullyExtracted();
}

}  // namespace
}  // namespace orvane::testing
