// The progress channel of zip.exe and unzip.exe, run for real on a real folder: the caller that
// opens one gets reports that only grow and end at the totals; a caller that has gone does not
// fail the tool; and without the channel nothing about the tools changes.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/process.h"
#include "testsupport/test_support.h"

namespace orvane {
namespace {

using platform::WorkCounts;
using testing::BinDir;
using testing::DescribeTree;
using testing::ProgramResult;
using testing::RunProgram;
using testing::TempDir;
using testing::WriteFile;

constexpr std::uint64_t kFiles = 12;

// One run of a tool: its command line, run in the folder it works in.
struct ToolRun {
  std::string name;
  std::vector<std::string> arguments;  // argument 0 not included
  std::string working_dir;
};

class ProgressChannelTest : public ::testing::Test {
 protected:
  ProgressChannelTest() {
    std::mt19937 random(42);
    for (std::uint64_t i = 0; i < kFiles; ++i) {
      std::string data(64 * 1024 * (i + 1), '\0');
      for (char& byte : data) byte = static_cast<char>(random());
      WriteFile(folder_ / ("dir " + std::to_string(i % 3) + "/file " + std::to_string(i)), data);
      bytes_ += data.size();
    }
    testing::MakeDirs(folder_ / "empty");
  }

  ToolRun Pack() { return {"zip.exe", {"-1r", archive_, "*.*"}, folder_.path()}; }
  ToolRun Extract() { return {"unzip.exe", {archive_}, out_.path()}; }

  // Runs the tool through RunAndWait with a progress channel; its reports.
  std::vector<WorkCounts> RunReporting(const ToolRun& run) {
    std::string program = BinDir() + "/" + run.name;
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), run.arguments.begin(), run.arguments.end());
    std::vector<WorkCounts> reports;
    EXPECT_EQ(platform::RunAndWait(
                  program, argv,
                  {.working_directory = run.working_dir,
                   .progress = [&](const WorkCounts& counts) { reports.push_back(counts); }}),
              0);
    return reports;
  }

  TempDir folder_;
  TempDir out_;
  TempDir scratch_;
  const std::string archive_ = scratch_ / "app.ov";
  std::uint64_t bytes_ = 0;
};

TEST_F(ProgressChannelTest, ReportsGrowAndEndAtTheTotals) {
  for (const ToolRun& run : {Pack(), Extract()}) {
    SCOPED_TRACE(run.name);
    std::vector<WorkCounts> reports = RunReporting(run);
    ASSERT_GE(reports.size(), 2u) << "at least the start and the end";
    EXPECT_EQ(reports.front(), (WorkCounts{0, kFiles, 0, bytes_}));
    EXPECT_EQ(reports.back(), (WorkCounts{kFiles, kFiles, bytes_, bytes_}));
    for (std::size_t i = 1; i < reports.size(); ++i) {
      EXPECT_EQ(reports[i].files_total, kFiles);
      EXPECT_EQ(reports[i].bytes_total, bytes_);
      EXPECT_GE(reports[i].files_done, reports[i - 1].files_done);
      EXPECT_GE(reports[i].bytes_done, reports[i - 1].bytes_done);
    }
  }
  EXPECT_EQ(DescribeTree(out_.path()), DescribeTree(folder_.path()));
}

// A caller that has gone (the reading end closed) fails the tool's first report (and raises
// SIGPIPE on POSIX systems); the tool goes on, silent, and completes its work.
TEST_F(ProgressChannelTest, AReaderThatHasGoneDoesNotFailTheTool) {
  testing::PipeWithoutReader channel;
  for (const ToolRun& run : {Pack(), Extract()}) {
    SCOPED_TRACE(run.name);
    ProgramResult result = RunProgram(
        BinDir() + "/" + run.name, run.arguments,
        {.working_dir = run.working_dir, .env = {{"ORVANE_PROGRESS_FD", channel.number()}}});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
  }
  EXPECT_EQ(DescribeTree(out_.path()), DescribeTree(folder_.path()));
}

// Without the variable, or with one that names no pipe (a stale value, a standard stream, a
// file the tool opens itself), the tools write nothing more and nothing else.
TEST_F(ProgressChannelTest, WithoutAChannelNothingChanges) {
  for (std::string value : {"", "unset", "2", "1", "0", "7", "x"}) {
    SCOPED_TRACE("ORVANE_PROGRESS_FD=" + value);
    TempDir out;
    testing::MakeDirs(out / "tree");
    std::map<std::string, std::string> env;
    if (value != "unset") env["ORVANE_PROGRESS_FD"] = value;
    std::string archive = out / "app.ov";
    ProgramResult packed = RunProgram(BinDir() + "/zip.exe", {"-1r", archive, "*.*"},
                                      {.working_dir = folder_.path(), .env = env});
    EXPECT_EQ(packed.exit_code, 0) << packed.err;
    EXPECT_EQ(packed.err + packed.out, "");
    ProgramResult extracted =
        RunProgram(BinDir() + "/unzip.exe", {archive}, {.working_dir = out / "tree", .env = env});
    EXPECT_EQ(extracted.exit_code, 0) << extracted.err;
    EXPECT_EQ(extracted.err + extracted.out, "");
    EXPECT_EQ(DescribeTree(out / "tree"), DescribeTree(folder_.path()));
    if (!testing::kOnWindows) {  // Info-ZIP's unzip runs beside the tests only on POSIX systems
      EXPECT_EQ(testing::InfoZipTree(archive), DescribeTree(folder_.path()));
    }
  }
}

}  // namespace
}  // namespace orvane
