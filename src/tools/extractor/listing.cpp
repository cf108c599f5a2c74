/*
 * Prints an archive's listing. ListArchive opens the file, finds its central directory, writes a
 * two-line header, then writes one formatted line per entry as ForEachEntry delivers it, and ends
 * with a totals footer. The helpers above each format one column, and FormatLine aligns them.
 */
#include "tools/extractor/listing.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string_view>

#include "tools/common/zip_format.h"
#include "tools/extractor/zip_reader.h"

namespace orvane::tools {
namespace {

std::string FormatTime(std::int64_t seconds) {
  using namespace std::chrono;
  // Floors to whole days so that the remainder is always the time of day, also before 1970. For
  // example, 1600000000 gives day 18518 and 44800 seconds, printed as "2020-09-13 12:26:40".
  sys_seconds time{std::chrono::seconds(seconds)};
  sys_days day = floor<days>(time);
  year_month_day date{day};
  hh_mm_ss<std::chrono::seconds> clock{time - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

std::string FormatMode(const ArchiveEntry& entry) {
  // The leading "?" is kept for special entries; each letter is replaced by "-" when its
  // permission bit is clear.
  std::string text = "?rwxrwxrwx";
  switch (entry.type) {
    case EntryType::kFile:
      text[0] = '-';
      break;
    case EntryType::kFolder:
      text[0] = 'd';
      break;
    case EntryType::kSymlink:
      text[0] = 'l';
      break;
    case EntryType::kSpecial:
      break;
  }
  for (int bit = 0; bit < 9; ++bit) {
    // Bit 0 tests 0400 (owner read) and bit 8 tests 0001 (others execute), so a file with mode
    // 0644 prints as "-rw-r--r--".
    if ((entry.mode & (1u << (8 - bit))) == 0) text[1 + bit] = '-';
  }
  return text;
}

// The name as stored, or escaped and quoted when it holds control characters.
std::string DisplayName(std::string_view name) {
  for (unsigned char c : name) {
    // Any byte below 0x20, or DEL, makes the whole name go through QuotedEntryName.
    if (c < 0x20 || c == 0x7f) return QuotedEntryName(name);
  }
  return std::string(name);
}

std::string FormatLine(const std::string& size, const std::string& time, const std::string& mode,
                       const std::string& name) {
  char start[64];
  // Size is right-aligned in 12 columns, then time in 19 and mode in 10, each left-aligned and
  // followed by two spaces. The name follows unpadded.
  std::snprintf(start, sizeof start, "%12s  %-19s  %-10s  ", size.c_str(), time.c_str(),
                mode.c_str());
  return start + name + "\n";
}

}  // namespace

Status ListArchive(const std::string& path, const std::function<void(const std::string&)>& write) {
  platform::ReadableFile file;
  if (Status status = platform::ReadableFile::Open(path, &file); !status.ok()) return status;
  DirectoryLocation location;
  if (Status status = FindDirectory(file, &location); !status.ok()) return status;
  write(FormatLine("Size", "Modified (UTC)", "Mode", "Name") +
        FormatLine("------------", "-------------------", "----------", "----"));
  std::uint64_t count = 0;
  std::uint64_t total = 0;
  // Each entry is counted and written as soon as it is read. When the walk fails, the lines
  // already written stay, and the footer is not written.
  Status status = ForEachEntry(file, location, [&](ArchiveEntry&& entry) {
    ++count;
    total += entry.size;
    write(FormatLine(std::to_string(entry.size), FormatTime(entry.mtime), FormatMode(entry),
                     DisplayName(entry.name)));
    return Status();
  });
  if (!status.ok()) return status;
  write(FormatLine("------------", "", "", "----") +
        FormatLine(std::to_string(total), "", "",
                   std::to_string(count) + (count == 1 ? " entry" : " entries")));
  return Status();
}

}  // namespace orvane::tools
