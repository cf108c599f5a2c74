#include <windows.h>

#include <cstdlib>
#include <string_view>

#include "platform/file_lock.h"
#include "platform/progress_channel.h"
#include "platform/windows_support_win32.h"
#include "testsupport/test_child_descriptors.h"

namespace orvane::platform {
namespace {

// Handle values are small multiples of four; a child's table is short.
constexpr std::uintptr_t kLastHandle = 0x4000;

bool IsStandardStream(HANDLE handle) {
  for (DWORD stream : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    if (GetStdHandle(stream) == handle) return true;
  }
  return false;
}

}  // namespace

// Every handle on a file (not a folder, not a standard stream). Windows locks belong to the
// open file, so a lock that another program holds on it shows as busy to a fresh lock.
std::string DescribeOpenFiles() {
  std::string lines;
  for (std::uintptr_t value = 4; value <= kLastHandle; value += 4) {
    HANDLE handle = reinterpret_cast<HANDLE>(value);
    BY_HANDLE_FILE_INFORMATION info;
    if (IsStandardStream(handle) || GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      continue;
    }
    wchar_t path[32768];
    DWORD length = GetFinalPathNameByHandleW(handle, path, std::size(path), VOLUME_NAME_DOS);
    if (length == 0 || length >= std::size(path)) continue;
    std::string name = Narrow(std::wstring_view(path, length));
    std::string canonical;
    if (CanonicalPath(name, &canonical).ok()) name = canonical;
    FileLock probe;
    bool locked = FileLock::TryAcquire(name, &probe).kind() == ErrorKind::kBusy;
    lines += name + (locked ? " locked\n" : " not locked\n");
  }
  return lines;
}

std::string SendProgressReports() {
  const char* channel = std::getenv(kProgressChannelVariable);
  if (channel == nullptr) return "none";
  HANDLE handle = reinterpret_cast<HANDLE>(std::strtoull(channel, nullptr, 10));
  for (std::string_view piece : {"1 3 10 30\n", "not a report\n", "2 3 2", "0 30\n3 3 30 30\n"}) {
    DWORD written = 0;
    if (!WriteFile(handle, piece.data(), static_cast<DWORD>(piece.size()), &written, nullptr)) {
      return "write failed";
    }
  }
  return "ok";
}

// This program again, suspended: it never runs, and holds what it inherited (the progress
// channel among it) until it is ended.
std::string LeaveAProgramRunning() {
  wchar_t self[32768];
  DWORD length = GetModuleFileNameW(nullptr, self, std::size(self));
  if (length == 0 || length >= std::size(self)) return "no program file";
  std::wstring command_line = L"\"" + std::wstring(self, length) + L"\" - exit 0";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(self, command_line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                      nullptr, &startup, &process)) {
    return "not started";
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return std::to_string(process.dwProcessId);
}

std::string StartWithoutWaiting(const std::string& program,
                                const std::vector<std::string>& arguments) {
  std::wstring command_line = CommandLine(arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(Widen(program).c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                      nullptr, nullptr, &startup, &process)) {
    return "not started";
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return "started";
}

}  // namespace orvane::platform
