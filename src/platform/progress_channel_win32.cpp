#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/progress_channel.h"
#include "platform/windows_support_win32.h"

namespace orvane::platform {
namespace {

std::atomic<HANDLE> g_channel{nullptr};

// The handle whose value the variable names, when it is a pipe (the caller's RunAndWait hands
// on an inherited handle, which keeps its value here).
HANDLE ChannelFromEnvironment() {
  const char* value = std::getenv(kProgressChannelVariable);
  if (value == nullptr) return nullptr;
  std::uintptr_t number = 0;
  const char* end = value + std::strlen(value);
  auto [past, error] = std::from_chars(value, end, number);
  if (error != std::errc() || past != end || number == 0) return nullptr;
  HANDLE handle = reinterpret_cast<HANDLE>(number);
  DWORD flags = 0;
  if (!GetHandleInformation(handle, &flags) || GetFileType(handle) != FILE_TYPE_PIPE) {
    return nullptr;
  }
  return handle;
}

}  // namespace

void OpenProgressChannel() {
  HANDLE handle = ChannelFromEnvironment();
  if (handle != nullptr) SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);  // ours alone
  g_channel = handle;
}

void SendProgress(const WorkCounts& counts) {
  HANDLE handle = g_channel.load();
  if (handle == nullptr) return;
  std::string line = FormatProgressLine(counts);
  std::string_view text = line;
  while (!text.empty()) {
    DWORD written = 0;
    // Left open, as another thread may be writing to it: the program ends soon anyway.
    if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written == 0) {
      g_channel = nullptr;  // the reader has gone
      return;
    }
    text.remove_prefix(written);
  }
}

}  // namespace orvane::platform
