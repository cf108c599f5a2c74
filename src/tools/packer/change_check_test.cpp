// The decision whether an archived entry still holds what the folder holds, from a table.
#include "tools/packer/change_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::tools {
namespace {

using platform::EntryKind;

constexpr std::int64_t kMtime = 1'000'000'000;
constexpr std::uint32_t kCrcOnDisk = 0x1234;

struct Case {
  const char* what;
  FolderEntry entry;
  ArchivedEntry archived;
  EntryMatch expected;
  bool reads_content;  // whether the contents must be compared
};

FolderEntry File(std::uint64_t size = 10, std::uint32_t mode = 0644, std::int64_t mtime = kMtime) {
  FolderEntry entry;
  entry.name = "f";
  entry.info.kind = EntryKind::kFile;
  entry.info.size = size;
  entry.info.mode = mode;
  entry.info.mtime_seconds = mtime;
  return entry;
}

// An entry that records `File()` as packed and checked long after it was written.
ArchivedEntry Archived(EntryKind kind = EntryKind::kFile) {
  ArchivedEntry archived;
  archived.kind = kind;
  archived.mode = 0644;
  archived.mtime = kMtime;
  archived.checked_at = kMtime + 100;
  archived.size = 10;
  archived.crc = kCrcOnDisk;
  return archived;
}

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
         a.checked_at = kMtime + kRacyMarginSeconds;
         a.crc = 1;
       }),
       EntryMatch::kDifferent, true},
      {"never checked by us (another tool's archive)", File(),
       ArchivedWith([](ArchivedEntry& a) { a.checked_at.reset(); }), EntryMatch::kSame, true},
      {"no extended timestamp", File(), ArchivedWith([](ArchivedEntry& a) { a.mtime.reset(); }),
       EntryMatch::kDifferent, false},
      {"time beyond what the archive holds", File(10, 0644, std::int64_t{1} << 33),
       ArchivedWith([](ArchivedEntry& a) { a.mtime = std::int64_t{1} << 33; }),
       EntryMatch::kDifferent, false},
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
             a.size = 6;
             a.crc = 1;
           },
           EntryKind::kSymlink),
       EntryMatch::kDifferent, true},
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
        test.entry, test.archived,
        [&](std::uint32_t* crc) {
          read = true;
          *crc = test.entry.info.kind == EntryKind::kSymlink && test.entry.link_target == "target"
                     ? test.archived.crc
                     : kCrcOnDisk;
          return Status();
        },
        &match);
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(match, test.expected);
    EXPECT_EQ(read, test.reads_content);
  }
}

TEST(CompareEntryTest, UnreadableContentsAreAnError) {
  EntryMatch match = EntryMatch::kSame;
  Status status = CompareEntry(
      File(), ArchivedWith([](ArchivedEntry& a) { a.checked_at.reset(); }),
      [](std::uint32_t*) { return Status::Error("f", "Permission denied"); }, &match);
  EXPECT_EQ(status.message(), "f: Permission denied");
}

}  // namespace
}  // namespace orvane::tools
