// zip.exe and unzip.exe read an archive's records through one layer (zip_records.h), so they
// answer every malformed archive alike: both refuse it naming the archive and the fault (zip.exe
// leaving it byte for byte as it was), or both take it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "testsupport/test_support.h"
#include "tools/extractor/zip_fixture.h"

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;

// The same signatures MakeZip writes.
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::uint32_t kLocatorSignature = 0x07064b50;
// Equals FixtureEntry's default mtime, so the folder's a.txt and b.txt carry the times that their
// entries record.
constexpr std::int64_t kEntryTime = 1600000000;

std::string Zip() { return BinDir() + "/zip.exe"; }
std::string Unzip() { return BinDir() + "/unzip.exe"; }

// Where the `nth` record with `signature` begins in `archive`.
std::size_t Find(const std::string& archive, std::uint32_t signature, int nth = 0) {
  // The signature's four bytes, lowest first, as MakeZip's Put32 writes them.
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(signature >> (8 * i));
  std::size_t at = archive.find(bytes);
  while (nth-- > 0) at = archive.find(bytes, at + 1);
  if (at == std::string::npos) ADD_FAILURE() << "no such record in the fixture";
  return at;
}

// Overwrites `size` bytes at `at`, lowest first; the archive does not grow.
void Put(std::string* archive, std::size_t at, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) (*archive)[at + i] = static_cast<char>(value >> (8 * i));
}

// The archive that the cases damage: two small files, and the folder it was made from.
std::string GoodArchive(bool zip64 = false) {
  // Each local record is 30 + 5 (name) + 9 (timestamp) + 5 (data) = 49 bytes, each central record
  // 46 + 5 + 9 = 60, so the directory starts at 98, is 120 bytes long, and the 22-byte end record
  // ends the 240-byte file.
  return MakeZip({FixtureFile("a.txt", "hello"), FixtureFile("b.txt", "world")}, zip64);
}

// The archive with `change` made to its bytes.
std::string Changed(const std::function<void(std::string*)>& change, bool zip64 = false) {
  std::string archive = GoodArchive(zip64);
  change(&archive);
  return archive;
}

struct MalformedCase {
  const char* label;
  std::function<std::string()> archive;
  const char* reason;        // in the message of both tools
  // When false, only -t, which reads the local headers, is expected to see the fault.
  bool in_directory = true;  // the fault lies in the end records or the directory: -l sees it
};

// Offsets in the end record, from MakeZip: +4 this disk, +8 entries on this disk, +10 entries in
// all, +12 directory size, +16 directory offset. In the Zip64 end record: +4 the length of the
// rest, +16 this disk, +24 and +32 the two counts. In the locator: +8 the Zip64 end record's
// offset, +16 the number of disks.
const MalformedCase kMalformedCases[] = {
    {"EndRecordCut",
     [] {
       std::string archive = GoodArchive();
       // Leaves 19 of the end record's 22 bytes, cutting the directory offset and dropping the
       // comment length.
       return archive.substr(0, archive.size() - 3);
     },
     "its end record is missing"},
    {"OtherDisk",
     [] { return Changed([](std::string* a) { Put(a, Find(*a, kEndSignature) + 4, 1, 2); }); },
     "multi-part archive"},
    {"EntriesOnOtherDisks",
     [] { return Changed([](std::string* a) { Put(a, Find(*a, kEndSignature) + 8, 1, 2); }); },
     "multi-part archive"},
    {"CountTooHigh",
     [] {
       return Changed([](std::string* a) {
         // Both counts become 3, while the directory holds two records.
         Put(a, Find(*a, kEndSignature) + 8, 3, 2);
         Put(a, Find(*a, kEndSignature) + 10, 3, 2);
       });
     },
     "another number of entries"},
    {"DirectoryBeyondTheFile",
     [] {
       // The directory offset lies far past the file's 240 bytes.
       return Changed([](std::string* a) { Put(a, Find(*a, kEndSignature) + 16, 0x7fffffff, 4); });
     },
     "lies outside the file"},
    {"DirectoryOverTheEndRecord",
     [] {
       return Changed([](std::string* a) {
         std::size_t end = Find(*a, kEndSignature);
         // One byte more than from the first central record to the end record: the directory would
         // take in the end record's first byte.
         Put(a, end + 12, end - Find(*a, kCentralSignature) + 1, 4);
       });
     },
     "lies outside the file"},
    {"DirectoryShorterThanItsRecords",
     [] {
       return Changed([](std::string* a) {
         std::size_t end = Find(*a, kEndSignature);
         // One byte less: the last central record's final byte falls outside the directory.
         Put(a, end + 12, end - Find(*a, kCentralSignature) - 1, 4);
       });
     },
     "cut short"},
    {"CentralSignatureBroken",
     [] { return Changed([](std::string* a) { (*a)[Find(*a, kCentralSignature, 1)] = 'X'; }); },
     "a record of its central directory is broken"},
    {"ExtraFieldRunsOver",
     [] {
       return Changed([](std::string* a) {
         // The first central record's extended timestamp, after the name "a.txt".
         Put(a, Find(*a, kCentralSignature) + 46 + 5 + 2, 0x40, 2);
       });
     },
     "the extra fields of entry \"a.txt\" are broken"},
    {"Zip64FieldTooShort",
     [] {
       // A central record's Zip64 field carries both sizes and the offset, 24 bytes; declaring 16
       // drops the offset that the saturated offset field calls for.
       return Changed(
           [](std::string* a) {
             // The Zip64 field after the extended timestamp (9 bytes): 16 of its 24 bytes.
             Put(a, Find(*a, kCentralSignature) + 46 + 5 + 9 + 2, 16, 2);
           },
           /*zip64=*/true);
     },
     "the Zip64 field of entry \"a.txt\" is too short"},
    {"Zip64EndRecordElsewhere",
     [] {
       // The locator's pointer is set to 3, where no Zip64 end record begins.
       return Changed([](std::string* a) { Put(a, Find(*a, kLocatorSignature) + 8, 3, 8); },
                      /*zip64=*/true);
     },
     "its Zip64 end record is missing"},
    {"Zip64EndRecordWrongLength",
     [] {
       // The length field holds 44; 4 is too short for the fields that follow.
       return Changed([](std::string* a) { Put(a, Find(*a, kEnd64Signature) + 4, 4, 8); },
                      /*zip64=*/true);
     },
     "its Zip64 end record has a wrong length"},
    {"Zip64OtherDisk",
     [] {
       // The Zip64 end record claims to be on disk 1.
       return Changed([](std::string* a) { Put(a, Find(*a, kEnd64Signature) + 16, 1, 4); },
                      /*zip64=*/true);
     },
     "multi-part archive"},
    {"Zip64LocatorOtherDisks",
     [] {
       // The locator claims two disks where there is one.
       return Changed([](std::string* a) { Put(a, Find(*a, kLocatorSignature) + 16, 2, 4); },
                      /*zip64=*/true);
     },
     "multi-part archive"},
    // Only an end record without Zip64 keeps the count modulo 65536.
    {"Zip64CountOff65536",
     [] {
       return Changed(
           [](std::string* a) {
             // 0x10002 is 65538, which is 2 modulo 65536: it matches the two records only if taken
             // modulo 65536, yet both tools must refuse it.
             Put(a, Find(*a, kEnd64Signature) + 24, 0x10002, 8);
             Put(a, Find(*a, kEnd64Signature) + 32, 0x10002, 8);
           },
           /*zip64=*/true);
     },
     "another number of entries"},
    {"LocalHeaderMissing",
     [] { return Changed([](std::string* a) { Put(a, Find(*a, kCentralSignature) + 42, 2, 4); }); },
     "has no local header where the central directory says", false},
    {"LocalNameDiffers",
     [] { return Changed([](std::string* a) { (*a)[Find(*a, kLocalSignature) + 30] = 'x'; }); },
     "its local header disagrees with the central directory (another name)", false},
    {"LocalCrcDiffers",
     [] { return Changed([](std::string* a) { Put(a, Find(*a, kLocalSignature) + 14, 7, 4); }); },
     "its local header disagrees with the central directory (another CRC)", false},
    {"DataRunsIntoTheDirectory",
     [] {
       return Changed([](std::string* a) {
         // In a local header +14 is the CRC, +18 the compressed size and +30 the name's first
         // byte; in a central record +20 is the compressed size and +42 the local header's offset
         // (set to 2 in LocalHeaderMissing, inside the first header).
         Put(a, Find(*a, kLocalSignature, 1) + 18, 0x100, 4);
         // Both sizes become 256 and still agree; b.txt's data starts at 49 + 30 + 5 + 9 = 93 and
         // would end at 349, past the directory at 98.
         Put(a, Find(*a, kCentralSignature, 1) + 20, 0x100, 4);
       });
     },
     "its data runs into the central directory", false},
};

// Used by gtest to name a failing case by its label.
void PrintTo(const MalformedCase& malformed, std::ostream* out) { *out << malformed.label; }

// The archive beside the folder it was made from, with one new file there, so that zip.exe has
// to update the archive.
class Package {
 public:
  // a.txt and b.txt match the archive's entries; new.txt is in no entry, so zip.exe has to rewrite
  // the archive.
  explicit Package(const std::string& archive_bytes) {
    fs::create_directories(folder());
    WriteFile(folder() + "/a.txt", "hello");
    WriteFile(folder() + "/b.txt", "world");
    SetFileTime(folder() + "/a.txt", kEntryTime);
    SetFileTime(folder() + "/b.txt", kEntryTime);
    WriteFile(folder() + "/new.txt", "new");
    WriteFile(archive(), archive_bytes);
  }
  std::string folder() const { return root_ / "app"; }
  std::string archive() const { return root_ / "app.zip"; }
  std::string root() const { return root_.path(); }

 private:
  TempDir root_;
};

// The names in the folder that holds the archive.
std::string Beside(const Package& package) {
  // Compared before and after a run, to show that zip.exe leaves no other file beside the archive.
  std::string names;
  for (const auto& entry : fs::directory_iterator(package.root())) {
    names += entry.path().filename().string() + "\n";
  }
  return names;
}

class MalformedArchiveTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedArchiveTest, ZipRefusesToUpdateItAndLeavesItAsItWas) {
  const MalformedCase& malformed = GetParam();
  std::string bytes = malformed.archive();
  Package package(bytes);
  std::string beside = Beside(package);

  ProgramResult result =
      RunProgram(Zip(), {"-1r", package.archive(), "*.*"}, {.working_dir = package.folder()});

  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_NE(result.err.find(package.archive()), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(malformed.reason), std::string::npos) << result.err;
  // A refused update leaves the archive byte for byte as it was.
  EXPECT_EQ(ReadFile(package.archive()), bytes);
  EXPECT_EQ(Beside(package), beside);
}

TEST_P(MalformedArchiveTest, UnzipRefusesToTestAndListIt) {
  const MalformedCase& malformed = GetParam();
  Package package(malformed.archive());

  for (const char* option : {"-t", "-l"}) {
    // A fault outside the directory is skipped for -l, since listing is not expected to see it.
    if (std::string(option) == "-l" && !malformed.in_directory) continue;
    SCOPED_TRACE(option);
    ProgramResult result =
        RunProgram(Unzip(), {option, package.archive()}, {.working_dir = package.folder()});
    EXPECT_EQ(result.exit_code, 1) << result.out;
    EXPECT_NE(result.err.find(package.archive()), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(malformed.reason), std::string::npos) << result.err;
  }
}

// Each case's label becomes its test's name.
INSTANTIATE_TEST_SUITE_P(Cases, MalformedArchiveTest, ::testing::ValuesIn(kMalformedCases),
                         [](const auto& info) { return std::string(info.param.label); });

// What both take: the fixture as it is, in both forms, with an archive comment, with padding.
struct SoundCase {
  const char* label;
  std::function<std::string()> archive;
};

const SoundCase kSoundCases[] = {
    {"Plain", [] { return GoodArchive(); }},
    {"Zip64", [] { return GoodArchive(/*zip64=*/true); }},
    {"WithComment",
     [] {
       std::string archive = GoodArchive();
       // The end record's last two bytes are the comment length: 7, the length of "comment".
       Put(&archive, archive.size() - 2, 7, 2);
       return archive + "comment";
     }},
    // Two bytes after the last extra field of the last record, as some writers pad records.
    {"ExtraFieldPadding",
     [] {
       std::string archive = GoodArchive();
       std::size_t last = Find(archive, kCentralSignature, 1);
       std::size_t end = Find(archive, kEndSignature);
       // The last record's extra field length goes from 9 to 11, and the directory size grows by
       // the same 2 bytes.
       Put(&archive, last + 30, 9 + 2, 2);
       Put(&archive, end + 12, end - Find(archive, kCentralSignature) + 2, 4);
       // The two zero bytes go in right before the end record, after that extra field; the
       // directory offset stays valid, since they lie after the directory's start.
       return archive.insert(end, 2, '\0');
     }},
};

void PrintTo(const SoundCase& sound, std::ostream* out) { *out << sound.label; }

class SoundArchiveTest : public ::testing::TestWithParam<SoundCase> {};

TEST_P(SoundArchiveTest, BothToolsTakeIt) {
  Package package(GetParam().archive());

  ProgramResult listed = RunProgram(Unzip(), {"-l", package.archive()});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  // The two entries of the fixture.
  EXPECT_NE(TextOutput(listed.out).find("2 entries"), std::string::npos) << listed.out;
  ProgramResult zipped =
      RunProgram(Zip(), {"-1r", package.archive(), "*.*"}, {.working_dir = package.folder()});
  EXPECT_EQ(zipped.exit_code, 0) << zipped.err;
  ProgramResult tested = RunProgram(Unzip(), {"-t", package.archive()});
  EXPECT_EQ(tested.exit_code, 0) << tested.err;
  // zip.exe has added new.txt to the two entries.
  EXPECT_NE(tested.out.find("3 entries"), std::string::npos) << tested.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, SoundArchiveTest, ::testing::ValuesIn(kSoundCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace orvane::testing
