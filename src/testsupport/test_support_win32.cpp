// The parts of the test helpers that differ between systems: running a program, the
// environment, special files.
#include <aclapi.h>

#include <algorithm>
#include <vector>

#include "platform/windows_support_win32.h"
#include "testsupport/test_support.h"

namespace orvane::testing {
namespace {

using platform::Widen;

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

// A pipe whose `child_end` ("read" or "write") the child inherits.
Pipe MakePipe(bool child_reads) {
  Pipe pipe;
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  if (!CreatePipe(&pipe.read, &pipe.write, &inheritable, 0)) throw std::runtime_error("no pipe");
  // Both ends are made inheritable, then the end this process keeps loses inheritance, so the
  // child inherits only its own end.
  SetHandleInformation(child_reads ? pipe.write : pipe.read, HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

// Moves what `pipe` holds now into `sink`, without waiting.
void TakeAvailable(HANDLE pipe, std::string* sink) {
  char buffer[4096];
  DWORD available = 0;
  DWORD got = 0;
  // PeekNamedPipe comes first so that ReadFile never blocks. Peeking fails once the writer has
  // closed and the pipe is empty, which also ends the loop.
  while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
         ::ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr)) {
    sink->append(buffer, got);
  }
}

}  // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const RunOptions& options) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // argv[0] is the program itself, joined with the arguments into the one command line Windows
  // passes.
  std::wstring command_line = platform::CommandLine(argv);
  std::wstring environment = platform::EnvironmentBlock({options.env.begin(), options.env.end()});
  // An empty working folder becomes nullptr below, so the child starts in this process's current
  // folder.
  std::wstring folder = Widen(options.working_dir);

  Pipe in = MakePipe(true), out = MakePipe(false), err = MakePipe(false);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.read;
  startup.hStdOutput = out.write;
  startup.hStdError = err.write;
  PROCESS_INFORMATION process{};
  // TRUE passes the three inheritable child ends. CREATE_NEW_PROCESS_GROUP puts the program in a
  // group of its own, so a Ctrl+C event sent to this process's group does not reach it.
  BOOL started = CreateProcessW(
      platform::SystemPath(program).c_str(), command_line.data(), nullptr, nullptr, TRUE,
      CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, environment.data(),
      folder.empty() ? nullptr : folder.c_str(), &startup, &process);
  // This process's copies of the child's ends are closed at once, so only the child and its heirs
  // hold them.
  CloseHandle(in.read);
  CloseHandle(out.write);
  CloseHandle(err.write);
  ProgramResult result;
  if (started) {
    DWORD written = 0;
    if (!options.input.empty()) {
      ::WriteFile(in.write, options.input.data(), static_cast<DWORD>(options.input.size()),
                  &written, nullptr);
    }
    CloseHandle(in.write);
    // Until the program ends, not until its pipes do: a program it started may have inherited
    // them and live on. Under Wine the first window of a session starts the desktop's
    // explorer.exe that way, which stays for the whole session.
    while (WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT) {
      TakeAvailable(out.read, &result.out);
      TakeAvailable(err.read, &result.err);
    }
    // A last drain after the exit picks up what was written at the end.
    TakeAvailable(out.read, &result.out);
    TakeAvailable(err.read, &result.err);
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    // The DWORD is cast to int, so codes above INT_MAX become negative.
    result.exit_code = static_cast<int>(exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    result.err = platform::WindowsError(program, GetLastError()).message() + "\n";
    CloseHandle(in.write);
    result.exit_code = 127;  // as a shell reports a program it cannot start
  }
  CloseHandle(out.read);
  CloseHandle(err.read);
  return result;
}

BackgroundProgram::BackgroundProgram(const std::string& program,
                                     const std::vector<std::string>& arguments,
                                     const RunOptions& options)
    : streams_(options.input) {
  // Inheritable, so that the child can take these handles as its standard streams.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  // Full sharing lets Err read the stderr file while the program holds it open, and lets TempDir
  // delete it.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE in = CreateFileW(platform::SystemPath(streams_.in).c_str(), GENERIC_READ, share,
                          &inheritable, OPEN_EXISTING, 0, nullptr);
  // With FILE_APPEND_DATA alone, every write goes to the end of the file.
  HANDLE err = CreateFileW(platform::SystemPath(streams_.err).c_str(), FILE_APPEND_DATA, share,
                           &inheritable, OPEN_EXISTING, 0, nullptr);

  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::wstring command_line = platform::CommandLine(argv);
  std::wstring environment = platform::EnvironmentBlock({options.env.begin(), options.env.end()});
  std::wstring folder = Widen(options.working_dir);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  // Standard output is this process's own, as on POSIX, where it is inherited.
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  // CREATE_NO_WINDOW gives a console program a console of its own without a window, which
  // Interrupt can attach to; otherwise the program shares this process's console.
  const DWORD console = options.interruptible ? CREATE_NO_WINDOW : 0;
  BOOL started = CreateProcessW(platform::SystemPath(program).c_str(), command_line.data(), nullptr,
                                nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT | console,
                                environment.data(), folder.empty() ? nullptr : folder.c_str(),
                                &startup, &process);
  // Read at once, because the CloseHandle calls below may change the last error.
  DWORD error = GetLastError();
  // The child holds its own copies, so this process's copies can go.
  CloseHandle(in);
  CloseHandle(err);
  if (!started) throw std::runtime_error(platform::WindowsError(program, error).message());
  // Only the process handle is kept in process_, and it stays open until the destructor, so
  // ExitCode can query it after the program has ended.
  CloseHandle(process.hThread);
  process_ = reinterpret_cast<std::intptr_t>(process.hProcess);
}

BackgroundProgram::~BackgroundProgram() {
  Kill();
  // Kill comes first because it needs the handle to wait and to read the code.
  CloseHandle(reinterpret_cast<HANDLE>(process_));
}

std::optional<int> BackgroundProgram::ExitCode() {
  DWORD exit_code = 0;
  // exit_code_ is set once, the first time the process is seen to have ended, and then cached.
  if (!exit_code_ && GetExitCodeProcess(reinterpret_cast<HANDLE>(process_), &exit_code) &&
      exit_code != STILL_ACTIVE) {
    exit_code_ = static_cast<int>(exit_code);
  }
  return exit_code_;
}

void BackgroundProgram::Interrupt() {
  if (ExitCode()) return;
  // Ctrl+C goes to every program of a console: this one joins the program's own console, with
  // Ctrl+C ignored here, sends it, and goes back to the console it had, if any.
  const bool had_console = platform::HasConsole();
  // A process attaches to at most one console, so the current one is left first.
  FreeConsole();
  // Ignoring Ctrl+C here keeps the event sent to the joined console from ending this process too.
  SetConsoleCtrlHandler(nullptr, TRUE);
  if (AttachConsole(GetProcessId(reinterpret_cast<HANDLE>(process_)))) {
    // Group 0 means every process attached to the console, which is now the program's own console.
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    FreeConsole();
  }
  // had_console only records that a console existed; ATTACH_PARENT_PROCESS then rejoins the
  // parent's console.
  if (had_console) AttachConsole(ATTACH_PARENT_PROCESS);
}

int BackgroundProgram::Kill() {
  if (!ExitCode()) {
    HANDLE process = reinterpret_cast<HANDLE>(process_);
    // Terminating with kKilledExitCode gives the same code that SIGKILL gives on POSIX. After the
    // wait, ExitCode reads that code and stores it.
    TerminateProcess(process, kKilledExitCode);
    WaitForSingleObject(process, INFINITE);
    ExitCode();
  }
  return *exit_code_;
}

bool EndRunningProgram(int pid) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                               static_cast<DWORD>(pid));
  if (process == nullptr) return false;
  DWORD exit_code = 0;
  // Only a process that still runs counts, and it ends with exit code 1; a missing or inaccessible
  // process gives false.
  bool running = GetExitCodeProcess(process, &exit_code) && exit_code == STILL_ACTIVE &&
                 TerminateProcess(process, 1);
  CloseHandle(process);
  return running;
}

PipeWithoutReader::PipeWithoutReader() {
  Pipe pipe = MakePipe(false);
  // MakePipe(false) keeps the write end inheritable. With the read end closed, writes to it fail.
  CloseHandle(pipe.read);
  // number() prints this handle value; an inherited handle has the same value in the child.
  write_end_ = reinterpret_cast<std::intptr_t>(pipe.write);
}

PipeWithoutReader::~PipeWithoutReader() { CloseHandle(reinterpret_cast<HANDLE>(write_end_)); }

bool MakeFifo(const std::string&) { return false; }

void SetFileTime(const std::string& path, std::int64_t seconds, long nanoseconds) {
  // FILE_FLAG_BACKUP_SEMANTICS allows a folder to be opened, and FILE_FLAG_OPEN_REPARSE_POINT
  // opens a link itself rather than its target.
  HANDLE file =
      CreateFileW(platform::SystemPath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  // 100-nanosecond ticks since 1601.
  std::int64_t ticks = (seconds + 11644473600) * 10000000 + nanoseconds / 100;
  // Example: seconds 1 and nanoseconds 500 give (1 + 11644473600) * 10000000 + 5 ticks, and any
  // remainder below 100 ns is dropped. The low 32 bits go first, as FILETIME's fields are ordered.
  FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  // The creation time is passed as nullptr and stays unchanged; the access and write times are
  // both set.
  bool set = file != INVALID_HANDLE_VALUE && ::SetFileTime(file, nullptr, &time, &time);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (!set) throw std::runtime_error("cannot set the time of " + path);
}

unsigned KeptMode(unsigned mode, bool folder) {
  if (folder) return 0755;
  // Only the owner write bit decides: 0600 gives 0644 and 0400 gives 0444. Every folder gives
  // 0755.
  return (mode & 0200) != 0 ? 0644 : 0444;
}

bool RunningAsRoot() { return false; }

bool LetEveryoneWrite(const std::string& path) {
  std::wstring wide = platform::SystemPath(path);
  PACL old_acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // old_acl points into descriptor, so descriptor stays allocated until SetEntriesInAclW has built
  // new_acl from it.
  if (GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &old_acl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  // A writable array, because ptstrName takes a pointer to non-const characters.
  wchar_t everyone[] = L"EVERYONE";
  EXPLICIT_ACCESSW access{};
  access.grfAccessPermissions = GENERIC_WRITE;
  access.grfAccessMode = GRANT_ACCESS;
  // The entry applies to this object only and is not inherited by the entries of a folder.
  access.grfInheritance = NO_INHERITANCE;
  access.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
  access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  access.Trustee.ptstrName = everyone;
  PACL new_acl = nullptr;
  // SetEntriesInAclW merges the grant into a new copy of the old list, and that copy then replaces
  // the object's list.
  bool done = SetEntriesInAclW(1, &access, old_acl, &new_acl) == ERROR_SUCCESS &&
              SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, new_acl, nullptr) == ERROR_SUCCESS;
  LocalFree(new_acl);
  LocalFree(descriptor);
  return done;
}

void SetEnvironment(const std::string& name, const std::string& value) {
  SetEnvironmentVariableW(Widen(name).c_str(), Widen(value).c_str());
}

void UnsetEnvironment(const std::string& name) {
  // A null value removes the variable.
  SetEnvironmentVariableW(Widen(name).c_str(), nullptr);
}

}  // namespace orvane::testing
