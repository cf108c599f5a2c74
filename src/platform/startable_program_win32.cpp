/*
 * Decides on Windows from the name and the first bytes. The attributes rule out missing entries
 * and folders, the extension separates batch files (accepted as they are) from program files, and
 * a program file must begin with "MZ".
 */
#include <windows.h>

#include <cctype>

#include "platform/readable_file.h"
#include "platform/startable_program.h"
#include "platform/windows_support_win32.h"

namespace orvane::platform {
namespace {

// The file name's extension in lower case, with its dot: ".exe".
std::string Extension(const std::string& path) {
  // Searching for separators too means a dot in a folder name gives no extension: for C:\a.b\tool
  // the last match is the backslash, so the result is empty.
  const std::size_t dot = path.find_last_of(".\\/");
  if (dot == std::string::npos || path[dot] != '.') return "";
  std::string extension = path.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

}  // namespace

Status CheckStartableProgram(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(SystemPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return WindowsError(path, GetLastError());
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Status::Error(path, "is not a file");
  const std::string extension = Extension(path);
  if (extension == ".bat" || extension == ".cmd") return Status();
  // Any other extension is reported as kPermission, the kind the header gives for a file that may
  // not be executed.
  if (extension != ".exe" && extension != ".com") {
    return Status::Error(path, "is not a program: Windows starts .exe, .com, .bat and .cmd files",
                         ErrorKind::kPermission);
  }
  std::string start;
  // Unlike on POSIX, a failure to read the start is returned as the error.
  if (Status status = ReadFileStart(path, 2, &start); !status.ok()) return status;
  if (start == "MZ") return Status();
  return Status::Error(path, "is named like a program but does not begin as one");
}

}  // namespace orvane::platform
