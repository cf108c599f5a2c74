#include <vector>

#include "platform/process.h"
#include "platform/windows_support_win32.h"

namespace orvane::platform {
namespace {

// Inheritable copies of the handles the child gets: its standard streams and the shared locks.
// Only these are handed on, and the caller's own handles stay as they are.
class InheritedHandles {
 public:
  InheritedHandles(const std::vector<const FileLock*>& locks, STARTUPINFOW* startup) {
    startup->dwFlags |= STARTF_USESTDHANDLES;
    startup->hStdInput = Copy(GetStdHandle(STD_INPUT_HANDLE));
    startup->hStdOutput = Copy(GetStdHandle(STD_OUTPUT_HANDLE));
    startup->hStdError = Copy(GetStdHandle(STD_ERROR_HANDLE));
    for (const FileLock* lock : locks) Copy(AsHandle(lock->native_handle()));
  }
  ~InheritedHandles() {
    for (HANDLE copy : copies_) CloseHandle(copy);
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  std::vector<HANDLE>& handles() { return copies_; }

 private:
  HANDLE Copy(HANDLE handle) {
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
      return nullptr;
    }
    copies_.push_back(copy);
    return copy;
  }

  std::vector<HANDLE> copies_;
};

// The list of handles that the child inherits, as CreateProcessW takes it.
class HandleList {
 public:
  explicit HandleList(std::vector<HANDLE>& handles) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      list_ = nullptr;
    } else if (!handles.empty() && !UpdateProcThreadAttribute(
                                       list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                       handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
      DeleteProcThreadAttributeList(list_);
      list_ = nullptr;
    }
  }
  ~HandleList() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  HandleList(const HandleList&) = delete;
  HandleList& operator=(const HandleList&) = delete;

  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// While a child runs, Ctrl+C and Ctrl+Break reach it (it shares the console) but not the caller.
BOOL WINAPI IgnoreWhileWaiting(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

}  // namespace

int RunAndWait(const std::string& program, const std::vector<std::string>& arguments,
               const ChildOptions& options) {
  std::wstring command_line = CommandLine(arguments);
  std::wstring environment = EnvironmentBlock(options.environment);
  std::wstring folder =
      options.working_directory.empty() ? std::wstring() : FullPath(options.working_directory);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  InheritedHandles inherited(options.shared_locks, &startup.StartupInfo);
  HandleList handle_list(inherited.handles());
  startup.lpAttributeList = handle_list.get();

  // The "\\?\" form only where the path needs it: cmd.exe, which runs a batch file, takes no
  // such path as its own.
  std::wstring application = FullPath(program);
  if (application.size() >= MAX_PATH) application = SystemPath(program);

  SetConsoleCtrlHandler(IgnoreWhileWaiting, TRUE);
  PROCESS_INFORMATION process{};
  BOOL started =
      CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                     CREATE_UNICODE_ENVIRONMENT |
                         (handle_list.get() != nullptr ? EXTENDED_STARTUPINFO_PRESENT : 0),
                     environment.data(), folder.empty() ? nullptr : folder.c_str(),
                     &startup.StartupInfo, &process);
  int result = -1;
  if (started) {
    CloseHandle(process.hThread);
    DWORD exit_code = 0;
    if (WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(process.hProcess, &exit_code)) {
      result = static_cast<int>(exit_code);
    }
    CloseHandle(process.hProcess);
  }
  SetConsoleCtrlHandler(IgnoreWhileWaiting, FALSE);
  return result;
}

}  // namespace orvane::platform
