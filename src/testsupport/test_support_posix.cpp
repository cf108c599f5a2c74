// The parts of the test helpers that differ between systems: running a program, the
// environment, special files.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "testsupport/test_support.h"

// No POSIX header declares environ; execve passes it so that the child runs with this process's
// environment plus the setenv changes.
extern char** environ;

namespace orvane::testing {
namespace {

// In a child just forked: enters the working folder, changes the environment and becomes
// `program`.
[[noreturn]] void ExecProgram(const std::string& program, const std::vector<std::string>& arguments,
                              const RunOptions& options) {
  // 126 for a folder that cannot be entered and 127 when execve fails follow the shell's codes;
  // _exit skips this process's exit handlers in the child.
  if (!options.working_dir.empty() && chdir(options.working_dir.c_str()) != 0) _exit(126);
  // Runs after fork, so only the child's environment changes and the test process keeps its own.
  for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // execve searches no PATH, so program must be a path to the file; argv[0] is that same path.
  execve(program.c_str(), argv.data(), environ);
  _exit(127);
}

int ExitCodeOf(int wait_status) {
  // Example: a child ended by SIGKILL (9) gives 137, which equals kKilledExitCode; a normal exit
  // gives its status, 0 to 255.
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

}  // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const RunOptions& options) {
  int out_pipe[2], err_pipe[2], in_pipe[2];
  // Close-on-exec, so that a program started meanwhile from another thread does not keep these
  // pipes open (and this call waiting for their end) for as long as it runs.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0 ||
      pipe2(in_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_t pid = fork();
  if (pid == 0) {
    // The copies dup2 makes lack O_CLOEXEC, so the standard streams survive execve while all six
    // originals are closed.
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
      close(fd);
    }
    ExecProgram(program, arguments, options);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (!options.input.empty()) {
    [[maybe_unused]] ssize_t ignored =
        write(in_pipe[1], options.input.data(), options.input.size());
  }
  // Closing the write end gives the program end of input.
  close(in_pipe[1]);

  ProgramResult result;
  // Both pipes are read together with poll, so that a program filling one pipe never stalls while
  // the other is awaited.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  while (open_count > 0) {
    // A failed poll, such as one interrupted by a signal, is retried.
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A closed pipe is marked with fd -1. revents also reports a hang-up, so a pipe whose writer
      // has gone is read once more, gets 0 and is closed.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        // 0 is end of output; a read error is handled the same way.
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  // Reaped only after both pipes reached their end.
  waitpid(pid, &status, 0);
  result.exit_code = ExitCodeOf(status);
  return result;
}

BackgroundProgram::BackgroundProgram(const std::string& program,
                                     const std::vector<std::string>& arguments,
                                     const RunOptions& options)
    : streams_(options.input) {
  process_ = fork();
  if (process_ == 0) {
    // The child gets files, not pipes: stdin reads the input file, and stderr writes into the
    // empty stderr file. Standard output stays this process's own.
    int in = open(streams_.in.c_str(), O_RDONLY);
    int err = open(streams_.err.c_str(), O_WRONLY);
    if (in < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(err, 2);
    close(in);
    close(err);
    ExecProgram(program, arguments, options);
  }
  // Checked after the child branch, which never returns because ExecProgram ends it.
  if (process_ < 0) throw std::runtime_error("fork failed");
}

BackgroundProgram::~BackgroundProgram() { Kill(); }

std::optional<int> BackgroundProgram::ExitCode() {
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child runs, so exit_code_ is set only once the child
  // is reaped. After that the cached value is all there is, since waitpid cannot report the status
  // again.
  if (!exit_code_ && waitpid(static_cast<pid_t>(process_), &status, WNOHANG) == process_)
    exit_code_ = ExitCodeOf(status);
  return exit_code_;
}

void BackgroundProgram::Interrupt() {
  if (!ExitCode()) kill(static_cast<pid_t>(process_), SIGINT);
}

int BackgroundProgram::Kill() {
  if (!ExitCode()) {
    // SIGKILL cannot be caught, and the blocking waitpid then reaps the child. If it ended by
    // itself first, ExitCode already keeps its real code.
    kill(static_cast<pid_t>(process_), SIGKILL);
    int status = 0;
    waitpid(static_cast<pid_t>(process_), &status, 0);
    exit_code_ = ExitCodeOf(status);
  }
  return *exit_code_;
}

// true only means that the signal was delivered.
bool EndRunningProgram(int pid) { return kill(pid, SIGKILL) == 0; }

PipeWithoutReader::PipeWithoutReader() {
  int ends[2];
  if (pipe(ends) != 0) throw std::runtime_error("no pipe");
  // With the read end closed at once, any write to this pipe fails with EPIPE or raises SIGPIPE.
  close(ends[0]);
  // pipe sets no close-on-exec, so programs started later inherit this end.
  write_end_ = ends[1];
}

PipeWithoutReader::~PipeWithoutReader() { close(static_cast<int>(write_end_)); }

bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }

void SetFileTime(const std::string& path, std::int64_t seconds, long nanoseconds) {
  // times[0] is the access time and times[1] the modification time; both get the same value.
  timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  // AT_SYMLINK_NOFOLLOW sets the times of a link itself.
  if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::runtime_error("cannot set the time of " + path);
  }
}

unsigned KeptMode(unsigned mode, bool) { return mode; }

bool RunningAsRoot() { return geteuid() == 0; }

bool LetEveryoneWrite(const std::string& path) {
  struct stat st;
  // 07777 keeps the permission and special bits and drops the file-type bits of st_mode before the
  // others' write bit is added.
  return stat(path.c_str(), &st) == 0 && chmod(path.c_str(), (st.st_mode & 07777) | 0002) == 0;
}

void SetEnvironment(const std::string& name, const std::string& value) {
  setenv(name.c_str(), value.c_str(), 1);
}

void UnsetEnvironment(const std::string& name) { unsetenv(name.c_str()); }

}  // namespace orvane::testing
