// Where the programs find their tools, told by ovpack run for real from an installed layout
// (PREFIX/bin/ovpack, PREFIX/libexec/orvane/) in a start directory: each zip.exe placed here
// (logging_tool.cpp) writes its path (or the name the test gives it) into a log, then packs with
// the real zip.exe.
// Where what happens between the lookup and the run matters, the lookup runs in the test itself.
#include "package/tool_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "package/child_programs.h"
#include "testsupport/program_test_names.h"
#include "testsupport/recording_interface.h"
#include "testsupport/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace testing::program_test_names;

class ToolLookupTest : public ::testing::Test {
 protected:
  ToolLookupTest()
      : start_(root_ / "start dir"),
        bin_(root_ / "prefix/bin"),
        libexec_(root_ / "prefix/libexec/orvane"),
        log_(root_ / "ran.log") {}

  void SetUp() override {
    MakeDirs(start_);
    MakeDirs(bin_);
    MakeDirs(libexec_);
    fs::permissions(root_.path(), fs::perms(0755));
    fs::permissions(start_, fs::perms(0755));
    testing::CopyPrograms(bin_, {testing::ProgramFileName("ovpack")});
  }

  // A zip.exe in `folder` that logs its path and packs with the real one.
  void PutTool(const std::string& folder) {
    fs::copy_file(testing::TestProgramFolder() + "/" + testing::ProgramFileName("logging_tool"),
                  folder + "/zip.exe", fs::copy_options::overwrite_existing);
    WriteFile(folder + "/zip.exe.say", log_ + "\n" + folder + "/zip.exe\n");
  }

  // Runs `program` in the start directory on a new application folder; its messages with
  // Windows line ends read as Unix ones.
  ProgramResult Pack(const std::string& program) {
    const std::string folder = root_ / "apps/App";
    // Windows starts a program by its name's extension.
    const std::string run = folder + (testing::kOnWindows ? "/run.bat" : "/run");
    WriteFile(run, "#!/bin/sh\n", 0755);
    ProgramResult result = RunProgram(program, {folder, run}, {.working_dir = start_});
    result.err = testing::TextOutput(result.err);
    return result;
  }

  std::string Ovpack() const { return bin_ + "/" + testing::ProgramFileName("ovpack"); }

  std::string Ran() { return fs::exists(log_) ? ReadFile(log_) : ""; }

  TempDir root_;
  const std::string start_;
  const std::string bin_;
  const std::string libexec_;
  const std::string log_;
};

TEST_F(ToolLookupTest, StartDirectoryThenProgramFolderThenLibexec) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<std::string()> used;  // the zip.exe that ran
    bool posix_only = false;            // permission bits, which Windows does not keep
  };
  const Case cases[] = {
      {"everywhere",
       [&] {
         PutTool(start_);
         PutTool(bin_);
         PutTool(libexec_);
       },
       [&] { return start_ + "/zip.exe"; }},
      {"beside the program and in libexec",
       [&] {
         PutTool(bin_);
         PutTool(libexec_);
       },
       [&] { return bin_ + "/zip.exe"; }},
      {"in libexec only", [&] { PutTool(libexec_); }, [&] { return libexec_ + "/zip.exe"; }},
      // Anybody may have put it into a folder that everybody may write to.
      {"start directory writable by other users",
       [&] {
         PutTool(start_);
         PutTool(libexec_);
         ASSERT_TRUE(testing::LetEveryoneWrite(start_));
       },
       [&] { return libexec_ + "/zip.exe"; }},
      {"start directory writable by every user, sticky",
       [&] {
         PutTool(start_);
         PutTool(libexec_);
         fs::permissions(start_, fs::perms(01777));
       },
       [&] { return libexec_ + "/zip.exe"; }, true},
      {"start directory's tool writable by its group",
       [&] {
         PutTool(start_);
         PutTool(bin_);
         fs::permissions(start_ + "/zip.exe", fs::perms(0775));
       },
       [&] { return bin_ + "/zip.exe"; }, true},
      // Anybody may have put another folder in its place.
      {"folder above the start directory writable by every user",
       [&] {
         PutTool(start_);
         PutTool(libexec_);
         fs::permissions(root_.path(), fs::perms(0777));
       },
       [&] { return libexec_ + "/zip.exe"; }, true},
      // Others may add entries there but not move ours, as in /tmp.
      {"sticky folder above the start directory writable by every user",
       [&] {
         PutTool(start_);
         PutTool(libexec_);
         fs::permissions(root_.path(), fs::perms(01777));
       },
       [&] { return start_ + "/zip.exe"; }, true},
      {"start directory's tool not executable",
       [&] {
         PutTool(start_);
         PutTool(libexec_);
         fs::permissions(start_ + "/zip.exe", fs::perms(0644));
       },
       [&] { return libexec_ + "/zip.exe"; }, true},
  };
  for (const Case& c : cases) {
    if (testing::kOnWindows && c.posix_only) continue;
    SCOPED_TRACE(c.name);
    // A start directory of its own: the package of the case before has this one's name.
    fs::remove_all(start_);
    MakeDirs(start_);
    for (const std::string& folder : {bin_, libexec_}) fs::remove(folder + "/zip.exe");
    fs::remove(log_);
    fs::permissions(root_.path(), fs::perms(0755));
    fs::permissions(start_, fs::perms(0755));
    c.arrange();

    ProgramResult result = Pack(Ovpack());

    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(Ran(), c.used() + "\n");
  }
}

// The tool that runs is the file that was checked, whatever its path leads to by the time it
// starts. Each tool here carries its name in itself, whatever lies beside it: a shell script.
TEST_F(ToolLookupTest, RunsTheFileThatWasCheckedWhenItsPathChangesAfterwards) {
  if (testing::kOnWindows) GTEST_SKIP() << "the tools here are shell scripts";
  auto put_script_tool = [&](const std::string& folder, const std::string& name) {
    WriteFile(folder + "/zip.exe",
              "#!/bin/sh\necho '" + name + "' >> '" + log_ + "'\nexec '" + testing::BinDir() +
                  "/zip.exe' \"$@\"\n",
              0755);
  };
  const std::string moved = root_ / "start dir moved away";
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"tool removed and another put in its place",
       [&] {
         fs::remove(start_ + "/zip.exe");
         put_script_tool(start_, "another");
       }},
      {"start directory moved away and another put in its place",
       [&] {
         fs::rename(start_, moved);
         MakeDirs(start_);
         fs::permissions(start_, fs::perms(0755));
         put_script_tool(start_, "another");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& folder : {start_, moved, root_ / "apps"}) fs::remove_all(folder);
    fs::remove(log_);
    MakeDirs(start_);
    fs::permissions(start_, fs::perms(0755));
    put_script_tool(start_, "checked");
    const std::string folder = root_ / "apps/App";
    WriteFile(folder + "/run", "#!/bin/sh\n", 0755);

    const ToolLookup lookup = FindTool(kPackerName, start_);
    ASSERT_TRUE(lookup.found());
    c.change();
    const int status = RunPackCommand(lookup.tool, folder, root_ / "apps/App.ov");

    EXPECT_EQ(status, 0);
    EXPECT_EQ(Ran(), "checked\n");
  }
}

// The program's folder is where its file lies, not where a link to it does.
TEST_F(ToolLookupTest, ProgramStartedThroughALinkUsesItsOwnFolder) {
  if (!testing::SymlinksWork(root_.path())) GTEST_SKIP() << "symbolic links cannot be made here";
  PutTool(libexec_);
  fs::create_symlink(Ovpack(), root_ / "ovpack link");

  ProgramResult result = Pack(root_ / "ovpack link");

  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(Ran(), libexec_ + "/zip.exe\n");
}

TEST_F(ToolLookupTest, NotFoundNamesThePlacesAndWhatWasPassedOver) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<std::string()> passed_over;
  };
  const Case cases[] = {
      {"nowhere", [] {}, [] { return ""; }},
      {"only in a start directory writable by every user",
       [&] {
         PutTool(start_);
         ASSERT_TRUE(testing::LetEveryoneWrite(start_));
       },
       [&] {
         // POSIX systems have one "other" class, Windows lists users and groups.
         return "\nPassed over " + start_ + "/zip.exe: its folder " + start_ +
                (testing::kOnWindows ? " is writable by other users."
                                     : " is writable by every user.");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(start_ + "/zip.exe");
    fs::permissions(start_, fs::perms(0755));
    c.arrange();

    ProgramResult result = Pack(Ovpack());

    EXPECT_EQ(result.exit_code, 1);
    // Paths as the system writes them.
    EXPECT_EQ(result.err, testing::SystemPath("ovpack: " +
                                              testing::WithoutAborted(testing::ToolNotFoundText(
                                                  "Compression program zip.exe not found.", start_,
                                                  bin_, c.passed_over())) +
                                              "\n"));
    EXPECT_EQ(Ran(), "");
    EXPECT_TRUE(fs::exists(root_ / "apps/App")) << "the folder stays";
  }
}

// A program started in a folder that was removed meanwhile says so under its own caption.
TEST(ReadStartDirectory, VanishedStartDirectoryIsReported) {
  if (testing::kOnWindows) GTEST_SKIP() << "Windows removes no folder that is a current directory";
  TempDir dir;
  const fs::path previous = fs::current_path();
  MakeDirs(dir / "gone");
  fs::current_path(dir / "gone");
  fs::remove(dir / "gone");
  testing::RecordingInterface ui;

  EXPECT_FALSE(ReadStartDirectory("UnOV", ui));
  fs::current_path(previous);

  EXPECT_EQ(ui.log, (std::vector<std::string>{"box UnOV [error]: Unable to read the current "
                                              "directory: No such file or directory"}));
}

}  // namespace
}  // namespace orvane
