#include "package/package_files.h"

#include "platform/filesystem.h"
#include "platform/readable_file.h"
#include "platform/replacement_file.h"

namespace orvane {
namespace {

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
  std::string flat(folder);
  for (char& c : flat) {
    if (c == ':' || c == '/' || c == '\\') c = '-';
  }
  return flat;
}

std::string MakeArchivePath(std::string_view start_dir, std::string_view folder,
                            std::int64_t seconds) {
  return platform::JoinPath(start_dir,
                            FlattenFolderName(folder) + "-" + std::to_string(seconds) + ".ov");
}

std::string MakeCompanionPath(std::string_view archive_path) {
  return std::string(archive_path) + "2";
}

Status WriteCompanionFile(const std::string& path, const std::string& folder,
                          const std::string& executable) {
  // The folder is removed right after: the file must be whole and on disk, or not there at all.
  const std::string text = folder + "\r\n" + executable + "\r\n";
  platform::ReplacementFile file;
  if (Status status = platform::ReplacementFile::Create(path, &file); !status.ok()) {
    return Status::Error(path, status.reason(), status.kind());
  }
  if (Status status = file.WriteAt(0, text.data(), text.size()); !status.ok()) return status;
  return file.Commit();
}

Status ReadCompanionFile(const std::string& path, CompanionContents* contents) {
  *contents = {};
  std::string text;
  if (Status status = platform::ReadWholeFile(path, &text); !status.ok()) return status;
  std::size_t pos = 0;
  contents->folder = TakeLine(text, &pos);
  contents->executable = TakeLine(text, &pos);
  return Status();
}

}  // namespace orvane
