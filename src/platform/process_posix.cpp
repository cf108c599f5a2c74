#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "platform/filesystem.h"
#include "platform/process.h"

extern char** environ;

namespace orvane::platform {
namespace {

volatile sig_atomic_t g_running_child = 0;

void ForwardToChild(int signal_number) {
  if (g_running_child > 0) kill(g_running_child, signal_number);
}

void IgnoreWhileWaiting(int) {}

// Installs the caller's signal handling for the time a child runs and restores it afterwards.
class SignalsWhileWaiting {
 public:
  SignalsWhileWaiting() {
    Install(0, SIGINT, IgnoreWhileWaiting);
    Install(1, SIGQUIT, IgnoreWhileWaiting);
    Install(2, SIGTERM, ForwardToChild);
    Install(3, SIGHUP, ForwardToChild);
  }
  ~SignalsWhileWaiting() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &saved_[i], nullptr);
  }
  SignalsWhileWaiting(const SignalsWhileWaiting&) = delete;
  SignalsWhileWaiting& operator=(const SignalsWhileWaiting&) = delete;

  static constexpr std::array<int, 4> kSignals = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

 private:
  void Install(std::size_t slot, int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, &saved_[slot]);
  }

  std::array<struct sigaction, 4> saved_{};
};

// The caller's environment with `changes` made: "NAME=VALUE" strings, and the pointers to them
// that posix_spawn takes.
class ChildEnvironment {
 public:
  explicit ChildEnvironment(const std::vector<std::pair<std::string, std::string>>& changes) {
    for (char** variable = environ; *variable != nullptr; ++variable) {
      std::string_view entry = *variable;
      bool replaced = false;
      for (const auto& [name, value] : changes) {
        replaced = replaced || (entry.starts_with(name) && entry.size() > name.size() &&
                                entry[name.size()] == '=');
      }
      if (!replaced) strings_.emplace_back(entry);
    }
    for (const auto& [name, value] : changes) strings_.push_back(name + "=" + value);
    for (std::string& text : strings_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
  }
  char** get() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

// Hands the shared locks' descriptors to the child as 3, 4, ... and closes every other one. The
// descriptors are first copied above that range, so that moving one cannot overwrite another.
class InheritedLocks {
 public:
  InheritedLocks(const std::vector<const FileLock*>& locks, posix_spawn_file_actions_t* actions) {
    const int first = 3;
    const int past = first + static_cast<int>(locks.size());
    for (const FileLock* lock : locks) {
      int copy = fcntl(static_cast<int>(lock->native_handle()), F_DUPFD_CLOEXEC, past);
      if (copy >= 0) copies_.push_back(copy);
    }
    for (std::size_t i = 0; i < copies_.size(); ++i) {
      posix_spawn_file_actions_adddup2(actions, copies_[i], first + static_cast<int>(i));
    }
    posix_spawn_file_actions_addclosefrom_np(actions, first + static_cast<int>(copies_.size()));
  }
  ~InheritedLocks() {
    for (int copy : copies_) close(copy);
  }
  InheritedLocks(const InheritedLocks&) = delete;
  InheritedLocks& operator=(const InheritedLocks&) = delete;

 private:
  std::vector<int> copies_;
};

// `program` as a path that names the same file from the child's working directory: a relative
// path is taken from the caller's current directory. Empty when that directory is unknown.
std::string ProgramFromCaller(const std::string& program, const ChildOptions& options) {
  if (options.working_directory.empty() || program.starts_with('/')) return program;
  std::string current;
  if (!CurrentDirectory(&current).ok()) return "";
  return current + "/" + program;
}

}  // namespace

int RunAndWait(const std::string& program, const std::vector<std::string>& arguments,
               const ChildOptions& options) {
  const std::string path = ProgramFromCaller(program, options);
  if (path.empty()) return -1;
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ChildEnvironment environment(options.environment);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only the standard streams and the shared locks go along.
  InheritedLocks inherited(options.shared_locks, &actions);
  if (!options.working_directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());
  }

  // The child starts with default signal handling and nothing blocked, whatever the caller set.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  for (int signal_number : SignalsWhileWaiting::kSignals) sigaddset(&defaults, signal_number);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // Block the forwarded signals until the child's pid is known, so none of them is lost.
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGHUP);
  sigprocmask(SIG_BLOCK, &blocked, &previous);

  int result = -1;
  {
    SignalsWhileWaiting signals;
    pid_t pid = 0;
    int spawn_error =
        posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environment.get());
    if (spawn_error == 0) {
      g_running_child = pid;
      sigprocmask(SIG_SETMASK, &previous, nullptr);
      int wait_status = 0;
      pid_t waited;
      do {
        waited = waitpid(pid, &wait_status, 0);
      } while (waited < 0 && errno == EINTR);
      g_running_child = 0;
      if (waited == pid) {
        if (WIFEXITED(wait_status))
          result = WEXITSTATUS(wait_status);
        else if (WIFSIGNALED(wait_status))
          result = 128 + WTERMSIG(wait_status);
      }
    } else {
      sigprocmask(SIG_SETMASK, &previous, nullptr);
    }
  }

  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return result;
}

}  // namespace orvane::platform
