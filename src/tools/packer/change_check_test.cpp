// The decision whether an archived entry still holds what the folder holds, from a table; the
// caller's extraction time; and the forms of our own field.
#include "tools/packer/change_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/common/zip_fields.h"

namespace orvane::tools {
namespace {

using platform::EntryKind;

// The modification time that every helper below shares, so a file from File() matches Archived()
// in time unless a row changes it.
constexpr std::int64_t kMtime = 1'000'000'000;
// The CRC the stub content_crc reports for a file, which Archived() also records, so a read file
// matches its entry unless a row sets the archived crc to 1.
constexpr std::uint32_t kCrcOnDisk = 0x1234;
constexpr Nanoseconds kSecond = 1'000'000'000;
constexpr Nanoseconds kMillisecond = 1'000'000;

// One row of the table; reads_content is checked against whether CompareEntry called the
// content_crc stub at all.
struct Case {
  const char* what;
  FolderEntry entry;
  ArchivedEntry archived;
  EntryMatch expected;
  bool reads_content;  // whether the contents must be compared
  // No value stands for a caller that gave no ORVANE_EXTRACTED_AT.
  std::optional<Nanoseconds> extracted_at = std::nullopt;
};

// A file whose status last changed at `ctime`: half a second after it was written, unless told.
FolderEntry File(std::uint64_t size = 10, std::uint32_t mode = 0644, std::int64_t mtime = kMtime,
                 Nanoseconds ctime = kMtime * kSecond + 500 * kMillisecond) {
  // By default the ctime is kMtime seconds plus 500 ms, so it has a fraction and is taken exactly,
  // and it lies 100 seconds before Archived()'s checked_at, so the file is accepted without being
  // read.
  FolderEntry entry;
  entry.name = "f";
  entry.info.kind = EntryKind::kFile;
  entry.info.size = size;
  entry.info.mode = mode;
  entry.info.mtime_seconds = mtime;
  // Splits the ctime into seconds and a fraction: (kMtime + 1000) s + 5 ms gives ctime_seconds
  // kMtime + 1000 and ctime_nanoseconds 5'000'000.
  entry.info.ctime_seconds = ctime / kSecond;
  entry.info.ctime_nanoseconds = static_cast<std::int32_t>(ctime % kSecond);
  return entry;
}

// Size, mode and modification time equal Archived()'s, so only the status change time decides
// whether the contents are read.
FolderEntry FileChangedAt(Nanoseconds ctime) { return File(10, 0644, kMtime, ctime); }

// An entry that records `File()` as packed and checked long after it was written.
ArchivedEntry Archived(EntryKind kind = EntryKind::kFile) {
  ArchivedEntry archived;
  archived.kind = kind;
  archived.mode = 0644;
  archived.mtime = kMtime;
  // Checked 100 seconds after kMtime, far beyond kRacyMarginSeconds, so a File() is not racy
  // against it.
  archived.checked_at = kMtime + 100;
  archived.size = 10;
  archived.crc = kCrcOnDisk;
  // A row that sets method 12 instead expects kDifferent without a read.
  archived.method = 8;  // deflated
  return archived;
}

// The rows pass captureless lambdas, which convert to this function pointer.
ArchivedEntry ArchivedWith(void (*change)(ArchivedEntry&), EntryKind kind = EntryKind::kFile) {
  ArchivedEntry archived = Archived(kind);
  change(archived);
  return archived;
}

FolderEntry Link(std::string_view target) {
  FolderEntry entry;
  entry.name = "l";
  entry.info.kind = EntryKind::kSymlink;
  entry.info.size = target.size();
  entry.info.mode = 0777;
  // Differs from every archived time, yet the link rows still depend only on the target's CRC.
  entry.info.mtime_seconds = kMtime + 5000;  // a link's own time is never compared
  entry.link_target = target;
  return entry;
}

FolderEntry Folder(std::uint32_t mode = 0755) {
  FolderEntry entry;
  entry.name = "d/";
  entry.info.kind = EntryKind::kDirectory;
  entry.info.mode = mode;
  entry.info.mtime_seconds = kMtime;
  return entry;
}

// Each row runs CompareEntry with a stub that records whether the contents were asked for.
TEST(CompareEntryTest, Table) {
  const std::vector<Case> cases = {
      {"same file, checked long after it was written", File(), Archived(), EntryMatch::kSame,
       false},
      {"other size", File(11), Archived(), EntryMatch::kDifferent, false},
      {"other time", File(10, 0644, kMtime + 1), Archived(), EntryMatch::kDifferent, false},
      {"only the mode changed", File(10, 0600), Archived(), EntryMatch::kSameData, false},
      {"written in the second it was checked: contents equal", File(),
       ArchivedWith([](ArchivedEntry& a) { a.checked_at = kMtime; }), EntryMatch::kSame, true},
      {"written just before it was checked: contents differ", File(),
       ArchivedWith([](ArchivedEntry& a) {
         // The modification time kMtime lies within kRacyMarginSeconds of this check, so the
         // contents are read. The archived crc 1 then differs from kCrcOnDisk, giving kDifferent.
         a.checked_at = kMtime + kRacyMarginSeconds;
         a.crc = 1;
       }),
       EntryMatch::kDifferent, true},
      {"never checked by us (another tool's archive)", File(),
       ArchivedWith([](ArchivedEntry& a) { a.checked_at.reset(); }), EntryMatch::kSame, true},
      {"no extended timestamp", File(), ArchivedWith([](ArchivedEntry& a) { a.mtime.reset(); }),
       EntryMatch::kDifferent, false},
      // Later than the last check, so its contents are compared.
      {"time after 2038, held by the NTFS field", File(10, 0644, std::int64_t{1} << 33),
       ArchivedWith([](ArchivedEntry& a) { a.mtime = std::int64_t{1} << 33; }), EntryMatch::kSame,
       true},
      {"time before what the archive holds, stored as the nearest",
       File(10, 0644, kFirstNtfsSecond - 1),
       ArchivedWith([](ArchivedEntry& a) { a.mtime = kFirstNtfsSecond; }), EntryMatch::kDifferent,
       false},
      {"encrypted entry", File(), ArchivedWith([](ArchivedEntry& a) { a.encrypted = true; }),
       EntryMatch::kDifferent, false},
      {"archived as a link", File(), Archived(EntryKind::kSymlink), EntryMatch::kDifferent, false},
      {"archived without Unix type", File(), Archived(EntryKind::kNone), EntryMatch::kDifferent,
       false},
      {"same link target", Link("target"),
       ArchivedWith([](ArchivedEntry& a) { a.size = 6; }, EntryKind::kSymlink), EntryMatch::kSame,
       true},
      {"other link target, same length", Link("tarGET"),
       ArchivedWith(
           [](ArchivedEntry& a) {
             // Six bytes, the length of "tarGET", so only the CRC tells the targets apart. The
             // stub reports kCrcOnDisk for this target, which differs from 1.
             a.size = 6;
             a.crc = 1;
           },
           EntryKind::kSymlink),
       EntryMatch::kDifferent, true},
      {"contents changed after the check, modification time put back",
       FileChangedAt((kMtime + 150) * kSecond), ArchivedWith([](ArchivedEntry& a) { a.crc = 1; }),
       EntryMatch::kDifferent, true},
      {"same contents, status changed after the check", FileChangedAt((kMtime + 150) * kSecond),
       Archived(), EntryMatch::kSame, true},
      {"status changed within the clock margin before the check",
       FileChangedAt((kMtime + 100) * kSecond - 10 * kMillisecond), Archived(), EntryMatch::kSame,
       true},
      {"status change time in whole seconds, one second before the check",
       FileChangedAt((kMtime + 99) * kSecond), Archived(), EntryMatch::kSame, true},
      {"status change time in whole seconds, long before the check",
       FileChangedAt((kMtime + 1) * kSecond), Archived(), EntryMatch::kSame, false},
      {"extracted after the check and unchanged since",
       FileChangedAt((kMtime + 999) * kSecond + kMillisecond), Archived(), EntryMatch::kSame, false,
       (kMtime + 1000) * kSecond},
      {"changed after the extraction", FileChangedAt((kMtime + 1000) * kSecond + kMillisecond),
       Archived(), EntryMatch::kSame, true, (kMtime + 1000) * kSecond},
      {"status changed at the very moment of the extraction time",
       FileChangedAt((kMtime + 1000) * kSecond + 5 * kMillisecond), Archived(), EntryMatch::kSame,
       true, (kMtime + 1000) * kSecond + 5 * kMillisecond},
      // The extraction time is on the file system's own clock: no margin before it.
      {"extracted a moment before the extraction time",
       FileChangedAt((kMtime + 1000) * kSecond + 4 * kMillisecond), Archived(), EntryMatch::kSame,
       false, (kMtime + 1000) * kSecond + 5 * kMillisecond},
      {"extraction time older than the check", FileChangedAt((kMtime + 150) * kSecond), Archived(),
       EntryMatch::kSame, true, (kMtime + 50) * kSecond},
      {"never checked by us, but extracted and unchanged since",
       FileChangedAt((kMtime + 999) * kSecond + kMillisecond),
       ArchivedWith([](ArchivedEntry& a) { a.checked_at.reset(); }), EntryMatch::kSame, false,
       (kMtime + 1000) * kSecond},
      {"racy by its modification time, though extracted since",
       FileChangedAt((kMtime + 999) * kSecond + kMillisecond),
       ArchivedWith([](ArchivedEntry& a) { a.checked_at = kMtime + 1; }), EntryMatch::kSame, true,
       (kMtime + 1000) * kSecond},
      {"compressed in a way the packer cannot check", File(),
       ArchivedWith([](ArchivedEntry& a) { a.method = 12; }), EntryMatch::kDifferent, false},
      {"same folder", Folder(),
       ArchivedWith([](ArchivedEntry& a) { a.mode = 0755; }, EntryKind::kDirectory),
       EntryMatch::kSame, false},
      {"folder with another mode", Folder(0700),
       ArchivedWith([](ArchivedEntry& a) { a.mode = 0755; }, EntryKind::kDirectory),
       EntryMatch::kDifferent, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    bool read = false;
    EntryMatch match = EntryMatch::kSame;
    Status status = CompareEntry(
        test.entry, test.archived, test.extracted_at,
        [&](std::uint32_t* crc) {
          // Notes that the contents were asked for. The stub then gives the link "target" its
          // archived CRC and every other entry kCrcOnDisk.
          read = true;
          *crc = test.entry.info.kind == EntryKind::kSymlink && test.entry.link_target == "target"
                     ? test.archived.crc
                     : kCrcOnDisk;
          return Status();
        },
        &match);
    // No row fails, since the stub always succeeds; a failing read has its own test below.
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(match, test.expected);
    EXPECT_EQ(read, test.reads_content);
  }
}

// With checked_at gone, the contents must be read, and the reader's error comes back unchanged as
// the result, in the "path: reason" form.
TEST(CompareEntryTest, UnreadableContentsAreAnError) {
  EntryMatch match = EntryMatch::kSame;
  Status status = CompareEntry(
      File(), ArchivedWith([](ArchivedEntry& a) { a.checked_at.reset(); }), std::nullopt,
      [](std::uint32_t*) { return Status::Error("f", "Permission denied"); }, &match);
  EXPECT_EQ(status.message(), "f: Permission denied");
}

// A ctime with a fraction is taken as it is, 100 s + 5 ns. One without a fraction may have been
// cut, so it stands for up to two seconds later, 102 s.
TEST(ExtractedAtTest, StatusChangeTimeWithoutFractionCountsAsLater) {
  platform::FileInfo info;
  info.ctime_seconds = 100;
  info.ctime_nanoseconds = 5;
  EXPECT_EQ(LatestChangeTime(info), 100 * kSecond + 5);
  info.ctime_nanoseconds = 0;  // perhaps cut to whole or even seconds
  EXPECT_EQ(LatestChangeTime(info), 102 * kSecond);
}

TEST(OwnFieldTest, BothFormsAreRead) {
  // The three members are stored CRC, CRC and compressed size, the order copy_check.cpp builds
  // them in.
  StoredChecksum checksum{0xdeadbeef, 0x01020304, 0x1122334455ull};
  auto field = EncodeOwnField(1'700'000'000, checksum);
  OwnField own = DecodeOwnField(field);
  EXPECT_EQ(own.checked_at, 1'700'000'000);
  EXPECT_EQ(own.checksum, checksum);
  // As zip.exe wrote it before the checksum came: the time alone.
  OwnField old = DecodeOwnField(std::span(field).first(8));
  EXPECT_EQ(old.checked_at, 1'700'000'000);
  EXPECT_EQ(old.checksum, std::nullopt);
  // A later, longer form is read by its first part.
  std::vector<std::uint8_t> longer(field.begin(), field.end());
  // Bytes beyond the known form are ignored: the checksum still comes from the first part.
  longer.resize(40, 0xff);
  EXPECT_EQ(DecodeOwnField(longer).checksum, checksum);
  // Twelve bytes fit neither form, so nothing is read from the field, not even the time.
  EXPECT_EQ(DecodeOwnField(std::span(field).first(12)).checked_at, std::nullopt);
}

}  // namespace
}  // namespace orvane::tools
