#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/line_splitter.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/windows_support_win32.h"

namespace orvane::platform {
namespace {

// Inheritable copies of the handles the child gets: its standard streams, the shared locks and
// the progress channel. Only these are handed on, and the caller's own handles stay as they are.
class InheritedHandles {
 public:
  InheritedHandles() = default;
  ~InheritedHandles() { CloseCopies(); }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  // The copy of `handle` that the child inherits (with the same value), or nullptr.
  HANDLE Add(HANDLE handle) {
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
      return nullptr;
    }
    copies_.push_back(copy);
    return copy;
  }

  // Once the child has its own: a pipe ends only when no copy of its writing end is left open.
  void CloseCopies() {
    for (HANDLE copy : copies_) CloseHandle(copy);
    copies_.clear();
  }

  std::vector<HANDLE>& handles() { return copies_; }

 private:
  std::vector<HANDLE> copies_;
};

// The caller's end of a pipe whose writing end the child inherits; what arrives goes to
// `consume`.
class ChildPipe {
 public:
  explicit ChildPipe(std::function<void(std::string_view)> consume) : consume_(std::move(consume)) {
    constexpr DWORD kBufferSize = 65536;  // the child rarely waits for the next look
    if (!CreatePipe(&read_end_, &write_end_, nullptr, kBufferSize)) {
      read_end_ = write_end_ = nullptr;
    }
  }
  ~ChildPipe() {
    CloseWriteEnd();
    if (read_end_ != nullptr) CloseHandle(read_end_);
  }
  ChildPipe(const ChildPipe&) = delete;
  ChildPipe& operator=(const ChildPipe&) = delete;

  HANDLE write_end() const { return write_end_; }
  void CloseWriteEnd() {
    if (write_end_ != nullptr) CloseHandle(write_end_);
    write_end_ = nullptr;
  }

  // Passes on what is there without waiting; closes the pipe once it has ended.
  void Drain() {
    if (read_end_ == nullptr) return;
    char buffer[4096];
    DWORD available = 0;
    while (PeekNamedPipe(read_end_, nullptr, 0, nullptr, &available, nullptr)) {
      DWORD count = 0;
      if (available == 0 || !ReadFile(read_end_, buffer, std::min<DWORD>(available, sizeof buffer),
                                      &count, nullptr)) {
        return;
      }
      consume_(std::string_view(buffer, count));
    }
    CloseHandle(read_end_);  // every writer has gone
    read_end_ = nullptr;
  }

 private:
  std::function<void(std::string_view)> consume_;
  HANDLE read_end_ = nullptr;
  HANDLE write_end_ = nullptr;
};

// Waits for the child `process` and drains its pipes meanwhile; false when it cannot be waited
// for. A pipe that a program started by the child keeps open must not hold the caller: anonymous
// pipes cannot be waited on together with the process, so they are looked at every 20 ms.
bool WaitForChild(HANDLE process, const std::vector<ChildPipe*>& pipes) {
  const DWORD look_interval = pipes.empty() ? INFINITE : 20;
  DWORD waited;
  while ((waited = WaitForSingleObject(process, look_interval)) == WAIT_TIMEOUT) {
    for (ChildPipe* pipe : pipes) pipe->Drain();
  }
  // What the child wrote just before it ended.
  for (ChildPipe* pipe : pipes) pipe->Drain();
  return waited == WAIT_OBJECT_0;
}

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

// The programs still running in `job`: "NAME (process ID)" for each.
std::vector<std::string> ProcessesIn(HANDLE job) {
  constexpr DWORD kMostListed = 256;
  std::vector<char> buffer(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) +
                           kMostListed * sizeof(ULONG_PTR));
  auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
  std::vector<std::string> names;
  if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, list,
                                 static_cast<DWORD>(buffer.size()), nullptr)) {
    return names;
  }
  for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) {
    const DWORD id = static_cast<DWORD>(list->ProcessIdList[i]);
    std::string name = "a program";
    if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id)) {
      wchar_t path[MAX_PATH];
      DWORD size = MAX_PATH;
      if (QueryFullProcessImageNameW(process, 0, path, &size)) {
        std::wstring_view full(path, size);
        name = Narrow(full.substr(full.find_last_of(L"\\/") + 1));
      }
      CloseHandle(process);
    }
    names.push_back(name + " (process " + std::to_string(id) + ")");
  }
  return names;
}

// The number of programs still running in `job`.
DWORD RunningIn(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                 sizeof accounting, nullptr)) {
    return 0;
  }
  return accounting.ActiveProcesses;
}

// When programs of `job` still run, tells `descendants_left` and has it wait until they have
// ended.
void WaitForJob(HANDLE job, const DescendantsLeft& descendants_left) {
  if (RunningIn(job) == 0) return;
  descendants_left(ProcessesIn(job), [job] {
    constexpr DWORD kLookInterval = 100;  // milliseconds
    while (RunningIn(job) > 0) Sleep(kLookInterval);
  });
}

// While a child runs, Ctrl+C and Ctrl+Break reach it (it shares the console) but not the caller.
BOOL WINAPI IgnoreWhileWaiting(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

}  // namespace

int RunAndWait(const std::string& program, const std::vector<std::string>& arguments,
               const ChildOptions& options, ChildReport* report) {
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  InheritedHandles inherited;
  startup.StartupInfo.hStdInput = inherited.Add(GetStdHandle(STD_INPUT_HANDLE));
  startup.StartupInfo.hStdOutput = inherited.Add(GetStdHandle(STD_OUTPUT_HANDLE));

  std::vector<ChildPipe*> pipes;
  std::string last_error_line;
  LineSplitter error_lines(kLongestErrorLine, [&last_error_line](std::string_view line) {
    if (!line.empty()) last_error_line = line;
  });
  std::optional<ChildPipe> error_output;
  HANDLE error_handle = GetStdHandle(STD_ERROR_HANDLE);
  if (options.keep_last_error_line) {
    error_output.emplace([&error_lines](std::string_view bytes) {
      WriteToStandardError(bytes);
      error_lines.Add(bytes);
    });
    pipes.push_back(&*error_output);
    error_handle = error_output->write_end();
  }
  startup.StartupInfo.hStdError = inherited.Add(error_handle);

  for (const FileLock* lock : options.shared_locks) inherited.Add(AsHandle(lock->native_handle()));
  auto variables = options.environment;
  LineSplitter progress_lines(kLongestProgressLine, [&options](std::string_view line) {
    if (WorkCounts counts; ParseProgressLine(line, &counts)) options.progress(counts);
  });
  std::optional<ChildPipe> progress;
  if (options.progress) {
    progress.emplace([&progress_lines](std::string_view bytes) { progress_lines.Add(bytes); });
    pipes.push_back(&*progress);
    // An inherited handle keeps its value in the child: the variable names that value.
    if (HANDLE channel = inherited.Add(progress->write_end()); channel != nullptr) {
      variables.emplace_back(kProgressChannelVariable,
                             std::to_string(reinterpret_cast<std::uintptr_t>(channel)));
    }
  }

  std::wstring command_line = CommandLine(arguments);
  std::wstring environment = EnvironmentBlock(variables);
  const std::string& working_directory = options.working_folder != nullptr
                                             ? options.working_folder->path()
                                             : options.working_directory;
  if (options.working_folder != nullptr) {
    if (Status status = options.working_folder->CheckStillAtPath(); !status.ok()) {
      if (report) report->start_failure = status.reason();
      return -1;
    }
  }
  std::wstring folder = working_directory.empty() ? std::wstring() : FullPath(working_directory);
  // A working directory takes no "\\?\" form: with its closing backslash it must fit in
  // MAX_PATH characters. Windows refuses a longer one, but Wine starts the child in the Windows
  // folder instead, where an extraction would then write: refused here on both.
  if (folder.size() + (folder.ends_with(L'\\') ? 0 : 1) >= MAX_PATH) {
    if (report) {
      report->start_failure = "the path of the folder it is to work in, " + working_directory +
                              ", is longer than Windows allows (" + std::to_string(MAX_PATH - 2) +
                              " characters)";
    }
    return -1;
  }
  HandleList handle_list(inherited.handles());
  startup.lpAttributeList = handle_list.get();

  // The "\\?\" form only where the path needs it: cmd.exe, which runs a batch file, takes no
  // such path as its own.
  std::wstring application = FullPath(program);
  if (application.size() >= MAX_PATH) application = SystemPath(program);

  // Everything the child starts runs in its job, which it is put into before it runs.
  OwnedHandle job(options.descendants_left ? AsNative(CreateJobObjectW(nullptr, nullptr))
                                           : kNoHandle);
  if (job.get() == 0) job.Release();  // CreateJobObjectW fails with null

  DWORD flags = CREATE_UNICODE_ENVIRONMENT | (job.valid() ? CREATE_SUSPENDED : 0) |
                (handle_list.get() != nullptr ? EXTENDED_STARTUPINFO_PRESENT : 0);
  if (options.hidden && !HasConsole()) flags |= CREATE_NO_WINDOW;

  SetConsoleCtrlHandler(IgnoreWhileWaiting, TRUE);
  PROCESS_INFORMATION process{};
  BOOL started = CreateProcessW(
      application.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags, environment.data(),
      folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &process);
  int result = -1;
  if (started) {
    if (job.valid()) {
      AssignProcessToJobObject(AsHandle(job.get()), process.hProcess);
      ResumeThread(process.hThread);
    }
    CloseHandle(process.hThread);
    inherited.CloseCopies();
    for (ChildPipe* pipe : pipes) pipe->CloseWriteEnd();
    DWORD exit_code = 0;
    if (WaitForChild(process.hProcess, pipes) && GetExitCodeProcess(process.hProcess, &exit_code)) {
      result = static_cast<int>(exit_code);
    }
    if (job.valid()) WaitForJob(AsHandle(job.get()), options.descendants_left);
    error_lines.Finish();
    if (report) report->last_error_line = last_error_line;
    CloseHandle(process.hProcess);
  } else if (report) {
    report->start_failure = WindowsError(program, GetLastError()).reason();
  }
  SetConsoleCtrlHandler(IgnoreWhileWaiting, FALSE);
  return result;
}

}  // namespace orvane::platform
