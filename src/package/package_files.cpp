#include "package/package_files.h"

#include <algorithm>

#include "platform/filesystem.h"
#include "platform/readable_file.h"
#include "platform/replacement_file.h"

namespace orvane {
namespace {

// Some Windows editors begin a text file saved as UTF-8 with this mark.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// One line as a Windows text stream delivers it: up to the next LF, with a CR right before
// that LF dropped. `pos` moves past the LF.
std::string TakeLine(const std::string& text, std::size_t* pos) {
  std::size_t end = text.find('\n', *pos);
  std::size_t stop = end == std::string::npos ? text.size() : end;
  std::string line = text.substr(*pos, stop - *pos);
  if (end != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
  *pos = end == std::string::npos ? text.size() : end + 1;
  return line;
}

}  // namespace

std::string FlattenFolderName(std::string_view folder) {
  std::string flat(folder.substr(std::min(folder.find_first_not_of('/'), folder.size())));
  for (char& c : flat) {
    if (c == ':' || c == '/' || c == '\\') c = '-';
  }
  return flat;
}

std::string MakeArchiveName(std::string_view folder, std::int64_t seconds) {
  return FlattenFolderName(folder) + "-" + std::to_string(seconds) + ".ov";
}

std::string MakeArchivePath(std::string_view start_dir, std::string_view folder,
                            std::int64_t seconds) {
  return platform::JoinPath(start_dir, MakeArchiveName(folder, seconds));
}

std::string MakeCompanionPath(std::string_view archive_path) {
  return std::string(archive_path) + "2";
}

Status BeginsAsZipArchive(const std::string& archive, bool* begins_so) {
  // The signatures of a local entry header and of the end record, as they lie on disk.
  constexpr std::string_view kEntry("PK\x03\x04", 4);
  constexpr std::string_view kEnd("PK\x05\x06", 4);
  std::string start;
  Status status = platform::ReadFileStart(archive, kEntry.size(), &start);
  *begins_so = status.ok() && (start == kEntry || start == kEnd);
  return status;
}

Status WriteCompanionFile(const std::string& path, const std::string& folder,
                          const std::string& executable, CompanionWrite how) {
  // The folder is removed right after: the file must be whole and on disk, or not there at all.
  const std::string text = folder + "\r\n" + executable + "\r\n";
  platform::ReplacementFile file;
  if (Status status = platform::ReplacementFile::Create(
          path, &file, {.create_only = how == CompanionWrite::kNewFileOnly});
      !status.ok()) {
    return Status::Error(path, status.reason(), status.kind());
  }
  if (Status status = file.WriteAt(0, text.data(), text.size()); !status.ok()) return status;
  bool name_taken = false;
  Status status = file.Commit(&name_taken);
  return name_taken ? Status::Error(path, status.reason(), ErrorKind::kExists) : status;
}

Status ReadCompanionFile(const std::string& path, CompanionContents* contents) {
  *contents = {};
  // A line longer than any path is no folder or executable, whatever follows it: the mark and
  // two lines of the longest path with their ends are all a valid file can need, and one byte
  // more shows that a line goes on.
  const std::size_t longest = platform::MaxPathBytes();
  std::string text;
  if (Status status =
          platform::ReadFileStart(path, kByteOrderMark.size() + 2 * (longest + 2) + 1, &text);
      !status.ok()) {
    return status;
  }
  std::size_t pos = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  CompanionContents read;
  for (auto [line, which] : {std::pair{&read.folder, "first"}, {&read.executable, "second"}}) {
    *line = TakeLine(text, &pos);
    if (line->size() > longest) {
      return Status::Error(path, std::string("its ") + which +
                                     " line is longer than the longest path this system accepts (" +
                                     std::to_string(longest) + " bytes)");
    }
  }
  *contents = std::move(read);
  return Status();
}

}  // namespace orvane
