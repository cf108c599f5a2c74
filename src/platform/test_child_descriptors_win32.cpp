#include "platform/file_lock.h"
#include "platform/test_child_descriptors.h"
#include "platform/windows_support_win32.h"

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

}  // namespace orvane::platform
