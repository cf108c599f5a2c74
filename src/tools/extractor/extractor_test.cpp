// Runs the real unzip.exe on real temporary folders: hostile and damaged archives, round trips
// of archives made by our zip.exe, Info-ZIP's zip and bsdtar, permission bits, files already in the
// folder, listing, testing and the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "platform/filesystem.h"
#include "platform/folder_handle.h"
#include "testsupport/test_support.h"
#include "tools/extractor/zip_fixture.h"

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kEntryTime = 1600000000;

std::string Unzip() { return BinDir() + "/unzip.exe"; }

ProgramResult RunUnzip(const std::vector<std::string>& arguments, const std::string& folder) {
  RunOptions options;
  options.working_dir = folder;
  ProgramResult result = RunProgram(Unzip(), arguments, options);
  result.out = TextOutput(result.out);
  return result;
}

// What `path` itself is (a link is not followed).
platform::FileInfo Info(const std::string& path) {
  platform::FileInfo info;
  EXPECT_TRUE(platform::GetFileInfo(path, &info).ok()) << path;
  return info;
}

// Permission bits in octal, as DescribeTree writes them.
std::string ModeText(unsigned mode) {
  std::ostringstream text;
  text << std::oct << mode;
  return text.str();
}

// Every entry below `root` with its own modification time in seconds (links not followed).
std::string DescribeTimes(const std::string& root) {
  std::set<std::string> lines;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    lines.insert(fs::relative(entry.path(), root).string() + " " +
                 std::to_string(Info(entry.path().string()).mtime_seconds));
  }
  std::string listing;
  for (const std::string& line : lines) listing += line + "\n";
  return listing;
}

// A folder to extract into ("work"), a folder beside it that hostile entries aim at
// ("outside"), and the archive's place.
class ExtractionFolders {
 public:
  std::string work() const { return root_ / "work"; }
  std::string outside() const { return root_ / "outside"; }
  std::string archive() const { return root_ / "archive.zip"; }
  const std::string& root() const { return root_.path(); }

  ExtractionFolders() {
    MakeDirs(work());
    MakeDirs(outside());
  }

 private:
  TempDir root_;
};

// ---------------------------------------------------------------------------------------------
// Hostile and damaged archives: each is refused, and nothing is written, inside or outside.

struct HostileCase {
  const char* label;
  // The archive's bytes; `outside` is the absolute path of the folder beside the work folder.
  std::function<std::string(const std::string& outside)> archive;
  const char* reason;  // a part of the message that says why
  // Prepares the folder before the run; false when this system cannot make what it needs.
  std::function<bool(const ExtractionFolders&)> prepare = nullptr;
};

std::string WithGoodEntry(std::vector<FixtureEntry> entries) {
  entries.insert(entries.begin(), FixtureFile("good.txt", "harmless"));
  return MakeZip(entries);
}

FixtureEntry WithMode(FixtureEntry entry, std::uint32_t unix_mode) {
  entry.unix_mode = unix_mode;
  return entry;
}

std::string BadCrc() {
  FixtureEntry entry = FixtureFile("data.txt", "hello");
  entry.recorded_crc = 0x12345678;
  return WithGoodEntry({entry});
}

std::string SizeRecordedAs(std::uint32_t size) {
  FixtureEntry entry = FixtureFile("data.txt", "hello");
  entry.recorded_size = size;
  return WithGoodEntry({entry});
}

std::string Overlapping(bool zip64 = false) {
  FixtureEntry first = FixtureFile("first", "aaaa");
  first.covers_next = true;
  return MakeZip({FixtureFile("good.txt", "harmless"), first, FixtureFile("second", "bbbb")},
                 zip64);
}

std::string DataCutOut() {
  std::string archive = WithGoodEntry({FixtureFile("data.txt", std::string(100, 'd'))});
  return archive.erase(archive.find(std::string(100, 'd')), 40);
}

bool PlantLinkToOutside(const ExtractionFolders& folders) {
  if (!SymlinksWork(folders.work())) return false;
  fs::create_symlink(folders.outside(), folders.work() + "/link");
  return true;
}

const HostileCase kHostileCases[] = {
    {"AbsoluteName",
     [](const std::string& outside) {
       return WithGoodEntry({FixtureFile(outside + "/evil", "x")});
     },
     kOnWindows ? "names a drive" : "absolute name"},  // the folder's path starts with one there
    {"ParentComponent",
     [](const std::string&) { return WithGoodEntry({FixtureFile("../outside/evil", "x")}); },
     "\"..\" component"},
    {"ParentComponentInside",
     [](const std::string&) { return WithGoodEntry({FixtureFile("a/../../outside/evil", "x")}); },
     "\"..\" component"},
    {"BackslashParent",
     [](const std::string&) { return WithGoodEntry({FixtureFile("..\\outside\\evil", "x")}); },
     "\"..\" component"},
    {"BackslashAbsolute",
     [](const std::string&) { return WithGoodEntry({FixtureFile("\\outside\\evil", "x")}); },
     "absolute name"},
    {"DriveLetter",
     [](const std::string&) { return WithGoodEntry({FixtureFile("C:/outside/evil", "x")}); },
     "drive"},
    {"DriveRelative",
     [](const std::string&) { return WithGoodEntry({FixtureFile("c:evil", "x")}); }, "drive"},
    {"EmptyName", [](const std::string&) { return WithGoodEntry({FixtureFile("", "x")}); },
     "empty name"},
    {"NulInName",
     [](const std::string&) { return WithGoodEntry({FixtureFile(std::string("a\0b", 3), "x")}); },
     "has a NUL byte in its name"},
    {"ThroughLinkOfArchive",
     [](const std::string& outside) {
       return WithGoodEntry({FixtureSymlink("link", outside), FixtureFile("link/evil", "x")});
     },
     "below the symbolic link \"link\""},
    {"ThroughLinkOfArchiveListedLater",
     [](const std::string& outside) {
       return WithGoodEntry({FixtureFile("link/evil", "x"), FixtureSymlink("link", outside)});
     },
     "below the symbolic link \"link\""},
    {"FolderThroughLinkOfArchive",
     [](const std::string&) {
       return WithGoodEntry({FixtureSymlink("link", ".."), FixtureFolder("link/sub/")});
     },
     "below the symbolic link \"link\""},
    {"ThroughLinkOnDisk",
     [](const std::string&) { return WithGoodEntry({FixtureFile("link/evil", "x")}); },
     "symbolic link", PlantLinkToOutside},
    {"FolderEntryOnLinkOnDisk",
     [](const std::string&) {
       return WithGoodEntry({FixtureFolder("link/"), FixtureFile("link/evil", "x")});
     },
     "symbolic link", PlantLinkToOutside},
    {"BelowFileOfArchive",
     [](const std::string&) {
       return WithGoodEntry({FixtureFile("plain", "x"), FixtureFile("plain/evil", "x")});
     },
     "below the file \"plain\""},
    {"SamePathTwice",
     [](const std::string&) {
       return WithGoodEntry({FixtureFile("twice", "1"), FixtureFile("./twice", "2")});
     },
     "same path"},
    {"StagingFolderName",
     [](const std::string&) {
       return WithGoodEntry({FixtureFile(".unzip.exe-0123456789abcdef/x", "x")});
     },
     "name of unzip.exe's staging folder"},
    {"CharacterDevice",
     [](const std::string&) { return WithGoodEntry({WithMode(FixtureFile("dev", ""), 020644)}); },
     "device, pipe or socket"},
    {"BlockDevice",
     [](const std::string&) { return WithGoodEntry({WithMode(FixtureFile("dev", ""), 060644)}); },
     "device, pipe or socket"},
    {"Fifo",
     [](const std::string&) { return WithGoodEntry({WithMode(FixtureFile("fifo", ""), 010644)}); },
     "device, pipe or socket"},
    {"Socket",
     [](const std::string&) { return WithGoodEntry({WithMode(FixtureFile("sock", ""), 0140644)}); },
     "device, pipe or socket"},
    {"BadCrc", [](const std::string&) { return BadCrc(); }, "CRC mismatch"},
    // Larger than what is read whole: read and checked piece by piece.
    {"LargeEntryBadCrc",
     [](const std::string&) {
       FixtureEntry entry = FixtureFile("large.bin", std::string(9 << 20, 'x'));
       entry.recorded_crc = 0x12345678;
       return WithGoodEntry({entry});
     },
     "CRC mismatch"},
    {"SizeRecordedLarger", [](const std::string&) { return SizeRecordedAs(6); },
     "its data is damaged"},
    {"SizeRecordedSmaller", [](const std::string&) { return SizeRecordedAs(4); }, "more data"},
    {"OverlappingEntries", [](const std::string&) { return Overlapping(); }, "overlapping entries"},
    {"Truncated",
     [](const std::string&) {
       std::string archive = WithGoodEntry({FixtureFile("data.txt", "hello")});
       return archive.substr(0, archive.size() / 2);
     },
     "cannot be read as a zip archive"},
    {"EndRecordCut",
     [](const std::string&) {
       std::string archive = WithGoodEntry({FixtureFile("data.txt", "hello")});
       return archive.substr(0, archive.size() - 3);
     },
     "cannot be read as a zip archive"},
    {"DataCutOut", [](const std::string&) { return DataCutOut(); },
     "cannot be read as a zip archive"},
    {"FileWhereFolderIs",
     [](const std::string&) { return WithGoodEntry({FixtureFile("taken", "x")}); },
     "is a folder where the archive has a file",
     [](const ExtractionFolders& folders) {
       MakeDirs(folders.work() + "/taken");
       return true;
     }},
    {"FolderWhereFileIs",
     [](const std::string&) { return WithGoodEntry({FixtureFile("taken/inner", "x")}); },
     "is a file where the archive has a folder",
     [](const ExtractionFolders& folders) {
       WriteFile(folders.work() + "/taken", "mine");
       return true;
     }},
};

void PrintTo(const HostileCase& hostile, std::ostream* out) { *out << hostile.label; }

class HostileArchiveTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileArchiveTest, IsRefusedAndNothingIsWritten) {
  const HostileCase& hostile = GetParam();
  ExtractionFolders folders;
  WriteFile(folders.archive(), hostile.archive(folders.outside()));
  if (hostile.prepare && !hostile.prepare(folders)) {
    GTEST_SKIP() << "this system makes no symbolic links";
  }
  std::string before = DescribeTree(folders.root());

  ProgramResult result = RunUnzip({folders.archive()}, folders.work());

  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_NE(result.err.find(hostile.reason), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("nothing was extracted"), std::string::npos) << result.err;
  EXPECT_EQ(DescribeTree(folders.root()), before);
}

TEST_P(HostileArchiveTest, TestingReportsTheSameFault) {
  const HostileCase& hostile = GetParam();
  if (hostile.prepare) GTEST_SKIP() << "the fault lies in the folder, not in the archive";
  ExtractionFolders folders;
  WriteFile(folders.archive(), hostile.archive(folders.outside()));

  ProgramResult result = RunUnzip({"-t", folders.archive()}, folders.work());

  EXPECT_EQ(result.exit_code, 1) << result.out;
  EXPECT_NE(result.err.find(hostile.reason), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileArchiveTest, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------------------------
// Round trips: archives made by other programs come back as the tree they were made from.

// A tree with what an installed application holds: modes, hidden files, names without a dot,
// with a blank or outside ASCII, and (on POSIX systems) with a backslash or a colon, empty
// folders, links to files and folders, dangling links, one larger file and many small ones.
// Every entry gets its own odd-second modification time, folders last. Without `links`, the tree
// holds no symbolic link.
void MakeSampleTree(const std::string& root, bool links) {
  WriteFile(root + "/readme.txt", "hello\n");
  WriteFile(root + "/bin/tool", "#!/bin/sh\necho hi\n", 0755);
  WriteFile(root + "/bin/.hidden", "secret", 0600);
  WriteFile(root + "/NoDot", "read only", 0444);
  WriteFile(root + "/with space.txt", "spaced");
  WriteFile(root + "/Gr\u00fc\u00dfe \u65e5\u672c.txt", "not ASCII");
  if (!kOnWindows) {  // names Windows does not allow
    WriteFile(root + "/back\\slash", "a backslash is an ordinary character here");
    WriteFile(root + "/colon:name", "not a drive");
  }
  std::string big;
  for (int i = 0; big.size() < 600000; ++i) big += std::to_string(i * 7919 % 10007) + ",";
  WriteFile(root + "/data/big.csv", big);
  for (int i = 0; i < 120; ++i) {
    WriteFile(root + "/data/many/f" + std::to_string(i), std::string(i * 13, 'a' + i % 26));
  }
  MakeDirs(root + "/empty");
  MakeDirs(root + "/nested/deep/er");
  fs::permissions(root + "/nested/deep/er", static_cast<fs::perms>(0750));
  if (links) {
    fs::create_symlink("../readme.txt", root + "/data/to-file");
    fs::create_symlink("../bin", root + "/data/to-folder");
    fs::create_symlink("nowhere", root + "/data/dangling");
  }

  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    paths.push_back(entry.path().string());
  }
  // Deepest paths last in reverse order, so a folder's time is set after its contents'.
  std::sort(paths.rbegin(), paths.rend());
  std::int64_t time = 1500000001;
  for (const std::string& path : paths) SetFileTime(path, time += 7);
}

struct Packer {
  const char* label;
  // Packs the working folder `source` into `archive`.
  std::function<void(const std::string& source, const std::string& archive)> pack;
  bool packs_links = true;
  bool linux_program = true;  // Info-ZIP's zip and bsdtar: checked on Windows from the Linux side
};

// True when some entry's local header says that its sizes and CRC follow its data, in a data
// descriptor (bit 3 of the flags).
bool HasDataDescriptors(const std::string& archive) {
  for (std::size_t at = archive.find("PK\3\4"); at != std::string::npos && at + 8 <= archive.size();
       at = archive.find("PK\3\4", at + 1)) {
    if ((static_cast<unsigned char>(archive[at + 6]) & 8) != 0) return true;
  }
  return false;
}

void RunPacker(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& folder) {
  RunOptions options;
  options.working_dir = folder;
  ProgramResult result = RunProgram(program, arguments, options);
  ASSERT_EQ(result.exit_code, 0) << program << ": " << result.err;
}

const Packer kPackers[] = {
    {"OurPacker",  // as the three programs run it
     [](const std::string& source, const std::string& archive) {
       RunPacker(BinDir() + "/zip.exe", {"-1r", archive, "*.*"}, source);
     },
     /*packs_links=*/true, /*linux_program=*/false},
    {"InfoZip",
     [](const std::string& source, const std::string& archive) {
       RunPacker("/usr/bin/zip", {"-q", "-r", "-y", archive, "."}, source);
     }},
    // Written to a pipe: sizes and CRCs follow the data in descriptors. Info-ZIP's zip 3.0
    // stores a link uncompressed, and refuses to stream stored data ("zip -0 not supported for
    // I/O on pipes"), so this tree holds no link.
    {"InfoZipStreamed",
     [](const std::string& source, const std::string& archive) {
       RunOptions options;
       options.working_dir = source;
       ProgramResult result = RunProgram("/usr/bin/zip", {"-q", "-r", "-", "."}, options);
       ASSERT_EQ(result.exit_code, 0) << result.err;
       ASSERT_TRUE(HasDataDescriptors(result.out));
       WriteFile(archive, result.out);
     },
     /*packs_links=*/false},
    {"Bsdtar",  // names start with "./", and the folder itself is an entry
     [](const std::string& source, const std::string& archive) {
       RunPacker("/usr/bin/bsdtar", {"--format", "zip", "-cf", archive, "."}, source);
     }},
};

void PrintTo(const Packer& packer, std::ostream* out) { *out << packer.label; }

class RoundTripTest : public ::testing::TestWithParam<Packer> {
 protected:
  void SetUp() override {
    if (kOnWindows && GetParam().linux_program) {
      GTEST_SKIP() << "a Linux program; the Windows build checks its archives on the Linux side";
    }
  }
  // Links only where the packer stores them and this system makes them.
  bool links() const { return GetParam().packs_links && SymlinksWork(temp.path()); }

  TempDir temp;
};

TEST_P(RoundTripTest, ExtractsTheIdenticalTree) {
  std::string source = temp / "source", target = temp / "target", archive = temp / "app.zip";
  MakeDirs(source);
  MakeDirs(target);
  MakeSampleTree(source, links());
  GetParam().pack(source, archive);

  ProgramResult result = RunUnzip({archive}, target);

  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(DescribeTree(target), DescribeTree(source));
  EXPECT_EQ(DescribeTimes(target), DescribeTimes(source));
}

TEST_P(RoundTripTest, ExtractingTwiceChangesNothing) {
  std::string source = temp / "source", target = temp / "target", archive = temp / "app.zip";
  MakeDirs(source);
  MakeDirs(target);
  MakeSampleTree(source, links());
  GetParam().pack(source, archive);

  ASSERT_EQ(RunUnzip({archive}, target).exit_code, 0);
  ProgramResult again = RunUnzip({archive}, target);

  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.err, "");  // nothing reported as kept: every file carries its entry's time
  EXPECT_EQ(DescribeTree(target), DescribeTree(source));
  EXPECT_EQ(DescribeTimes(target), DescribeTimes(source));
}

INSTANTIATE_TEST_SUITE_P(Packers, RoundTripTest, ::testing::ValuesIn(kPackers),
                         [](const auto& info) { return std::string(info.param.label); });

// An entry larger than what is inflated in one piece is inflated as a stream: whole when sound,
// refused with nothing left when its compressed data is damaged.
TEST(LargeEntryTest, IsInflatedAsAStreamAndChecked) {
  if (kOnWindows) GTEST_SKIP() << "packed with Info-ZIP's zip, a Linux program";
  TempDir temp;
  std::string source = temp / "source", archive = temp / "app.zip";
  MakeDirs(source);
  std::string content;
  for (std::uint64_t line = 0; content.size() < (9 << 20); ++line) {
    content += "line " + std::to_string(line * 7919 % 100003) + "\n";
  }
  WriteFile(source + "/large.txt", content);
  RunPacker("/usr/bin/zip", {"-q", "-r", archive, "."}, source);

  std::string sound = temp / "sound";
  MakeDirs(sound);
  ProgramResult result = RunUnzip({archive}, sound);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(ReadFile(sound + "/large.txt"), content);

  std::string bytes = ReadFile(archive);
  bytes[bytes.size() / 2] ^= 0x55;  // inside the entry's compressed data
  WriteFile(archive, bytes);
  std::string damaged = temp / "damaged";
  MakeDirs(damaged);
  result = RunUnzip({archive}, damaged);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("its data is damaged"), std::string::npos) << result.err;
  EXPECT_TRUE(fs::is_empty(damaged)) << DescribeTree(damaged);
}

TEST(Zip64Test, EntriesFoundThroughZip64RecordsAreExtracted) {
  ExtractionFolders folders;
  const bool links = SymlinksWork(folders.work());
  std::vector<FixtureEntry> entries = {FixtureFolder("bin/"),
                                       FixtureFile("bin/tool", "#!/bin/sh\n", 0755),
                                       FixtureFile("readme", "hello")};
  if (links) entries.push_back(FixtureSymlink("current", "bin"));
  WriteFile(folders.archive(), MakeZip(entries, /*zip64=*/true));

  ProgramResult result = RunUnzip({folders.archive()}, folders.work());

  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(DescribeTree(folders.work()),
            "bin 755 dir\n"
            "bin/tool " +
                ModeText(KeptMode(0755, false)) + " file #!/bin/sh\n\n" +
                (links ? "current 777 link -> bin\n" : "") + "readme 644 file hello\n");
}

// ---------------------------------------------------------------------------------------------
// Permission bits and times of entries.

TEST(ExtractedModesTest, SetuidSetgidAndStickyBitsAreDropped) {
  if (kOnWindows) GTEST_SKIP() << "Windows keeps no permission bits";
  ExtractionFolders folders;
  WriteFile(folders.archive(),
            MakeZip({FixtureFile("suid", "x", 04755), FixtureFile("sgid", "x", 02711),
                     FixtureFolder("sticky/", 01777), FixtureFolder("shared/", 02775),
                     FixtureFile("shared/inside", "x", 0640),
                     FixtureFile("shared/writable", "x", 0666)}));

  ProgramResult result = RunUnzip({folders.archive()}, folders.work());

  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(Info(folders.work() + "/suid").mode, 0755u);
  EXPECT_EQ(Info(folders.work() + "/sgid").mode, 0711u);
  EXPECT_EQ(Info(folders.work() + "/sticky").mode, 0777u);
  EXPECT_EQ(Info(folders.work() + "/shared").mode, 0775u);
  EXPECT_EQ(Info(folders.work() + "/shared/inside").mode, 0640u);
  EXPECT_EQ(Info(folders.work() + "/shared/writable").mode, 0666u);  // despite umask
}

TEST(ExtractedModesTest, FoldersWithoutEntriesOfTheirOwnAreCreated) {
  ExtractionFolders folders;
  WriteFile(folders.archive(), MakeZip({FixtureFile("deep/er/file", "data", 0600)}));

  ProgramResult result = RunUnzip({folders.archive()}, folders.work());

  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::string folder_mode = ModeText(KeptMode(0777 & ~platform::FileCreationMask(), true));
  EXPECT_EQ(DescribeTree(folders.work()), "deep " + folder_mode + " dir\n" + "deep/er " +
                                              folder_mode + " dir\n" + "deep/er/file " +
                                              ModeText(KeptMode(0600, false)) + " file data\n");
}

TEST(ExtractedModesTest, ReadOnlyFolderIsFilledBeforeItsModeIsSet) {
  ExtractionFolders folders;
  FixtureEntry folder = FixtureFolder("locked/", 0555);
  folder.mtime = kEntryTime - 100;
  WriteFile(folders.archive(), MakeZip({folder, FixtureFile("locked/inside", "data")}));

  ProgramResult result = RunUnzip({folders.archive()}, folders.work());

  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(ReadFile(folders.work() + "/locked/inside"), "data");
  platform::FileInfo info = Info(folders.work() + "/locked");
  EXPECT_EQ(info.mode, KeptMode(0555, true));
  EXPECT_EQ(info.mtime_seconds, kEntryTime - 100);  // set after the file went in
}

// A read-only file comes out read-only (on Windows: with the read-only attribute), and a newer
// entry replaces it, read-only or not, as the user's other files.
TEST(ExtractedModesTest, ReadOnlyFilesComeOutReadOnlyAndAreReplacedByNewerEntries) {
  ExtractionFolders folders;
  FixtureEntry locked = FixtureFile("locked", "first", 0444);
  locked.mtime = kEntryTime - 100;
  WriteFile(folders.archive(), MakeZip({locked}));
  ProgramResult first = RunUnzip({folders.archive()}, folders.work());
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(Info(folders.work() + "/locked").mode, 0444u);

  locked = FixtureFile("locked", "second", 0644);
  WriteFile(folders.archive(), MakeZip({locked}));
  ProgramResult second = RunUnzip({folders.archive()}, folders.work());

  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(ReadFile(folders.work() + "/locked"), "second");
  EXPECT_EQ(Info(folders.work() + "/locked").mode, 0644u);
}

// A symbolic link is made as a link, or, where the system makes none (Windows without Developer
// Mode or the right to create links, Wine), the whole archive is refused and nothing written: a
// stand-in (a copy, a text file) would be packed back in place of the link after the run.
TEST(ExtractedLinksTest, AreMadeAsLinksOrTheArchiveIsRefusedWhole) {
  ExtractionFolders folders;
  WriteFile(folders.archive(), MakeZip({FixtureFile("readme", "hello"), FixtureFolder("data/"),
                                        FixtureFile("data/file", "x"),
                                        FixtureSymlink("data/to-readme", "../readme")}));
  std::string before = DescribeTree(folders.root());

  ProgramResult result = RunUnzip({folders.archive()}, folders.work());

  if (SymlinksWork(folders.work())) {
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(fs::read_symlink(folders.work() + "/data/to-readme"), "../readme");
    return;
  }
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_NE(result.err.find("\"data/to-readme\""), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("symbolic link"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("nothing was extracted"), std::string::npos) << result.err;
  EXPECT_EQ(DescribeTree(folders.root()), before);
}

// ---------------------------------------------------------------------------------------------
// Files already in the folder: newer ones are kept, older ones replaced.

enum class Outcome {
  kKept,      // left as it was, and reported
  kReplaced,  // the archive's copy took its place
  kLeft,      // left as it was, unreported: it holds the entry's content and time already
};

struct ExistingCase {
  const char* name;
  std::int64_t seconds_after_entry;  // the file on disk against the entry's time
  long nanoseconds;
  bool as_link;
  const char* content;  // the file's content (a link points to "somewhere")
  Outcome outcome;
};

const char kArchiveContent[] = "from the archive";

const ExistingCase kExistingCases[] = {
    {"newer-by-a-minute", 60, 0, false, "from the user", Outcome::kKept},
    {"newer-within-the-entry-second", 0, 500000000, false, "from the user", Outcome::kKept},
    // An edit whose time was put back (cp -p, touch -r): the user's work all the same.
    {"same-second-other-content", 0, 0, false, "from the user", Outcome::kKept},
    {"same-second-same-length", 0, 0, false, "from the USER!!!", Outcome::kKept},
    {"same-second-link", 0, 0, true, nullptr, Outcome::kKept},
    {"same-second-same-content", 0, 0, false, kArchiveContent, Outcome::kLeft},  // as extracted
    {"older-by-a-second", -1, 0, false, "from the user", Outcome::kReplaced},
    {"older-by-a-day", -86400, 0, false, "from the user", Outcome::kReplaced},
    {"older-with-the-same-content", -60, 0, false, kArchiveContent, Outcome::kReplaced},
    {"older-link", -60, 0, true, nullptr, Outcome::kReplaced},
    {"newer-link", 60, 0, true, nullptr, Outcome::kKept},
};

TEST(ExistingFilesTest, OnlyFilesOlderThanTheirEntriesAreReplaced) {
  ExtractionFolders folders;
  std::vector<FixtureEntry> entries;
  std::map<std::string, std::uint64_t> inodes;
  const bool links = SymlinksWork(folders.work());
  std::vector<ExistingCase> cases;
  for (const ExistingCase& existing : kExistingCases) {
    if (links || !existing.as_link) cases.push_back(existing);
  }
  for (const ExistingCase& existing : cases) {
    FixtureEntry entry = FixtureFile(existing.name, kArchiveContent);
    entry.mtime = kEntryTime;
    entries.push_back(entry);
    std::string path = folders.work() + "/" + existing.name;
    if (existing.as_link) {
      fs::create_symlink("somewhere", path);
    } else {
      WriteFile(path, existing.content);
    }
    SetFileTime(path, kEntryTime + existing.seconds_after_entry, existing.nanoseconds);
    inodes[existing.name] = Info(path).inode;
  }
  WriteFile(folders.archive(), MakeZip(entries));
  WriteFile(folders.work() + "/unrelated", "not in the archive");

  ProgramResult result = RunUnzip({folders.archive()}, folders.work());

  ASSERT_EQ(result.exit_code, 0) << result.err;
  for (const ExistingCase& existing : cases) {
    SCOPED_TRACE(existing.name);
    std::string path = folders.work() + "/" + existing.name;
    bool reported =
        result.err.find("kept \"" + std::string(existing.name) + "\"") != std::string::npos;
    EXPECT_EQ(reported, existing.outcome == Outcome::kKept) << result.err;
    if (existing.outcome == Outcome::kReplaced) {
      EXPECT_FALSE(fs::is_symlink(path));
      EXPECT_EQ(ReadFile(path), kArchiveContent);
      EXPECT_EQ(Info(path).mtime_seconds, kEntryTime);
    } else {
      EXPECT_EQ(Info(path).inode, inodes[existing.name]);
      EXPECT_EQ(fs::is_symlink(path), existing.as_link);
      if (!existing.as_link) {
        EXPECT_EQ(ReadFile(path), existing.content);
      }
    }
  }
  EXPECT_EQ(ReadFile(folders.work() + "/unrelated"), "not in the archive");
}

// ---------------------------------------------------------------------------------------------
// Staging folders of earlier runs.

TEST(StagingFolderTest, OnlyThoseOfRunsThatEndedAreRemoved) {
  ExtractionFolders folders;
  std::string stale = folders.work() + "/.unzip.exe-00000000000000aa";
  std::string live = folders.work() + "/.unzip.exe-00000000000000bb";
  WriteFile(stale + "/7", "unfinished");
  if (SymlinksWork(stale)) fs::create_symlink("somewhere", stale + "/8");
  WriteFile(live + "/7", "being written");
  WriteFile(folders.work() + "/.unzip.exe-00000000000000cc", "a file, not a staging folder");
  WriteFile(folders.work() + "/.unzip.exe-0000000000000ABC/kept", "another name");
  platform::FolderHandle live_lock;  // as a run that is still going holds it
  bool busy = false;
  ASSERT_TRUE(platform::FolderHandle::Open(live, &live_lock).ok());
  ASSERT_TRUE(live_lock.TryLock(&busy).ok());
  WriteFile(folders.archive(), MakeZip({FixtureFile("app/file", "data")}));

  ProgramResult result = RunUnzip({folders.archive()}, folders.work());
  live_lock = platform::FolderHandle();

  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_EQ(ReadFile(live + "/7"), "being written");
  EXPECT_EQ(ReadFile(folders.work() + "/.unzip.exe-00000000000000cc"),
            "a file, not a staging folder");
  EXPECT_EQ(ReadFile(folders.work() + "/.unzip.exe-0000000000000ABC/kept"), "another name");
  EXPECT_EQ(ReadFile(folders.work() + "/app/file"), "data");
}

// ---------------------------------------------------------------------------------------------
// A folder on another mount: files are renamed into place from the top, which cannot reach it,
// so the archive is refused before anything is written. The mount is made in a user and mount
// namespace of the run's own, where the system allows one.

struct MountCase {
  const char* label;
  const char* mount;  // shell command run in the work folder, which has "mnt" and "other"
};

const MountCase kMountCases[] = {
    {"OtherFileSystem", "mount -t tmpfs tmpfs mnt"},
    {"BindMountOfTheSameFileSystem", "mount --bind other mnt"},
};

class MountTest : public ::testing::TestWithParam<MountCase> {};

TEST_P(MountTest, FolderOnAnotherMountIsRefused) {
  if (kOnWindows) GTEST_SKIP() << "mounts in a namespace of the run's own are Linux's";
  ExtractionFolders folders;
  MakeDirs(folders.work() + "/mnt");
  MakeDirs(folders.work() + "/other");
  WriteFile(folders.archive(), MakeZip({FixtureFile("top", "x"), FixtureFile("mnt/inside", "y")}));
  std::string before = DescribeTree(folders.root());

  ProgramResult result =
      RunProgram("/usr/bin/unshare",
                 {"--user", "--map-root-user", "--mount", "/bin/sh", "-c",
                  std::string(GetParam().mount) + R"( || exit 77; exec "$0" "$1")", Unzip(),
                  folders.archive()},
                 {.working_dir = folders.work()});
  if (result.exit_code == 77 || result.err.rfind("unshare:", 0) == 0) {
    GTEST_SKIP() << "no mount namespace here: " << result.err;
  }

  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_NE(result.err.find("\"mnt\" in the folder: is on another mount"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("nothing was extracted"), std::string::npos) << result.err;
  EXPECT_EQ(DescribeTree(folders.root()), before);
}

INSTANTIATE_TEST_SUITE_P(Mounts, MountTest, ::testing::ValuesIn(kMountCases),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------------------------
// Listing, testing and the command line.

TEST(ListingTest, ListsEveryEntryAndWritesNothing) {
  ExtractionFolders folders;
  FixtureEntry file = FixtureFile("bin/tool", "12345", 0755);
  file.mtime = 1600000000;  // 2020-09-13 12:26:40 UTC
  WriteFile(folders.archive(),
            MakeZip({FixtureFolder("bin/"), file, FixtureSymlink("current", "bin")}));

  ProgramResult result = RunUnzip({"-l", folders.archive()}, folders.work());

  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("5  2020-09-13 12:26:40  -rwxr-xr-x  bin/tool\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("drwxr-xr-x  bin/\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("lrwxrwxrwx  current\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("3 entries"), std::string::npos) << result.out;
  EXPECT_EQ(DescribeTree(folders.work()), "");
}

TEST(TestingTest, SoundArchivePassesAndWritesNothing) {
  ExtractionFolders folders;
  WriteFile(folders.archive(),
            MakeZip({FixtureFile("a", "1"), FixtureFolder("b/"), FixtureSymlink("c", "a")}));

  ProgramResult result = RunUnzip({"-t", folders.archive()}, folders.work());

  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("No errors"), std::string::npos) << result.out;
  EXPECT_EQ(DescribeTree(folders.work()), "");
}

TEST(TestingTest, NamesTheDamagedEntry) {
  ExtractionFolders folders;
  WriteFile(folders.archive(), BadCrc());

  ProgramResult result = RunUnzip({"-t", folders.archive()}, folders.work());

  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("entry \"data.txt\": its data is damaged (CRC mismatch)"),
            std::string::npos)
      << result.err;
}

TEST(CommandLineTest, MissingArchiveIsNamedInTheError) {
  TempDir folder;
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{"absent.zip"}, {"-l", "absent.zip"}, {"-t", "absent.zip"}}) {
    ProgramResult result = RunUnzip(arguments, folder.path());
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("absent.zip"), std::string::npos) << result.err;
  }
}

TEST(CommandLineTest, WrongCommandLinesGiveTheUsageAndExitCodeTwo) {
  TempDir folder;
  const std::vector<std::string> wrong[] = {
      {},
      {"-l"},
      {"-t"},
      {"a.zip", "b.zip"},
      {"-x", "a.zip"},
      {"-l", "-t", "a.zip"},
      {"--help", "a.zip"},
      {"-"},
      {""},
  };
  for (const std::vector<std::string>& arguments : wrong) {
    ProgramResult result = RunUnzip(arguments, folder.path());
    EXPECT_EQ(result.exit_code, 2) << ::testing::PrintToString(arguments);
    EXPECT_NE(result.err.find("Usage: unzip.exe ARCHIVE"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
  }
}

TEST(CommandLineTest, HelpExplainsOnStandardOutput) {
  TempDir folder;
  ProgramResult result = RunUnzip({"--help"}, folder.path());
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.out.find("Usage: unzip.exe ARCHIVE"), std::string::npos);
  EXPECT_NE(result.out.find("newer"), std::string::npos);
  EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace orvane::testing
