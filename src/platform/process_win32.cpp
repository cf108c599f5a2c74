#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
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

// True when `application` runs in a console: a batch file (cmd.exe runs it) or a program built
// for the console subsystem. Read from the program's header, as Windows decides it.
bool IsConsoleProgram(const std::wstring& application) {
  const std::wstring extension = std::filesystem::path(application).extension().wstring();
  if (_wcsicmp(extension.c_str(), L".bat") == 0 || _wcsicmp(extension.c_str(), L".cmd") == 0) {
    return true;
  }
  // The subsystem lies at the same place in the 32-bit and the 64-bit optional header.
  constexpr auto kSubsystemAfterSignature =
      sizeof(IMAGE_FILE_HEADER) + offsetof(IMAGE_OPTIONAL_HEADER64, Subsystem);
  std::ifstream file(application.c_str(), std::ios::binary);
  IMAGE_DOS_HEADER dos{};
  DWORD signature = 0;
  WORD subsystem = 0;
  return file.read(reinterpret_cast<char*>(&dos), sizeof dos) &&
         dos.e_magic == IMAGE_DOS_SIGNATURE && file.seekg(dos.e_lfanew) &&
         file.read(reinterpret_cast<char*>(&signature), sizeof signature) &&
         signature == IMAGE_NT_SIGNATURE && file.seekg(kSubsystemAfterSignature, std::ios::cur) &&
         file.read(reinterpret_cast<char*>(&subsystem), sizeof subsystem) &&
         subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI;
}

// A console window for a console program that a caller without a console starts, as Explorer
// gives one. Windows would make it in the child, whose console host would then be one of the
// child's programs: it would run in the child's job, and (under Wine) in its working folder, and
// outlive it. Made here instead, the host is the caller's; the caller leaves the console as soon
// as the child has it, so that closing its window ends only the child.
class ConsoleForChild {
 public:
  ConsoleForChild() {
    for (std::size_t i = 0; i < before_.size(); ++i) before_[i] = GetStdHandle(kStreams[i]);
    made_ = AllocConsole();
  }
  ~ConsoleForChild() { Leave(); }
  ConsoleForChild(const ConsoleForChild&) = delete;
  ConsoleForChild& operator=(const ConsoleForChild&) = delete;

  // The child's standard stream `stream`: the caller's own, or the console where it has none.
  HANDLE StandardStream(DWORD stream) const {
    const std::size_t index = std::find(kStreams, std::end(kStreams), stream) - kStreams;
    HANDLE own = before_[index];
    return own != nullptr && own != INVALID_HANDLE_VALUE ? own : GetStdHandle(stream);
  }

  // Once the child has started: the caller leaves the console, and its streams are as before.
  void Leave() {
    if (!made_) return;
    FreeConsole();
    for (std::size_t i = 0; i < before_.size(); ++i) SetStdHandle(kStreams[i], before_[i]);
    made_ = false;
  }

 private:
  static constexpr DWORD kStreams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  std::array<HANDLE, std::size(kStreams)> before_{};
  bool made_ = false;
};

}  // namespace

int RunAndWait(const std::string& program, const std::vector<std::string>& arguments,
               const ChildOptions& options, ChildReport* report) {
  // The "\\?\" form only where the path needs it: cmd.exe, which runs a batch file, takes no
  // such path as its own.
  std::wstring application = FullPath(program);
  if (application.size() >= MAX_PATH) application = SystemPath(program);

  // Without a console of the caller's to share, a helper gets none at all (a console of its own,
  // even a hidden one, is a program that would run on in its folder), and any other console
  // program a console window of its own.
  const bool shares_console = HasConsole();
  std::optional<ConsoleForChild> console;
  if (!shares_console && !options.hidden && IsConsoleProgram(application)) console.emplace();
  const auto standard_stream = [&console](DWORD stream) {
    return console ? console->StandardStream(stream) : GetStdHandle(stream);
  };

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  InheritedHandles inherited;
  startup.StartupInfo.hStdInput = inherited.Add(standard_stream(STD_INPUT_HANDLE));
  startup.StartupInfo.hStdOutput = inherited.Add(standard_stream(STD_OUTPUT_HANDLE));

  std::vector<ChildPipe*> pipes;
  std::string last_error_line;
  LineSplitter error_lines(kLongestErrorLine, [&last_error_line](std::string_view line) {
    if (!line.empty()) last_error_line = line;
  });
  std::optional<ChildPipe> error_output;
  HANDLE error_handle = standard_stream(STD_ERROR_HANDLE);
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

  // Everything the child starts runs in its job, which it is put into before it runs.
  OwnedHandle job(options.descendants_left ? AsNative(CreateJobObjectW(nullptr, nullptr))
                                           : kNoHandle);
  if (job.get() == 0) job.Release();  // CreateJobObjectW fails with null

  DWORD flags = CREATE_UNICODE_ENVIRONMENT | (job.valid() ? CREATE_SUSPENDED : 0) |
                (handle_list.get() != nullptr ? EXTENDED_STARTUPINFO_PRESENT : 0);
  if (options.hidden && !shares_console) flags |= DETACHED_PROCESS;

  SetConsoleCtrlHandler(IgnoreWhileWaiting, TRUE);
  PROCESS_INFORMATION process{};
  BOOL started = CreateProcessW(
      application.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags, environment.data(),
      folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &process);
  if (console) console->Leave();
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
