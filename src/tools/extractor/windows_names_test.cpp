// unzip.exe and zip.exe on Windows: names with blanks and letters beyond ASCII make the round
// trip, and entry names that are plain bytes on a POSIX system but mean something else to Windows
// (a separator, a hidden data stream, a device, a name that Windows shortens) are refused before
// anything appears in the folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "testsupport/test_support.h"
#include "tools/extractor/zip_fixture.h"

namespace orvane::testing {
namespace {

ProgramResult RunTool(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& folder) {
  return RunProgram(BinDir() + "/" + program, arguments, {.working_dir = folder});
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  EXPECT_TRUE(platform::ListFolderNames(folder, &names).ok()) << folder;
  return names;
}

TEST(WindowsNamesTest, TreeMakesTheRoundTrip) {
  if (!testing::kOnWindows) GTEST_SKIP() << "about names on Windows";
  TempDir temp;
  const std::string source = temp / "Quelle \xc3\xa4";
  WriteFile(source +
                "/Daten/\xc3\x9c"
                "bung 1.txt",
            "eins\r\n");
  WriteFile(source + "/Daten/leer.txt", "");
  WriteFile(source + "/\xe6\x97\xa5\xe6\x9c\xac.bin", std::string(200000, 'x'));
  MakeDirs(source + "/empty folder");
  const std::string archive = temp / "Archiv \xc3\xa4.zip";

  ProgramResult packed = RunTool("zip.exe", {"-1r", archive, "*.*"}, source);
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  MakeDirs(temp / "Ziel");
  ProgramResult extracted = RunTool("unzip.exe", {archive}, temp / "Ziel");
  ASSERT_EQ(extracted.exit_code, 0) << extracted.err;

  EXPECT_EQ(DescribeTree(temp / "Ziel"), DescribeTree(source));
}

TEST(WindowsNamesTest, NamesThatWindowsReadsOtherwiseAreRefused) {
  if (!testing::kOnWindows) GTEST_SKIP() << "these are plain names on a POSIX system";
  const char* names[] = {
      "a\\b",
      "dir\\..\\..\\outside",
      "file.txt:hidden",
      "file.txt::$DATA",
      "CON",
      "nul.txt",
      "sub/AUX",
      "com1.log",
      "trailing.",
      "trailing ",
      "what?.txt",
      "pipe|name",
      "less<more",
      "star*",
      "tab\tname",
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    TempDir temp;
    MakeDirs(temp / "work");
    WriteFile(temp / "archive.zip",
              MakeZip({FixtureFile("first.txt", "fine"), FixtureFile(name, "hostile")}));

    ProgramResult result = RunTool("unzip.exe", {temp / "archive.zip"}, temp / "work");

    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(Names(temp / "work"), std::vector<std::string>{}) << result.err;
    EXPECT_EQ(Names(temp.path()), (std::vector<std::string>{"archive.zip", "work"}));
  }
}

}  // namespace
}  // namespace orvane::testing
