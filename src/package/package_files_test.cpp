/*
 * Tests for package naming and the companion file. The naming tests check how FlattenFolderName
 * maps separators and colons and drops leading slashes, and how MakeArchivePath and
 * MakeCompanionPath compose their results. The write tests use WriteCompanionFile for CR LF
 * output, for kNewFileOnly refusing a taken name, and for errors that carry the path. The read
 * tests write raw bytes and check what ReadCompanionFile returns. That covers line ends, blanks, a
 * byte-order mark, the longest-path limit and a missing file.
 */
#include "package/package_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "testsupport/test_support.h"

namespace orvane {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// A name that began with '-' would be taken for an option by ls, rm or xdg-mime.
TEST(PackageNames, FlattenReplacesSeparatorsAndColonsButNeverBeginsWithADash) {
  // Only the leading '/' is dropped; spaces and dots stay, and each later '/' becomes '-'.
  EXPECT_EQ(FlattenFolderName("/opt/My App/v1.2"), "opt-My App-v1.2");
  // Every leading slash is skipped, and the ':' becomes '-' like a separator does.
  EXPECT_EQ(FlattenFolderName("//opt/a:b"), "opt-a-b");
  EXPECT_EQ(FlattenFolderName("C:\\Program Files\\Editor"), "C--Program Files-Editor");
  EXPECT_EQ(FlattenFolderName("\\\\server\\share\\App"), "--server-share-App");
  // find_first_not_of returns npos here; std::min clamps it to the size, so substr yields an empty
  // name rather than throwing.
  EXPECT_EQ(FlattenFolderName("/"), "");
  EXPECT_EQ(FlattenFolderName(""), "");
}

TEST(PackageNames, ArchiveAndCompanionPaths) {
  const std::string separator(1, platform::PathSeparator());  // '/', or '\\' on Windows
  // The seconds go through std::to_string, so 42 appears as "42" with no padding.
  EXPECT_EQ(MakeArchivePath("/srv/packages", "/opt/Editor", 42),
            "/srv/packages" + separator + "opt-Editor-42.ov");
  // Times after 2038 do not wrap; the start directory is used exactly as given.
  EXPECT_EQ(MakeArchivePath("/", "/a", 4102444800), "/" + separator + "a-4102444800.ov");
  // The "2" is appended without inspecting the path, so a leading '-' in the file name is kept.
  EXPECT_EQ(MakeCompanionPath("/srv/-opt-Editor-42.ov"), "/srv/-opt-Editor-42.ov2");
  EXPECT_EQ(MakeCompanionPath("rel.ov"), "rel.ov2");
}

TEST(CompanionFile, WritesTwoCrLfLines) {
  TempDir dir;
  // Trailing blanks in both values are written exactly as passed.
  ASSERT_TRUE(WriteCompanionFile(dir / "p.ov2", "/opt/App ", "/opt/App /run").ok());
  EXPECT_EQ(ReadFile(dir / "p.ov2"), "/opt/App \r\n/opt/App /run\r\n");
}

TEST(CompanionFile, NewFileOnlyLeavesAnExistingFileAlone) {
  TempDir dir;
  WriteFile(dir / "p.ov2", "someone's\r\n");
  // Commit reports the name as taken, and WriteCompanionFile turns that into kExists carrying the
  // path.
  Status status = WriteCompanionFile(dir / "p.ov2", "/a", "/a/b", CompanionWrite::kNewFileOnly);
  EXPECT_EQ(status.kind(), ErrorKind::kExists);
  EXPECT_EQ(status.path(), dir / "p.ov2");
  EXPECT_EQ(ReadFile(dir / "p.ov2"), "someone's\r\n");
  std::vector<std::string> names;
  ASSERT_TRUE(platform::ListFolderNames(dir.path(), &names).ok());
  EXPECT_EQ(names, std::vector<std::string>{"p.ov2"}) << "nothing left beside it";
}

TEST(CompanionFile, WriteFailureNamesTheFile) {
  TempDir dir;
  // The parent folder does not exist, so Create fails; the error is rebuilt with this path.
  Status status = WriteCompanionFile(dir / "missing/p.ov2", "/a", "/a/b");
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.path(), dir / "missing/p.ov2");
}

TEST(CompanionFile, ReadsLinesAsATextStreamDelivers) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string folder;
    std::string executable;
  };
  const std::string long_line(600, 'x');
  // This line is exactly MaxPathBytes bytes: the limit check is size > longest, so it still
  // passes.
  const std::string longest_path = "/" + std::string(platform::MaxPathBytes() - 1, 'p');
  const std::string bom = "\xEF\xBB\xBF";
  // In the last case, "more" falls within the bytes read but is never checked, because only two
  // lines are taken.
  const Case cases[] = {
      {"crlf", "/opt/a\r\n/opt/a/run\r\n", "/opt/a", "/opt/a/run"},
      {"lf", "/opt/a\n/opt/a/run\n", "/opt/a", "/opt/a/run"},
      {"lone cr stays", "/opt/a\rb\r\n/opt/x\r", "/opt/a\rb", "/opt/x\r"},
      {"blanks kept", "  /opt/a \r\n /opt/a/run  \r\n", "  /opt/a ", " /opt/a/run  "},
      {"one line", "/opt/a\r\n", "/opt/a", ""},
      {"no final line end", "/opt/a\r\n/opt/a/run", "/opt/a", "/opt/a/run"},
      {"long lines whole", "/" + long_line + "\r\n/" + long_line + "/r\r\n", "/" + long_line,
       "/" + long_line + "/r"},
      {"empty file", "", "", ""},
      {"byte-order mark passed over", bom + "/opt/a\r\n/opt/a/run\r\n", "/opt/a", "/opt/a/run"},
      {"only the first mark", bom + bom + "/a\r\n" + bom + "/a/r", bom + "/a", bom + "/a/r"},
      {"lines as long as the longest path", longest_path + "\r\n" + longest_path + "\r\nmore",
       longest_path, longest_path},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "p.ov2", c.bytes);
    CompanionContents contents;
    ASSERT_TRUE(ReadCompanionFile(dir / "p.ov2", &contents).ok());
    EXPECT_EQ(contents.folder, c.folder);
    EXPECT_EQ(contents.executable, c.executable);
  }
}

TEST(CompanionFile, LineLongerThanAnyPathIsRefusedNamingTheFile) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* line;
  };
  // This is one byte over the limit: the '/' plus MaxPathBytes characters.
  const std::string too_long = "/" + std::string(platform::MaxPathBytes(), 'p');
  const Case cases[] = {
      {"first line", too_long + "\r\n/a/run\r\n", "first"},
      {"first line without end", too_long, "first"},
      {"second line", "/a\r\n" + too_long + "\r\n", "second"},
      {"second line after a mark", "\xEF\xBB\xBF/a\r\n" + too_long, "second"},
      {"a long file of one line", std::string(8 * platform::MaxPathBytes(), 'x'), "first"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "p.ov2", c.bytes);
    CompanionContents contents;
    Status status = ReadCompanionFile(dir / "p.ov2", &contents);
    EXPECT_EQ(status.path(), dir / "p.ov2");
    EXPECT_EQ(status.reason(), std::string("its ") + c.line +
                                   " line is longer than the longest path this system accepts (" +
                                   std::to_string(platform::MaxPathBytes()) + " bytes)");
    // The result is built in a local and moved out only on success, so the contents stay empty on
    // error.
    EXPECT_EQ(contents.folder, "");
    EXPECT_EQ(contents.executable, "");
  }
}

TEST(CompanionFile, MissingFileIsAnErrorAndIsNotCreated) {
  TempDir dir;
  // The preset values show that the contents are cleared at entry, before the open fails.
  CompanionContents contents{"stale", "stale"};
  Status status = ReadCompanionFile(dir / "none.ov2", &contents);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.path(), dir / "none.ov2");
  EXPECT_EQ(contents.folder, "");
  EXPECT_FALSE(platform::Exists(dir / "none.ov2"));
}

}  // namespace
}  // namespace orvane
