// Helpers for tests that run the real programs on real temporary folders.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane::testing {

// True in a build for Windows, for the cases that only Windows has.
#ifdef _WIN32
inline constexpr bool kOnWindows = true;
#else
inline constexpr bool kOnWindows = false;
#endif

// The folder where the build puts every program (a ready start directory).
std::string BinDir();

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes out of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct ProgramResult {
  int exit_code = -1;  // 128 + signal when a signal ended it
  std::string out;     // standard output
  std::string err;     // standard error
};

struct RunOptions {
  std::string working_dir;                 // empty: the test's own
  std::map<std::string, std::string> env;  // added to (or replacing in) the environment
  std::string input;                       // standard input
  // BackgroundProgram only: started so that Interrupt reaches it as Ctrl+C at its console does.
  // Windows sends Ctrl+C to every program of one console and to no single one: such a program
  // gets a console of its own (with no window), which Interrupt joins for the moment.
  bool interruptible = false;
};

// Runs `program` with `arguments` (argument 0 not included) and collects its output.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const RunOptions& options = {});

// Sets or removes a variable of this process's environment, which the programs it starts inherit.
void SetEnvironment(const std::string& name, const std::string& value);
void UnsetEnvironment(const std::string& name);

// Ends the program whose process number is `pid`; false when no such program was running.
bool EndRunningProgram(int pid);

// The writing end of a pipe whose reader has gone, open while this object lives; the programs
// this process starts inherit it. `number()` names it as the progress channel's variable does.
class PipeWithoutReader {
 public:
  PipeWithoutReader();
  ~PipeWithoutReader();
  PipeWithoutReader(const PipeWithoutReader&) = delete;
  PipeWithoutReader& operator=(const PipeWithoutReader&) = delete;

  std::string number() const { return std::to_string(write_end_); }

 private:
  std::intptr_t write_end_ = -1;
};

// Makes a FIFO (named pipe) at `path`; false where the system has no such thing.
bool MakeFifo(const std::string& path);

// Sets the modification and access time of `path` itself (a symbolic link is not followed).
void SetFileTime(const std::string& path, std::int64_t seconds, long nanoseconds = 0);

// The permission bits that platform::GetFileInfo reports for a file or folder given `mode`:
// `mode` itself on POSIX systems; on Windows, which keeps only the read-only attribute of a
// file, 0755 for a folder and 0644 or 0444 for a file.
unsigned KeptMode(unsigned mode, bool folder);

// Lets every user of the system write to the file or folder at `path` (POSIX: the others' write
// bit; Windows: an entry for Everyone in its access list); false when that could not be done.
bool LetEveryoneWrite(const std::string& path);

// True when the tests run as a user whom permissions do not stop (root on POSIX systems).
bool RunningAsRoot();

// Whether symbolic links can be made in `folder` (some systems report success and make nothing).
bool SymlinksWork(const std::string& folder);

// The exit code of a program that BackgroundProgram::Kill ended: 128 + SIGKILL, as a shell reports
// it; Windows ends the program with the same code.
inline constexpr int kKilledExitCode = 128 + 9;

// The exit code of a program that BackgroundProgram::Interrupt asked to stop and that ended as
// platform/interruption.h says: 128 + the number of SIGINT (Ctrl+C).
inline constexpr int kInterruptedExitCode = 128 + 2;

// A program started in the background, as RunProgram starts one. Its standard output goes to the
// test's own, its standard error to a file. Killed if still running when the object goes.
class BackgroundProgram {
 public:
  BackgroundProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const RunOptions& options = {});
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  // The exit code (128 + signal when a signal ended it) once the program has ended.
  std::optional<int> ExitCode();
  // Waits at most `limit` for the program to end: its exit code, or -1 when it still runs.
  int Wait(std::chrono::milliseconds limit);
  // Asks the program, started `interruptible`, to stop as a user at its console does: Ctrl+C
  // (SIGINT). On Windows this process ignores Ctrl+C from then on, as it joins the program's
  // console to send it.
  void Interrupt();
  // Ends the program at once, as SIGKILL does, when it still runs, and returns its exit code
  // (kKilledExitCode when this call ended it).
  int Kill();
  // What the program has written to its standard error so far.
  std::string Err() const;
  // Whether it still runs or how it ended, and its standard error, for failure messages.
  std::string Describe();

 private:
  // Standard input, holding the given input, and standard error, as files made before the
  // program starts, so that both can be read at once.
  struct StreamFiles {
    explicit StreamFiles(const std::string& input);
    TempDir folder;
    const std::string in = folder / "stdin";
    const std::string err = folder / "stderr";
  };

  StreamFiles streams_;
  std::intptr_t process_ = -1;  // the process number (POSIX) or a handle of the process (Windows)
  std::optional<int> exit_code_;
};

// Checks `done` every few milliseconds until it holds or `limit` has passed; whether it held.
// Tests wait for a state this way, never for a fixed time.
bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Creates a file with `content` (and its missing parent folders) and sets its mode.
void WriteFile(const std::string& path, const std::string& content, unsigned mode = 0644);
std::string ReadFile(const std::string& path);
void MakeDirs(const std::string& path);

// `path` as the system writes it in messages: on Windows with '\\' in place of '/'.
std::string SystemPath(std::string path);

// Text that a program wrote, with the line ends of Windows ("\r\n") read as "\n".
std::string TextOutput(std::string text);

// Makes `dir` the test process's current directory (the programs never change theirs, but
// choosers and tests may); false when it cannot be entered.
bool ChangeCurrentDirectory(const std::string& dir);

// Copies the given programs from BinDir() into `folder`, making it a start directory.
void CopyPrograms(const std::string& folder, const std::vector<std::string>& names);

// The text of the message for a tool that a program in `program_folder`, started in `start_dir`,
// found nowhere: `missing` ("Compression program zip.exe not found."), the three places
// searched, `passed_over` (lines that each begin with "\n"), and "Process aborted!".
std::string ToolNotFoundText(const std::string& missing, const std::string& start_dir,
                             const std::string& program_folder,
                             const std::string& passed_over = "");

// A message text as ovpack writes it: without a message box's closing "\nProcess aborted!".
std::string WithoutAborted(std::string text);

// The folder of this test program, which holds no tools: where code run in-process looks for
// them after the start directory.
std::string TestProgramFolder();

// Every entry under `root` as "path mode kind [content or link target]" lines, sorted, with the
// mode that platform::GetFileInfo reports: two trees are identical when their listings are.
std::string DescribeTree(const std::string& root);

// Packs every entry of `folder` into `archive`: with Info-ZIP's zip, links kept as links, where it
// runs beside the tests; on Windows with zip.exe.
ProgramResult PackFolder(const std::string& folder, const std::string& archive);

// DescribeTree of what Info-ZIP's unzip extracts from `archive` (a test failure when it cannot).
std::string InfoZipTree(const std::string& archive);

// The same where Info-ZIP runs beside the tests; on Windows, what unzip.exe extracts.
std::string ExtractedTree(const std::string& archive);

// The file name of the program `name` here: with ".exe" on Windows.
std::string ProgramFileName(const std::string& name);

}  // namespace orvane::testing
