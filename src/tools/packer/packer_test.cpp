// zip.exe run for real on real temporary folders, checked with Info-ZIP's unzip.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/test_support.h"

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kSomeTime = 1000000000;  // 2001-09-09, long before any test runs

std::string Zip() { return BinDir() + "/zip.exe"; }

ProgramResult Pack(const std::string& folder, const std::string& archive,
                   const std::string& option = "-1r") {
  return RunProgram(Zip(), {option, archive, "*.*"}, {.working_dir = folder});
}

// Extracts `archive` with Info-ZIP's unzip into the new folder `destination`.
void InfoZipExtract(const std::string& archive, const std::string& destination) {
  MakeDirs(destination);
  ProgramResult result =
      RunProgram("/usr/bin/unzip", {"-q", archive}, {.working_dir = destination});
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
}

void SetTime(const std::string& path, std::int64_t seconds, long nanoseconds = 0) {
  timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

struct stat Stat(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

// DescribeTree plus every file's and folder's modification time (a link's own time is not
// restored by unzip and not compared).
std::string DescribeTreeWithTimes(const std::string& root) {
  std::set<std::string> times;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    struct stat st = Stat(item.path().string());
    if (!S_ISLNK(st.st_mode)) {
      times.insert(fs::relative(item.path(), root).string() + " mtime " +
                   std::to_string(st.st_mtim.tv_sec));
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
  for (const auto& item : fs::directory_iterator(folder))
    names += item.path().filename().string() + "\n";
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
// bytes beyond ASCII, empty files and folders, links of every sort, and a file of several pieces.
void MakeSampleTree(const std::string& root) {
  WriteFile(root + "/program", Text(5000, 1), 0755);
  WriteFile(root + "/Makefile", "all:\n", 0644);
  WriteFile(root + "/.hidden", "secret", 0600);
  WriteFile(root + "/.config/settings.ini", "[a]\nb=1\n", 0640);
  WriteFile(root + "/readonly.txt", "do not touch", 0444);
  WriteFile(root + "/empty", "", 0644);
  WriteFile(root + "/with space.txt", "spaced", 0644);
  WriteFile(root + "/caf\xc3\xa9.txt", "utf-8 name", 0644);
  WriteFile(root + "/\xe9t\xe9.txt", "latin-1 name", 0644);
  // Several compression pieces, compressible and not.
  WriteFile(root + "/data/big.bin", Text(2'500'000, 2) + Noise(1'200'000, 3), 0644);
  MakeDirs(root + "/empty-folder");
  MakeDirs(root + "/deep/er/empty");
  fs::create_symlink("program", root + "/link-to-file");
  fs::create_symlink("data", root + "/link-to-folder");
  fs::create_symlink("nowhere/at/all", root + "/dangling");
  fs::create_symlink("/etc/hostname", root + "/absolute-link");
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    SetTime(item.path().string(), kSomeTime + 17);
  }
  for (const char* folder :
       {"/empty-folder", "/deep/er/empty", "/deep/er", "/deep", "/data", "/.config", ""}) {
    SetTime(root + folder, kSomeTime + 33);
  }
  fs::permissions(root + "/deep/er", fs::perms(0750));
}

class PackerTest : public ::testing::Test {
 protected:
  TempDir temp;
  std::string folder = temp / "app";
  std::string archive = temp / "app.zip";

  void SetUp() override { MakeDirs(folder); }

  // Packs, checks with `unzip -t`, extracts with Info-ZIP and compares with the folder.
  void ExpectArchiveHoldsFolder() {
    ProgramResult test = RunProgram("/usr/bin/unzip", {"-tq", archive});
    ASSERT_EQ(test.exit_code, 0) << test.out << test.err;
    std::string out = temp / ("out-" + std::to_string(++extractions_));
    InfoZipExtract(archive, out);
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
      {"touch a file", [](auto& root) { SetTime(root + "/empty", kSomeTime + 99); }},
      {"retarget a link",
       [](auto& root) {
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
      {"empty a folder's time", [](auto& root) { SetTime(root + "/empty-folder", kSomeTime + 5); }},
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
  struct stat packed = Stat(folder + "/state");
  PackAndCheck();
  // Written within the last seconds, both files are compared by content: still nothing to write.
  struct stat archived = Stat(archive);
  ASSERT_EQ(Pack(folder, archive).exit_code, 0);
  EXPECT_EQ(Stat(archive).st_ino, archived.st_ino);
  // Same size, and the time put back to the exact value the packer saw, as a second edit
  // within the same clock tick would leave it.
  WriteFile(folder + "/state", "version 2");
  SetTime(folder + "/state", packed.st_mtim.tv_sec, packed.st_mtim.tv_nsec);
  PackAndCheck();
}

TEST_F(PackerTest, NothingChangedLeavesTheArchiveFileAlone) {
  MakeSampleTree(folder);
  PackAndCheck();
  struct stat before = Stat(archive);
  std::string bytes = ReadFile(archive);
  for (int run = 0; run < 2; ++run) {
    ProgramResult result = Pack(folder, archive);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    struct stat after = Stat(archive);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(ReadFile(archive), bytes);
  }
}

TEST_F(PackerTest, UnchangedEntriesAreCopiedNotRecompressed) {
  WriteFile(folder + "/a.txt", Text(300'000, 4));
  WriteFile(folder + "/b.txt", Text(300'000, 5));
  ASSERT_EQ(Pack(folder, archive, "-1r").exit_code, 0);
  auto fast = CompressedSizes(archive);
  WriteFile(folder + "/b.txt", Text(300'000, 6));
  SetTime(folder + "/b.txt", kSomeTime);
  ASSERT_EQ(Pack(folder, archive, "-9r").exit_code, 0);
  auto mixed = CompressedSizes(archive);
  EXPECT_EQ(mixed["a.txt"], fast["a.txt"]);  // copied as it was
  EXPECT_NE(mixed["b.txt"], fast["b.txt"]);  // compressed anew, at level 9
  ExpectArchiveHoldsFolder();
}

TEST_F(PackerTest, UpdatesAnArchiveMadeByInfoZip) {
  MakeSampleTree(folder);
  ProgramResult made =
      RunProgram("/usr/bin/zip", {"-q", "-r", "-y", archive, "."}, {.working_dir = folder});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  WriteFile(folder + "/added", "added");
  PackAndCheck();
}

TEST_F(PackerTest, ArchiveInsideThePackedFolderIsNotPackedIntoItself) {
  MakeSampleTree(folder);
  fs::create_symlink(folder, temp / "alias");
  // The same archive named in three ways: relative, through a link, and a hard link to it.
  for (const std::string& name : {std::string("own.zip"), temp / "alias/own.zip"}) {
    SCOPED_TRACE(name);
    ProgramResult result = Pack(folder, name);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    ProgramResult listing = RunProgram("/usr/bin/unzip", {"-Z1", folder + "/own.zip"});
    EXPECT_EQ(listing.out.find("own.zip"), std::string::npos) << listing.out;
    struct stat before = Stat(folder + "/own.zip");
    ASSERT_EQ(Pack(folder, name).exit_code, 0);  // and it does not see itself as a change
    EXPECT_EQ(Stat(folder + "/own.zip").st_ino, before.st_ino);
  }
  fs::create_hard_link(folder + "/own.zip", folder + "/hard-link.zip");
  ASSERT_EQ(Pack(folder, "own.zip").exit_code, 0);
  ProgramResult listing = RunProgram("/usr/bin/unzip", {"-Z1", folder + "/own.zip"});
  EXPECT_EQ(listing.out.find(".zip"), std::string::npos) << listing.out;
}

TEST_F(PackerTest, ArchiveNamedThroughALinkIsUpdatedWhereTheLinkPoints) {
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
  ASSERT_EQ(mkfifo((folder + "/pipe").c_str(), 0644), 0);
  ProgramResult result = Pack(folder, archive);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.err.find("warning: skipped " + folder + "/pipe"), std::string::npos);
  ProgramResult listing = RunProgram("/usr/bin/unzip", {"-Z1", archive});
  EXPECT_EQ(listing.out, "file\n");
}

TEST_F(PackerTest, MoreThan65535EntriesMakeAZip64ArchiveInfoZipReads) {
  for (int group = 0; group < 110; ++group) {
    std::string sub = folder + "/g" + std::to_string(group);
    MakeDirs(sub);
    for (int i = 0; i < 600; ++i) {
      std::ofstream(sub + "/f" + std::to_string(i)) << group << '/' << i;
    }
  }
  ProgramResult result = Pack(folder, archive);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  ProgramResult test = RunProgram("/usr/bin/unzip", {"-tq", archive});
  EXPECT_EQ(test.exit_code, 0) << test.out << test.err;
  ProgramResult count = RunProgram("/bin/sh", {"-c", "unzip -Z1 '" + archive + "' | wc -l"});
  EXPECT_EQ(std::stoi(count.out), 110 + 110 * 600);
  struct stat before = Stat(archive);
  ASSERT_EQ(Pack(folder, archive).exit_code, 0);
  EXPECT_EQ(Stat(archive).st_ino, before.st_ino);

  WriteFile(folder + "/g7/f7", "changed");
  ASSERT_EQ(Pack(folder, archive).exit_code, 0);
  ProgramResult changed = RunProgram("/usr/bin/unzip", {"-p", archive, "g7/f7"});
  EXPECT_EQ(changed.out, "changed");
  EXPECT_EQ(RunProgram("/usr/bin/unzip", {"-tq", archive}).exit_code, 0);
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
    old_inode_ = Stat(archive).st_ino;
    old_listing_ = Listing(temp.path());
  }

  void ExpectFailureLeftArchiveAlone(const ProgramResult& result, const std::string& culprit,
                                     const std::string& reason) {
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(culprit), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(reason), std::string::npos) << result.err;
    EXPECT_EQ(ReadFile(archive), old_bytes_);
    EXPECT_EQ(Stat(archive).st_ino, old_inode_);
    EXPECT_EQ(Listing(temp.path()), old_listing_);
  }

  // Runs zip.exe so that file permissions apply: as "nobody" when the tests run as root.
  ProgramResult PackWithoutPrivileges() {
    if (geteuid() != 0) return Pack(folder, archive);
    return RunProgram(
        "/usr/bin/setpriv",
        {"--reuid=65534", "--regid=65534", "--clear-groups", Zip(), "-1r", archive, "*.*"},
        {.working_dir = folder});
  }

 private:
  std::string old_bytes_;
  ino_t old_inode_ = 0;
  std::string old_listing_;
};

TEST_F(PackerFailureTest, UnreadableFile) {
  WriteFile(folder + "/locked.txt", "private", 0000);
  ExpectFailureLeftArchiveAlone(PackWithoutPrivileges(), folder + "/locked.txt",
                                "Permission denied");
}

TEST_F(PackerFailureTest, UnreadableFolder) {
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

TEST_F(PackerFailureTest, DiskFull) {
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
  ExpectFailureLeftArchiveAlone(result, growing, "changed while it was being packed");
}

}  // namespace
}  // namespace orvane::testing
