// zip.exe run for real on real temporary folders, checked with Info-ZIP's unzip.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_lock.h"
#include "platform/filesystem.h"
#include "testsupport/test_support.h"
#include "tools/common/packer_environment.h"
#include "tools/extractor/zip_fixture.h"

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kSomeTime = 1000000000;  // 2001-09-09, long before any test runs

std::string Zip() { return BinDir() + "/zip.exe"; }
std::string Unzip() { return BinDir() + "/unzip.exe"; }

bool HaveStrace() { return !kOnWindows && fs::exists("/usr/bin/strace"); }

// Info-ZIP's zip and unzip run beside the tests on Linux only; the Windows build checks its
// archives against them from the Linux side (infozip_interop_test.sh).
constexpr char kInfoZipIsLinuxOnly[] = "Info-ZIP's zip and unzip run beside the tests on Linux";

// The last component of `path` as UTF-8.
std::string NameOf(const fs::path& path) {
  std::u8string name = path.filename().u8string();
  return std::string(name.begin(), name.end());
}

// What `path` itself is (a link is not followed).
platform::FileInfo Stat(const std::string& path) {
  platform::FileInfo info;
  platform::GetFileInfo(path, &info);
  return info;
}

// zip.exe run under strace, which injects `fault` (an strace -e inject= value) into its calls.
// (LeakSanitizer, in the debug build, cannot work under a tracer and would fail the program.)
// With `rewrite`, an existing archive is written afresh (a new file renamed over it) rather than
// updated where it lies.
ProgramResult PackUnderStrace(const std::string& folder, const std::string& archive,
                              const std::string& fault, bool rewrite = false) {
  std::vector<std::string> arguments = {"-f", "-o", "/dev/null", "-e", "inject=" + fault, Zip()};
  if (rewrite) arguments.push_back("--rewrite");
  arguments.insert(arguments.end(), {"-1r", archive, "*.*"});
  return RunProgram("/usr/bin/strace", arguments,
                    {.working_dir = folder, .env = {{"ASAN_OPTIONS", "detect_leaks=0"}}});
}

// The time now as the caller of zip.exe gives it in ORVANE_EXTRACTED_AT: "SECONDS.NANOSECONDS",
// on the clock the file system stamps changes with.
std::string TimeForExtractedAt(std::int64_t offset_seconds = 0) {
  std::int64_t seconds = 0;
  std::int32_t nanoseconds = 0;
  platform::FileSystemNow(&seconds, &nanoseconds);
  char text[48];
  std::snprintf(text, sizeof text, "%lld.%09d", static_cast<long long>(seconds + offset_seconds),
                nanoseconds);
  return text;
}

// Longer than the margin zip.exe allows between the clock and the status change times the file
// system records, so that what was done before counts as earlier than a time taken after.
void WaitPastClockMargin() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

// Where entry `name`'s local header begins in the archive's bytes; npos when it is not there.
std::size_t LocalHeaderOffset(const std::string& bytes, const std::string& name) {
  const std::string signature("PK\x03\x04", 4);
  for (std::size_t at = bytes.find(signature); at != std::string::npos && at + 30 <= bytes.size();
       at = bytes.find(signature, at + 1)) {
    std::size_t name_size = static_cast<unsigned char>(bytes[at + 26]) |
                            static_cast<unsigned char>(bytes[at + 27]) << 8;
    if (name_size == name.size() && bytes.compare(at + 30, name_size, name) == 0) return at;
  }
  return std::string::npos;
}

// Where entry `name`'s data begins in the archive's bytes.
std::size_t EntryDataOffset(const std::string& bytes, const std::string& name) {
  std::size_t header = LocalHeaderOffset(bytes, name);
  if (header == std::string::npos) return header;
  std::size_t extra_size = static_cast<unsigned char>(bytes[header + 28]) |
                           static_cast<unsigned char>(bytes[header + 29]) << 8;
  return header + 30 + name.size() + extra_size;
}

// Changes the byte at `offset` of the file in place, as a failing disk or a stray write would.
void ChangeByte(const std::string& path, std::size_t offset, unsigned char mask = 0x20) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(static_cast<std::streamoff>(offset));
  char byte = static_cast<char>(file.get());
  file.seekp(static_cast<std::streamoff>(offset));
  file.put(static_cast<char>(byte ^ mask));
}

// The names in `folder`, sorted.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.insert(NameOf(item.path()));
  return names;
}

// Whether a process holds a whole-file lock (flock) on the file at `path`, as /proc/locks tells.
bool SomeoneLocks(const std::string& path) {
  platform::FileInfo st = Stat(path);
  if (st.kind == platform::EntryKind::kNone) return false;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 fd:01:123456 0 EOF"; waiters have "->" after the number.
    std::istringstream fields(line);
    std::string number, type, advisory, mode, pid, id;
    if (fields >> number >> type >> advisory >> mode >> pid >> id && type == "FLOCK" &&
        id.substr(id.rfind(':') + 1) == std::to_string(st.inode)) {
      return true;
    }
  }
  return false;
}

// Whether a process has a nameless file (O_TMPFILE) of the folder `folder` open.
bool SomeoneHasANamelessFileIn(const std::string& folder) {
  std::error_code ignored;
  for (const auto& process : fs::directory_iterator("/proc", ignored)) {
    std::string pid = NameOf(process.path());
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", ignored)) {
      std::string target = fs::read_symlink(fd.path(), ignored).string();
      if (target.rfind(folder + "/#", 0) == 0 && target.find(" (deleted)") != std::string::npos) {
        return true;
      }
    }
  }
  return false;
}

// Waits up to ten seconds for `condition`.
bool WaitFor(const std::function<bool()>& condition) {
  for (int i = 0; i < 5000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

ProgramResult Pack(const std::string& folder, const std::string& archive,
                   const std::string& option = "-1r") {
  return RunProgram(Zip(), {option, archive, "*.*"}, {.working_dir = folder});
}

// Extracts `archive` into the new folder `destination` with Info-ZIP's unzip, or where that does
// not run beside the tests (Windows) with unzip.exe.
void ReferenceExtract(const std::string& archive, const std::string& destination) {
  MakeDirs(destination);
  ProgramResult result =
      kOnWindows ? RunProgram(Unzip(), {archive}, {.working_dir = destination})
                 : RunProgram("/usr/bin/unzip", {"-q", archive}, {.working_dir = destination});
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
}

// Tests every entry of `archive`: with Info-ZIP's unzip, or on Windows with unzip.exe.
ProgramResult ReferenceTest(const std::string& archive) {
  return kOnWindows ? RunProgram(Unzip(), {"-t", archive})
                    : RunProgram("/usr/bin/unzip", {"-tq", archive});
}

// The names of the entries of `archive`, one a line in archive order, as `unzip -Z1` lists them.
std::string EntryNames(const std::string& archive) {
  if (!kOnWindows) return RunProgram("/usr/bin/unzip", {"-Z1", archive}).out;
  // unzip.exe -l: size, date, time and mode in columns before the name, then a line of totals.
  // unzip.exe -l: a heading and a rule, a line per entry with its name from a fixed column, and
  // a rule and the totals.
  std::istringstream lines(TextOutput(RunProgram(Unzip(), {"-l", archive}).out));
  std::vector<std::string> table;
  for (std::string line; std::getline(lines, line);) table.push_back(line);
  std::string names;
  constexpr std::size_t kNameColumn = 12 + 2 + 19 + 2 + 10 + 2;
  for (std::size_t row = 2; row + 2 < table.size(); ++row) {
    names += table[row].substr(std::min(kNameColumn, table[row].size())) + "\n";
  }
  return names;
}

// DescribeTree plus every file's and folder's modification time (a link's own time is not
// restored by unzip and not compared).
std::string DescribeTreeWithTimes(const std::string& root) {
  std::set<std::string> times;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    platform::FileInfo st = Stat(item.path().string());
    if (st.kind != platform::EntryKind::kSymlink) {
      times.insert(fs::relative(item.path(), root).string() + " mtime " +
                   std::to_string(st.mtime_seconds));
    }
  }
  std::string listing = DescribeTree(root);
  for (const std::string& line : times) listing += line + "\n";
  return listing;
}

// `unzip -v` lines "compressed-size name" of every entry: shows whether data was recompressed.
std::map<std::string, std::string> CompressedSizes(const std::string& archive) {
  ProgramResult result = RunProgram("/usr/bin/unzip", {"-v", archive});
  std::map<std::string, std::string> sizes;
  std::istringstream lines(result.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string length, method, size, ratio, date, time, crc, name;
    if (fields >> length >> method >> size >> ratio >> date >> time >> crc >> name &&
        (method == "Defl:F" || method == "Defl:N" || method == "Defl:X" || method == "Stored")) {
      sizes[name] = size;
    }
  }
  return sizes;
}

std::string Listing(const std::string& folder) {
  std::string names;
  for (const auto& item : fs::directory_iterator(folder)) names += NameOf(item.path()) + "\n";
  return names;
}

std::string Text(std::size_t size, unsigned seed) {
  std::string text;
  while (text.size() < size)
    text += "line " + std::to_string(seed++ * 7919 % 100003) + " of text\n";
  text.resize(size);
  return text;
}

std::string Noise(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    seed = seed * 1103515245 + 12345;
    byte = static_cast<char>(seed >> 16);
  }
  return bytes;
}

// Everything the packer must carry over: modes, hidden entries, names without a dot or with
// bytes beyond ASCII (and, where names are bytes, not UTF-8), empty files and folders, links of
// every sort where the system makes them, and a file of several pieces.
void MakeSampleTree(const std::string& root) {
  WriteFile(root + "/program", Text(5000, 1), 0755);
  WriteFile(root + "/Makefile", "all:\n", 0644);
  WriteFile(root + "/.hidden", "secret", 0600);
  WriteFile(root + "/.config/settings.ini", "[a]\nb=1\n", 0640);
  WriteFile(root + "/readonly.txt", "do not touch", 0444);
  WriteFile(root + "/empty", "", 0644);
  WriteFile(root + "/with space.txt", "spaced", 0644);
  WriteFile(root + "/caf\xc3\xa9.txt", "utf-8 name", 0644);
  if (!kOnWindows) WriteFile(root + "/\xe9t\xe9.txt", "latin-1 name", 0644);
  // Several compression pieces, compressible and not.
  WriteFile(root + "/data/big.bin", Text(2'500'000, 2) + Noise(1'200'000, 3), 0644);
  MakeDirs(root + "/empty-folder");
  MakeDirs(root + "/deep/er/empty");
  if (SymlinksWork(root)) {
    fs::create_symlink("program", root + "/link-to-file");
    fs::create_symlink("data", root + "/link-to-folder");
    fs::create_symlink("nowhere/at/all", root + "/dangling");
    fs::create_symlink("/etc/hostname", root + "/absolute-link");
  }
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    SetFileTime(item.path().string(), kSomeTime + 17);
  }
  for (const char* folder :
       {"/empty-folder", "/deep/er/empty", "/deep/er", "/deep", "/data", "/.config", ""}) {
    SetFileTime(root + folder, kSomeTime + 33);
  }
  fs::permissions(root + "/deep/er", fs::perms(0750));
}

class PackerTest : public ::testing::Test {
 protected:
  TempDir temp;
  std::string folder = temp / "app";
  std::string archive = temp / "app.zip";

  void SetUp() override { MakeDirs(folder); }

  // Checks with `unzip -t`, extracts with Info-ZIP (unzip.exe on Windows) and compares with the
  // folder.
  void ExpectArchiveHoldsFolder() {
    ProgramResult test = ReferenceTest(archive);
    ASSERT_EQ(test.exit_code, 0) << test.out << test.err;
    std::string out = temp / ("out-" + std::to_string(++extractions_));
    ReferenceExtract(archive, out);
    EXPECT_EQ(DescribeTreeWithTimes(out), DescribeTreeWithTimes(folder));
  }

  void PackAndCheck(const std::string& option = "-1r") {
    ProgramResult result = Pack(folder, archive, option);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");  // nothing on a standard error that is not a terminal
    ExpectArchiveHoldsFolder();
  }

 private:
  int extractions_ = 0;
};

TEST_F(PackerTest, FreshPackRestoresTheTreeWithInfoZipAtEveryLevel) {
  MakeSampleTree(folder);
  for (const char* option : {"-1r", "-0r", "-9r", "-r6"}) {
    SCOPED_TRACE(option);
    fs::remove(archive);
    PackAndCheck(option);
  }
}

// The extended timestamp holds signed seconds, so unzip.exe gives back a time before 1970.
// (Info-ZIP's unzip 6.0 cannot: it ignores such a time unless the entry's MS-DOS date is in 2038
// or later, and falls back to that date, which starts in 1980.)
TEST_F(PackerTest, TimesBefore1970ComeBack) {
  const std::pair<const char*, std::int64_t> files[] = {
      {"1960-01-01", -315619200}, {"1969-12-31", -1}, {"2038-01-19", 2147483647}};
  for (const auto& [name, seconds] : files) {
    WriteFile(folder + "/" + name, name);
    SetFileTime(folder + "/" + name, seconds);
  }
  ProgramResult packed = Pack(folder, archive);
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  std::string out = temp / "out";
  MakeDirs(out);
  ProgramResult result = RunProgram(Unzip(), {archive}, {.working_dir = out});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(DescribeTreeWithTimes(out), DescribeTreeWithTimes(folder));
}

TEST_F(PackerTest, HelpAndWrongCommandLines) {
  ProgramResult help = RunProgram(Zip(), {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("usage: zip.exe -1r ARCHIVE *.*"), std::string::npos);

  WriteFile(folder + "/file", "x");
  ASSERT_EQ(Pack(folder, archive).exit_code, 0);
  std::string before = ReadFile(archive);
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"-1r"},
      {"-1r", archive},
      {"-1", archive, "*.*"},
      {"-1x", archive, "*.*"},
      {"-10r", archive, "*.*"},
      {"-1r", archive, "*"},
      {"-1r", archive, "file"},
      {"-1r", "", "*.*"},
      {"-1r", archive, "*.*", "extra"},
      {"--help", "extra"},
      {"-h"},
  };
  for (const auto& arguments : wrong) {
    ProgramResult result = RunProgram(Zip(), arguments, {.working_dir = folder});
    EXPECT_EQ(result.exit_code, 2) << ::testing::PrintToString(arguments);
    EXPECT_NE(result.err.find("usage: zip.exe -1r ARCHIVE *.*"), std::string::npos);
    EXPECT_EQ(result.out, "");
  }
  EXPECT_EQ(ReadFile(archive), before);
}

TEST_F(PackerTest, UpdateBringsTheArchiveToTheFolder) {
  MakeSampleTree(folder);
  PackAndCheck();
  struct Step {
    const char* what;
    std::function<void(const std::string& root)> change;
  };
  const std::vector<Step> steps = {
      {"add a file", [](auto& root) { WriteFile(root + "/new/file.txt", "new", 0600); }},
      {"grow a file", [](auto& root) { WriteFile(root + "/Makefile", "all: more\n", 0644); }},
      {"delete a file", [](auto& root) { fs::remove(root + "/.hidden"); }},
      {"delete a folder", [](auto& root) { fs::remove_all(root + "/deep"); }},
      {"change a mode only",
       [](auto& root) { fs::permissions(root + "/program", fs::perms(0700)); }},
      {"touch a file", [](auto& root) { SetFileTime(root + "/empty", kSomeTime + 99); }},
      {"make a file read-only",
       [](auto& root) { fs::permissions(root + "/Makefile", fs::perms(0444)); }},
      {"retarget a link",
       [](auto& root) {
         if (!fs::is_symlink(fs::symlink_status(root + "/link-to-file"))) return;
         fs::remove(root + "/link-to-file");
         fs::create_symlink("Makefile", root + "/link-to-file");
       }},
      {"file becomes a folder",
       [](auto& root) {
         fs::remove(root + "/with space.txt");
         MakeDirs(root + "/with space.txt");
       }},
      {"link becomes a file",
       [](auto& root) {
         fs::remove(root + "/dangling");
         WriteFile(root + "/dangling", "now a file");
       }},
      {"empty a folder's time",
       [](auto& root) { SetFileTime(root + "/empty-folder", kSomeTime + 5); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(folder);
    PackAndCheck();
  }
}

TEST_F(PackerTest, SameSizeEditWithinTheSameSecondIsSeen) {
  WriteFile(folder + "/state", "version 1");
  WriteFile(folder + "/other", "unchanged");
  platform::FileInfo packed = Stat(folder + "/state");
  PackAndCheck();
  // Written within the last seconds, both files are compared by content: still nothing to write.
  platform::FileInfo archived = Stat(archive);
  ASSERT_EQ(Pack(folder, archive).exit_code, 0);
  EXPECT_EQ(Stat(archive).inode, archived.inode);
  // Same size, and the time put back to the exact value the packer saw, as a second edit
  // within the same clock tick would leave it.
  WriteFile(folder + "/state", "version 2");
  SetFileTime(folder + "/state", packed.mtime_seconds, packed.mtime_nanoseconds);
  PackAndCheck();
}

TEST_F(PackerTest, NothingChangedLeavesTheArchiveFileAlone) {
  MakeSampleTree(folder);
  PackAndCheck();
  platform::FileInfo before = Stat(archive);
  std::string bytes = ReadFile(archive);
  for (int run = 0; run < 2; ++run) {
    ProgramResult result = Pack(folder, archive);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    platform::FileInfo after = Stat(archive);
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.mtime_seconds, before.mtime_seconds);
    EXPECT_EQ(after.mtime_nanoseconds, before.mtime_nanoseconds);
    EXPECT_EQ(ReadFile(archive), bytes);
  }
}

TEST_F(PackerTest, UnchangedEntriesAreCopiedNotRecompressed) {
  if (kOnWindows) GTEST_SKIP() << kInfoZipIsLinuxOnly << " (its unzip -v shows compressed sizes)";
  WriteFile(folder + "/a.txt", Text(300'000, 4));
  WriteFile(folder + "/b.txt", Text(300'000, 5));
  ASSERT_EQ(Pack(folder, archive, "-1r").exit_code, 0);
  auto fast = CompressedSizes(archive);
  WriteFile(folder + "/b.txt", Text(300'000, 6));
  SetFileTime(folder + "/b.txt", kSomeTime);
  ASSERT_EQ(Pack(folder, archive, "-9r").exit_code, 0);
  auto mixed = CompressedSizes(archive);
  EXPECT_EQ(mixed["a.txt"], fast["a.txt"]);  // copied as it was
  EXPECT_NE(mixed["b.txt"], fast["b.txt"]);  // compressed anew, at level 9
  ExpectArchiveHoldsFolder();
}

// A whole rewrite copies the entries that stay as they are stored and describes every entry
// afresh, our field with its checksum included: the next repack takes the new archive as it is.
TEST_F(PackerTest, WholeRewriteCopiesWhatStaysAndTheNextRepackTakesItAsItIs) {
  MakeSampleTree(folder);
  WriteFile(folder + "/kept.txt", Text(300'000, 4));
  WriteFile(folder + "/retimed.txt", Text(300'000, 5));
  WriteFile(folder + "/changed.txt", "old");
  PackAndCheck();
  std::uint64_t old_inode = Stat(archive).inode;
  std::map<std::string, std::string> old_sizes;
  if (!kOnWindows) old_sizes = CompressedSizes(archive);
  SetFileTime(folder + "/retimed.txt", kSomeTime);  // the same data at another time
  WriteFile(folder + "/changed.txt", "new contents");

  ProgramResult result =
      RunProgram(Zip(), {"--rewrite", "-1r", archive, "*.*"}, {.working_dir = folder});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(Stat(archive).inode, old_inode);  // a new file took the old one's place
  ExpectArchiveHoldsFolder();
  if (!kOnWindows) {
    std::map<std::string, std::string> sizes = CompressedSizes(archive);
    EXPECT_EQ(sizes["kept.txt"], old_sizes["kept.txt"]);
    EXPECT_EQ(sizes["retimed.txt"], old_sizes["retimed.txt"]);
  }
  std::string bytes = ReadFile(archive);
  ASSERT_EQ(Pack(folder, archive).exit_code, 0);
  EXPECT_EQ(ReadFile(archive), bytes);
}

TEST_F(PackerTest, UpdatesAnArchiveMadeByInfoZip) {
  if (kOnWindows) GTEST_SKIP() << kInfoZipIsLinuxOnly;
  MakeSampleTree(folder);
  ProgramResult made =
      RunProgram("/usr/bin/zip", {"-q", "-r", "-y", archive, "."}, {.working_dir = folder});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  WriteFile(folder + "/added", "added");
  PackAndCheck();
}

// Another tool may write a name twice. zip.exe takes the first entry of that name for the file
// and drops the rest, whether the file is kept as it is or written anew.
TEST_F(PackerTest, NameRepeatedByAnotherToolEndsUpOnce) {
  for (const char* contents : {"first", "changed"}) {
    SCOPED_TRACE(contents);
    WriteFile(archive, MakeZip({FixtureFile("a", "first"), FixtureFile("b", "b"),
                                FixtureFile("a", "second")}));
    WriteFile(folder + "/a", contents);
    WriteFile(folder + "/b", "b");
    for (const char* name : {"/a", "/b"}) SetFileTime(folder + name, 1600000000);
    PackAndCheck();
    EXPECT_EQ(EntryNames(archive), "a\nb\n");
  }
}

// An archive's comment (another tool's) stays through an update.
TEST_F(PackerTest, ArchiveCommentIsKept) {
  std::string made = MakeZip({FixtureFile("a", "a")});
  made[made.size() - 2] = 5;  // the comment's length, at the very end of the end record
  WriteFile(archive, made + "notes");
  WriteFile(folder + "/a", "changed");
  PackAndCheck();
  std::string updated = ReadFile(archive);
  EXPECT_EQ(updated.substr(updated.size() - 7), std::string("\x05\x00notes", 7));
}

TEST_F(PackerTest, ArchiveInsideThePackedFolderIsNotPackedIntoItself) {
  MakeSampleTree(folder);
  // The same archive named in three ways: relative, through a link (where the system makes
  // links), and a hard link to it.
  std::vector<std::string> names = {"own.zip"};
  if (SymlinksWork(temp.path())) {
    fs::create_symlink(folder, temp / "alias");
    names.push_back(temp / "alias/own.zip");
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ProgramResult result = Pack(folder, name);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::string listing = EntryNames(folder + "/own.zip");
    EXPECT_EQ(listing.find("own.zip"), std::string::npos) << listing;
    platform::FileInfo before = Stat(folder + "/own.zip");
    ASSERT_EQ(Pack(folder, name).exit_code, 0);  // and it does not see itself as a change
    EXPECT_EQ(Stat(folder + "/own.zip").inode, before.inode);
  }
  fs::create_hard_link(folder + "/own.zip", folder + "/hard-link.zip");
  ASSERT_EQ(Pack(folder, "own.zip").exit_code, 0);
  std::string listing = EntryNames(folder + "/own.zip");
  EXPECT_EQ(listing.find(".zip"), std::string::npos) << listing;
}

TEST_F(PackerTest, ArchiveNamedThroughALinkIsUpdatedWhereTheLinkPoints) {
  if (!SymlinksWork(temp.path())) GTEST_SKIP() << "this system makes no symbolic links";
  WriteFile(folder + "/a", "a");
  PackAndCheck();
  fs::create_symlink(archive, temp / "link.zip");
  WriteFile(folder + "/b", "b");
  ASSERT_EQ(Pack(folder, temp / "link.zip").exit_code, 0);
  EXPECT_TRUE(fs::is_symlink(temp / "link.zip"));
  ExpectArchiveHoldsFolder();
}

TEST_F(PackerTest, FifoIsSkippedWithAWarning) {
  WriteFile(folder + "/file", "data");
  if (!MakeFifo(folder + "/pipe")) GTEST_SKIP() << "this system has no FIFOs";
  ProgramResult result = Pack(folder, archive);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.err.find("warning: skipped " + folder + "/pipe"), std::string::npos);
  EXPECT_EQ(EntryNames(archive), "file\n");
}

// An interrupted unzip.exe leaves its staging folder at the top; our unzip.exe refuses an
// archive holding one, so packing it would lock the application out of its own package.
TEST_F(PackerTest, StagingFolderOfAnInterruptedExtractionIsNotPacked) {
  WriteFile(folder + "/file", "data");
  WriteFile(folder + "/.unzip.exe-0123456789abcdef/7", "partial");
  WriteFile(folder + "/sub/.unzip.exe-0123456789abcdef", "a file of that name below the top");
  WriteFile(folder + "/.unzip.exe-not-a-token", "an ordinary name");

  ProgramResult result = Pack(folder, archive);

  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(EntryNames(archive),
            ".unzip.exe-not-a-token\nfile\nsub/\nsub/.unzip.exe-0123456789abcdef\n");
  TempDir out;
  EXPECT_EQ(RunProgram(BinDir() + "/unzip.exe", {archive}, {.working_dir = out.path()}).exit_code,
            0);
}

TEST_F(PackerTest, MoreThan65535EntriesMakeAZip64ArchiveInfoZipReads) {
  if (kOnWindows) GTEST_SKIP() << "making 66,000 files under Wine takes longer than a test may";
  for (int group = 0; group < 110; ++group) {
    std::string sub = folder + "/g" + std::to_string(group);
    MakeDirs(sub);
    for (int i = 0; i < 600; ++i) {
      std::ofstream(sub + "/f" + std::to_string(i)) << group << '/' << i;
    }
  }
  ProgramResult result = Pack(folder, archive);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  ProgramResult test = ReferenceTest(archive);
  EXPECT_EQ(test.exit_code, 0) << test.out << test.err;
  std::string names = EntryNames(archive);
  EXPECT_EQ(std::count(names.begin(), names.end(), '\n'), 110 + 110 * 600);
  platform::FileInfo before = Stat(archive);
  ASSERT_EQ(Pack(folder, archive).exit_code, 0);
  EXPECT_EQ(Stat(archive).inode, before.inode);

  WriteFile(folder + "/g7/f7", "changed");
  ASSERT_EQ(Pack(folder, archive).exit_code, 0);
  // The one entry, to standard output: 66,000 files more to write and remove would take most
  // of the test's time.
  ProgramResult changed = RunProgram("/usr/bin/unzip", {"-p", archive, "g7/f7"});
  EXPECT_EQ(changed.exit_code, 0) << changed.err;
  EXPECT_EQ(changed.out, "changed");
}

// Every failure leaves the old archive as it was, byte for byte, leaves no new file beside it,
// and says in one line which file failed and why.
class PackerFailureTest : public PackerTest {
 protected:
  void SetUp() override {
    PackerTest::SetUp();
    WriteFile(folder + "/keep.txt", Text(10'000, 7));
    ASSERT_EQ(Pack(folder, archive).exit_code, 0);
    // Room for PackWithoutPrivileges to write a new archive beside the old one.
    fs::permissions(temp.path(), fs::perms::all);
    fs::permissions(folder, fs::perms::all);
    fs::permissions(archive, fs::perms(0666));
    RememberArchive();
  }

  void RememberArchive() {
    old_bytes_ = ReadFile(archive);
    old_inode_ = Stat(archive).inode;
    old_listing_ = Listing(temp.path());
  }

  void ExpectFailureLeftArchiveAlone(const ProgramResult& result, const std::string& culprit,
                                     const std::string& reason, int exit_status = 1) {
    EXPECT_EQ(result.exit_code, exit_status) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(culprit), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(reason), std::string::npos) << result.err;
    EXPECT_EQ(ReadFile(archive), old_bytes_);
    EXPECT_EQ(Stat(archive).inode, old_inode_);
    EXPECT_EQ(Listing(temp.path()), old_listing_);
  }

  // Runs zip.exe so that file permissions apply: as "nobody" when the tests run as root.
  ProgramResult PackWithoutPrivileges() {
    if (!RunningAsRoot()) return Pack(folder, archive);
    return RunProgram(
        "/usr/bin/setpriv",
        {"--reuid=65534", "--regid=65534", "--clear-groups", Zip(), "-1r", archive, "*.*"},
        {.working_dir = folder});
  }

 private:
  std::string old_bytes_;
  std::uint64_t old_inode_ = 0;
  std::string old_listing_;
};

constexpr char kNoReadPermission[] = "Windows keeps no permission to read in a file's mode";

TEST_F(PackerFailureTest, UnreadableFile) {
  if (kOnWindows) GTEST_SKIP() << kNoReadPermission;
  WriteFile(folder + "/locked.txt", "private", 0000);
  ExpectFailureLeftArchiveAlone(PackWithoutPrivileges(), folder + "/locked.txt",
                                "Permission denied");
}

TEST_F(PackerFailureTest, UnreadableFolder) {
  if (kOnWindows) GTEST_SKIP() << kNoReadPermission;
  WriteFile(folder + "/closed/inside.txt", "private");
  fs::permissions(folder + "/closed", fs::perms(0000));
  ProgramResult result = PackWithoutPrivileges();
  fs::permissions(folder + "/closed", fs::perms::all);
  ExpectFailureLeftArchiveAlone(result, folder + "/closed", "Permission denied");
}

TEST_F(PackerFailureTest, EmptyFolderNeverBlanksTheArchive) {
  fs::remove(folder + "/keep.txt");
  ExpectFailureLeftArchiveAlone(Pack(folder, archive), folder, "empty");
  // Nor does it create one.
  ProgramResult result = Pack(folder, temp / "other.zip");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_FALSE(fs::exists(temp / "other.zip"));
}

TEST_F(PackerFailureTest, ArchiveThatIsNotAZipIsNotOverwritten) {
  WriteFile(archive, "precious notes, not a zip archive");
  RememberArchive();
  ExpectFailureLeftArchiveAlone(Pack(folder, archive), archive, "zip archive");
}

// A caller that makes a new package asks for a new archive: an existing one, an archive or not,
// is another package's and is never updated.
TEST_F(PackerFailureTest, ExistingFileIsLeftAloneWhenANewArchiveIsAsked) {
  WriteFile(folder + "/new.txt", "new");
  for (const std::string old : {"an archive", "not an archive"}) {
    SCOPED_TRACE(old);
    if (old != "an archive") WriteFile(archive, "precious notes");
    RememberArchive();
    ProgramResult result = RunProgram(Zip(), {"-1r", archive, "*.*"},
                                      {.working_dir = folder, .env = {{kNewArchiveVariable, "1"}}});
    ExpectFailureLeftArchiveAlone(result, archive, "exists already", kArchiveNameTakenStatus);
  }
}

TEST_F(PackerFailureTest, DiskFull) {
  if (kOnWindows) GTEST_SKIP() << "the disk is made full by a shell's file-size limit";
  // A file-size limit makes writes fail the way a full disk does (EFBIG instead of ENOSPC),
  // without privileges; the signal it raises is ignored so that the write reports the error.
  WriteFile(folder + "/big.bin", Noise(3'000'000, 8));
  ProgramResult result = RunProgram(
      "/bin/sh",
      {"-c", "ulimit -f 1024; trap '' XFSZ; exec \"$0\" -1r \"$1\" '*.*'", Zip(), archive},
      {.working_dir = folder});
  ExpectFailureLeftArchiveAlone(result, archive, "File too large");
}

TEST_F(PackerFailureTest, NameTheExtractorWouldRefuse) {
  if (kOnWindows) GTEST_SKIP() << "Windows allows none of these names";
  // Legal file names here, but an archive holding them could not be unpacked again.
  for (const std::string name : {"C:notes.txt", "a\\..\\b", "\\lead"}) {
    SCOPED_TRACE(name);
    WriteFile(folder + "/" + name, "data");
    ExpectFailureLeftArchiveAlone(Pack(folder, archive), folder + "/" + name,
                                  "cannot be stored safely");
    fs::remove(folder + "/" + name);
  }
}

TEST_F(PackerFailureTest, FileThatChangesWhileBeingRead) {
  // Named to be the last entry: a failure must surface even when nothing follows it.
  std::string growing = folder + "/zz-growing.log";
  WriteFile(growing, Noise(20'000'000, 9));
  std::atomic<bool> done = false;
  std::thread writer([&] {
    std::ofstream log(growing, std::ios::app);
    while (!done) log << "more\n" << std::flush;
  });
  ProgramResult result = Pack(folder, archive);
  done = true;
  writer.join();
  ExpectFailureLeftArchiveAlone(result, SystemPath(growing), "changed while it was being packed");
}

// --- Damage in the old archive is never copied forward. ---

TEST_F(PackerFailureTest, DamagedEntryIsNotCopiedForward) {
  std::size_t data = EntryDataOffset(ReadFile(archive), "keep.txt");
  ASSERT_NE(data, std::string::npos);
  ChangeByte(archive, data + 100);
  RememberArchive();
  WriteFile(folder + "/new.txt", "new");  // something to pack, so that keep.txt is copied
  ProgramResult result = Pack(folder, archive);
  ExpectFailureLeftArchiveAlone(result, archive, "\"keep.txt\"");
  EXPECT_NE(result.err.find("damaged"), std::string::npos) << result.err;
}

TEST_F(PackerFailureTest, DamagedEntryIsFoundOnceSomethingChanged) {
  ChangeByte(archive, EntryDataOffset(ReadFile(archive), "keep.txt") + 100);
  RememberArchive();
  std::string damaged = ReadFile(archive);
  // Nothing changed: nothing is written, so nothing damaged goes forward, and nothing is read.
  ProgramResult unchanged = Pack(folder, archive);
  EXPECT_EQ(unchanged.exit_code, 0) << unchanged.err;
  EXPECT_EQ(ReadFile(archive), damaged);
  WriteFile(folder + "/new.txt", "new");
  ExpectFailureLeftArchiveAlone(Pack(folder, archive), archive, "\"keep.txt\"");
}

TEST_F(PackerFailureTest, DamagedEntryOfAnArchiveByAnotherToolIsFound) {
  if (kOnWindows) GTEST_SKIP() << kInfoZipIsLinuxOnly;
  // Info-ZIP's entries carry no checksum of ours: they are inflated and their CRCs compared.
  fs::remove(archive);
  ProgramResult made =
      RunProgram("/usr/bin/zip", {"-q", "-r", "-y", archive, "."}, {.working_dir = folder});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  ChangeByte(archive, EntryDataOffset(ReadFile(archive), "keep.txt") + 100);
  RememberArchive();
  WriteFile(folder + "/new.txt", "new");
  ExpectFailureLeftArchiveAlone(Pack(folder, archive), archive, "\"keep.txt\"");
}

TEST_F(PackerFailureTest, LocalHeaderThatDisagreesWithTheDirectory) {
  // An entry is copied, or left in place, from where its local header says: that header must
  // describe the entry as the central directory does.
  std::size_t header = LocalHeaderOffset(ReadFile(archive), "keep.txt");
  ASSERT_NE(header, std::string::npos);
  WriteFile(folder + "/new.txt", "new");  // something to pack, so that keep.txt is kept
  struct Damage {
    const char* what;
    std::size_t offset;
  };
  for (const Damage& damage : {Damage{"method", 8}, Damage{"compressed size", 18},
                               Damage{"size", 22}, Damage{"name", 30}}) {
    SCOPED_TRACE(damage.what);
    ChangeByte(archive, header + damage.offset, 0x01);
    RememberArchive();
    ExpectFailureLeftArchiveAlone(Pack(folder, archive), archive, "\"keep.txt\"");
    ChangeByte(archive, header + damage.offset, 0x01);
  }
  PackAndCheck();
}

TEST_F(PackerTest, ArchiveOfAnotherToolGetsOurChecksumsOnce) {
  if (kOnWindows) GTEST_SKIP() << kInfoZipIsLinuxOnly;
  MakeSampleTree(folder);
  ProgramResult made =
      RunProgram("/usr/bin/zip", {"-q", "-r", "-y", archive, "."}, {.working_dir = folder});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  WriteFile(folder + "/new.txt", "new");
  PackAndCheck();  // the entries kept are checked in full and get our checksums
  ProgramResult names = RunProgram("/usr/bin/unzip", {"-Z1", archive});
  std::size_t with_data = 0;
  std::istringstream lines(names.out);
  for (std::string line; std::getline(lines, line);) with_data += line.back() != '/';
  ProgramResult details = RunProgram("/usr/bin/zipinfo", {"-v", archive});
  std::size_t checksums = 0;
  for (std::size_t at = 0;
       (at = details.out.find("ID 0x564f (unknown) and 24 data bytes", at)) != std::string::npos;
       ++at) {
    ++checksums;
  }
  EXPECT_EQ(checksums, with_data) << details.out;
  platform::FileInfo before = Stat(archive);
  ASSERT_EQ(Pack(folder, archive).exit_code, 0);  // and only once
  EXPECT_EQ(Stat(archive).inode, before.inode);
}

// --- One packer at a time on one archive. ---

TEST_F(PackerFailureTest, ArchiveLockedByAnotherPackerIsLeftAlone) {
  WriteFile(folder + "/new.txt", "new");
  platform::FileLock lock;  // as another packer holds it
  ASSERT_TRUE(platform::FileLock::TryAcquire(archive, &lock).ok());
  ExpectFailureLeftArchiveAlone(Pack(folder, archive), archive,
                                "another program is updating this archive right now");
  lock = platform::FileLock();
  PackAndCheck();
}

TEST_F(PackerFailureTest, SecondPackerOnTheSameArchiveFailsAtOnce) {
  if (!HaveStrace()) GTEST_SKIP() << "needs strace";
  WriteFile(folder + "/new.txt", "new");
  std::string other = temp / "other";
  WriteFile(other + "/other.txt", "other");
  ProgramResult first;
  // The first waits two seconds before it renames its new archive over the old one.
  std::thread runner([&] {
    first = PackUnderStrace(folder, archive, "rename,renameat,renameat2:delay_enter=2000000",
                            /*rewrite=*/true);
  });
  bool locked = WaitFor([&] { return SomeoneLocks(archive); });
  ProgramResult second = Pack(other, archive);
  runner.join();
  EXPECT_TRUE(locked);
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(second.exit_code, 1) << second.err;
  EXPECT_NE(second.err.find(archive + ": another program is updating this archive right now"),
            std::string::npos)
      << second.err;
  ExpectArchiveHoldsFolder();
}

TEST_F(PackerTest, NewArchiveMadeMeanwhileByAnotherPackerIsNotReplaced) {
  if (!HaveStrace()) GTEST_SKIP() << "needs strace";
  WriteFile(folder + "/mine.txt", "mine");
  std::string other = temp / "other";
  WriteFile(other + "/other.txt", "other");
  ProgramResult first;
  // The first waits three seconds before it gives its new archive a name.
  std::thread runner(
      [&] { first = PackUnderStrace(folder, archive, "linkat,link:delay_enter=3000000"); });
  bool started = WaitFor([&] { return SomeoneHasANamelessFileIn(temp.path()); });
  ProgramResult second = Pack(other, archive);
  runner.join();
  EXPECT_TRUE(started);
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(first.exit_code, kArchiveNameTakenStatus) << first.err;
  EXPECT_NE(first.err.find(archive), std::string::npos) << first.err;
  EXPECT_EQ(std::count(first.err.begin(), first.err.end(), '\n'), 1) << first.err;
  EXPECT_EQ(EntryNames(archive), "other.txt\n");
  EXPECT_EQ(Names(temp.path()), (std::set<std::string>{"app", "app.zip", "other"}));
}

// --- Edits are seen even when their modification time was put back. ---

TEST_F(PackerTest, EditWithItsTimeRestoredIsSeen) {
  WriteFile(folder + "/state", "version 1");
  WriteFile(folder + "/other", "unchanged");
  SetFileTime(folder + "/state", kSomeTime);
  SetFileTime(folder + "/other", kSomeTime);
  PackAndCheck();
  // Same size, and the old modification time put back, as `cp -p`, `touch -r` or `rsync -t`
  // leave it.
  WriteFile(folder + "/state", "version 2");
  SetFileTime(folder + "/state", kSomeTime);
  PackAndCheck();
}

// The launcher's cycle: extract into a new folder, note the time, run the application, repack.
class PackerCycleTest : public PackerTest {
 protected:
  std::string extracted = temp / "extracted";

  void PackAndExtract() {
    ASSERT_EQ(Pack(folder, archive).exit_code, 0);
    WaitPastClockMargin();  // the archive is older than the extraction, as it is at a launch
    MakeDirs(extracted);
    ProgramResult result = RunProgram(Unzip(), {archive}, {.working_dir = extracted});
    ASSERT_EQ(result.exit_code, 0) << result.err;
  }

  ProgramResult Repack(const std::string& extracted_at) {
    return RunProgram(Zip(), {"-1r", archive, "*.*"},
                      {.working_dir = extracted, .env = {{"ORVANE_EXTRACTED_AT", extracted_at}}});
  }

  void ExpectArchiveHoldsExtractedFolder() {
    std::string out = temp / "check";
    ReferenceExtract(archive, out);
    // Not EXPECT_EQ: its diff of listings that hold megabytes would take minutes.
    std::string got = DescribeTreeWithTimes(out), expected = DescribeTreeWithTimes(extracted);
    EXPECT_TRUE(got == expected)
        << "the archive does not hold the folder: the first difference is "
        << got.substr(
               std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first -
                   got.begin(),
               200);
    EXPECT_TRUE(platform::RemoveTree(out).ok());
  }
};

TEST_F(PackerCycleTest, NothingChangedLeavesTheArchiveAlone) {
  MakeSampleTree(folder);
  PackAndExtract();
  std::string at = TimeForExtractedAt();
  platform::FileInfo before = Stat(archive);
  ProgramResult result = Repack(at);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(Stat(archive).inode, before.inode);
  EXPECT_EQ(Stat(archive).mtime_nanoseconds, before.mtime_nanoseconds);
}

TEST_F(PackerCycleTest, EditWithItsTimeRestoredIsSeen) {
  MakeSampleTree(folder);
  PackAndExtract();
  std::string at = TimeForExtractedAt();
  WriteFile(extracted + "/Makefile", "ALL:\n", 0644);  // same size, old time
  SetFileTime(extracted + "/Makefile", kSomeTime + 17);
  ProgramResult result = Repack(at);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  ExpectArchiveHoldsExtractedFolder();
}

TEST_F(PackerCycleTest, ValueThatIsMalformedOrLaterThanNowIsIgnored) {
  MakeSampleTree(folder);
  PackAndExtract();
  WaitPastClockMargin();
  // Each would hide the edit below if it were taken for a time after it.
  for (const std::string& value :
       {TimeForExtractedAt(3600), TimeForExtractedAt(3600) + "0", std::string("9999999999"),
        std::string("99999999999999999999.000000000"), std::string("9999999999.5"),
        std::string(" 9999999999.000000000"), std::string("9999999999.000000000 "),
        std::string("+9999999999.000000000"), std::string("0x99999999.000000000")}) {
    SCOPED_TRACE(value);
    WriteFile(extracted + "/Makefile", value.substr(0, 5), 0644);  // same size, old time
    SetFileTime(extracted + "/Makefile", kSomeTime + 17);
    ProgramResult result = Repack(value);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    ExpectArchiveHoldsExtractedFolder();
  }
}

TEST_F(PackerCycleTest, ArchiveChangedAfterTheExtractionIsCheckedAgain) {
  WriteFile(folder + "/data.txt", Text(10'000, 11));
  PackAndExtract();
  std::string at = TimeForExtractedAt();
  WaitPastClockMargin();
  ChangeByte(archive, EntryDataOffset(ReadFile(archive), "data.txt") + 100);
  std::string bytes = ReadFile(archive);
  WriteFile(extracted + "/new.txt", "new");  // data.txt stays where it lies, unless damaged
  ProgramResult result = Repack(at);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("\"data.txt\""), std::string::npos) << result.err;
  EXPECT_EQ(ReadFile(archive), bytes);
}

TEST_F(PackerCycleTest, UnchangedFilesAreNotReadAfterAnExtraction) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to pack a file nobody may read";
  WriteFile(folder + "/program", Text(5000, 12));
  WriteFile(folder + "/secret.txt", Text(5000, 13), 0000);  // zip.exe would fail to read it
  SetFileTime(folder + "/secret.txt", kSomeTime);
  fs::permissions(temp.path(), fs::perms::all);
  ASSERT_EQ(Pack(folder, archive).exit_code, 0);
  fs::permissions(archive, fs::perms(0644));
  WaitPastClockMargin();
  MakeDirs(extracted);
  ASSERT_EQ(RunProgram(Unzip(), {archive}, {.working_dir = extracted}).exit_code, 0);
  // Taken at once, as the launcher takes it: the extraction stamped its files moments before.
  std::string at = TimeForExtractedAt();
  auto repack_as_nobody = [&](const std::string& extracted_at) {
    return RunProgram(
        "/usr/bin/setpriv",
        {"--reuid=65534", "--regid=65534", "--clear-groups", Zip(), "-1r", archive, "*.*"},
        {.working_dir = extracted, .env = {{"ORVANE_EXTRACTED_AT", extracted_at}}});
  };
  ProgramResult result = repack_as_nobody(at);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // Without the time of the extraction, every file extracted is newer than its last check.
  ProgramResult unvouched = repack_as_nobody("");
  EXPECT_EQ(unvouched.exit_code, 1);
  EXPECT_NE(unvouched.err.find("secret.txt: Permission denied"), std::string::npos)
      << unvouched.err;
}

// What zip.exe reads from the archive and whether it writes it, seen through strace.
struct ArchiveTraffic {
  int exit_code = -1;
  std::uint64_t bytes_read = 0;
  std::vector<std::string> changes;  // the calls that write, flush or cut the archive
};

ArchiveTraffic TraceArchiveTraffic(const std::string& folder, const std::string& archive,
                                   const std::string& log, const std::string& extracted_at) {
  ProgramResult result = RunProgram(
      "/usr/bin/strace",
      {"-f", "-y", "-s", "0", "-o", log, "-e",
       "trace=read,pread64,readv,preadv,write,pwrite64,writev,pwritev,fsync,fdatasync,ftruncate",
       Zip(), "-1r", archive, "*.*"},
      {.working_dir = folder,
       .env = {{"ORVANE_EXTRACTED_AT", extracted_at}, {"ASAN_OPTIONS", "detect_leaks=0"}}});
  ArchiveTraffic traffic{.exit_code = result.exit_code};
  std::istringstream lines(ReadFile(log));
  std::string name = "/" + fs::path(archive).filename().string() + ">";
  for (std::string line; std::getline(lines, line);) {
    if (line.find(name) == std::string::npos) continue;
    std::size_t result_at = line.rfind(" = ");
    if (line.find("read") != std::string::npos && result_at != std::string::npos) {
      traffic.bytes_read += std::strtoull(line.c_str() + result_at + 3, nullptr, 10);
    } else {
      traffic.changes.push_back(line);
    }
  }
  return traffic;
}

TEST_F(PackerCycleTest, RepackReadsOnlyTheDirectoryOfWhatItLeavesAlone) {
  if (!HaveStrace()) GTEST_SKIP() << "needs strace";
  WriteFile(folder + "/large.bin", Noise(4 << 20, 5));  // incompressible: 4 MiB in the archive
  WriteFile(folder + "/settings.ini", "volume=3\n");
  SetFileTime(folder + "/large.bin", kSomeTime);
  SetFileTime(folder + "/settings.ini", kSomeTime);
  PackAndExtract();
  WaitPastClockMargin();
  std::string at = TimeForExtractedAt();
  std::uint64_t size = Stat(archive).size;
  // Far less than the entry of large.bin: the directory and the records around it.
  constexpr std::uint64_t kMostRead = 256 << 10;

  // Nothing changed, whether the launcher vouches for the archive or not: nothing is written.
  for (const std::string& vouched : {at, std::string()}) {
    SCOPED_TRACE(vouched.empty() ? "by hand" : "after an extraction");
    ArchiveTraffic traffic = TraceArchiveTraffic(extracted, archive, temp / "trace", vouched);
    EXPECT_EQ(traffic.exit_code, 0);
    EXPECT_LT(traffic.bytes_read, kMostRead);
    EXPECT_EQ(traffic.changes, std::vector<std::string>());
    EXPECT_EQ(Stat(archive).size, size);
  }

  // One small file changed after an extraction: large.bin stays where it lies, unread.
  WriteFile(extracted + "/settings.ini", "volume=7\n");
  ArchiveTraffic traffic = TraceArchiveTraffic(extracted, archive, temp / "trace", at);
  EXPECT_EQ(traffic.exit_code, 0);
  EXPECT_LT(traffic.bytes_read, kMostRead);
  EXPECT_LT(Stat(archive).size, size + kMostRead);
  ExpectArchiveHoldsExtractedFolder();
}

// --- No temporary archive outlives a killed packer's next run. ---

TEST_F(PackerFailureTest, KilledPackersNewArchiveIsRemovedByTheNextRun) {
  if (!HaveStrace()) GTEST_SKIP() << "needs strace";
  WriteFile(folder + "/new.txt", "new");
  std::string before = ReadFile(archive);
  ProgramResult killed = PackUnderStrace(
      folder, archive, "rename,renameat,renameat2:signal=SIGKILL:when=1", /*rewrite=*/true);
  EXPECT_EQ(killed.exit_code, kKilledExitCode) << killed.err;
  EXPECT_EQ(ReadFile(archive), before);
  // Killed between naming its new archive and the rename: that file lies beside the archive.
  EXPECT_EQ(Names(temp.path()).size(), 3u);
  ProgramResult next = Pack(folder, archive);
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(Names(temp.path()), (std::set<std::string>{"app", "app.zip"}));
  ExpectArchiveHoldsFolder();
}

TEST_F(PackerFailureTest, OnlyLeftoversOfItsOwnNamesAreRemoved) {
  WriteFile(archive + ".new-0a1b2c3d", "left by a killed packer");
  std::set<std::string> others = {"app.zip.new-0A1B2C3D",  "app.zip.new-0a1b2c3",
                                  "app.zip.new-0a1b2c3de", "app.zip.new-0a1b_c3d",
                                  "app.zip.new-0a1b2c3d~", "other.zip.new-0a1b2c3d",
                                  "app.zip.old-0a1b2c3d"};
  // Where names differ in case only they name one file, and such a name is no other file.
  if (platform::Exists(temp / "APP.ZIP")) others.erase("app.zip.new-0A1B2C3D");
  for (const std::string& name : others) WriteFile(temp / name, "someone else's");
  MakeDirs(temp / "app.zip.new-folder01");
  std::set<std::string> expected = others;
  expected.insert({"app", "app.zip", "app.zip.new-folder01"});
  if (SymlinksWork(temp.path())) {
    fs::create_symlink("app.zip", temp / "app.zip.new-symlink1");
    expected.insert("app.zip.new-symlink1");
  }
  ProgramResult result = Pack(folder, archive);  // nothing changed
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(Names(temp.path()), expected);
}

TEST_F(PackerTest, NewArchiveNeedsNoTemporaryName) {
  if (!HaveStrace()) GTEST_SKIP() << "needs strace";
  WriteFile(folder + "/a.txt", "a");
  // A new archive is linked in under its name without a rename: killing at one changes nothing.
  ProgramResult result =
      PackUnderStrace(folder, archive, "rename,renameat,renameat2:signal=SIGKILL:when=1");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(Names(temp.path()), (std::set<std::string>{"app", "app.zip"}));
  ExpectArchiveHoldsFolder();
}
}  // namespace
}  // namespace orvane::testing
