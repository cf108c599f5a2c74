#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/filesystem.h"
#include "platform/line_splitter.h"
#include "platform/process.h"

extern char** environ;

namespace orvane::platform {
namespace {

// The handlers may run on any thread of the caller (RunAndWait may run on a worker thread while
// the signal goes to another), so the two share these through lock-free atomics, which signal
// handlers may use.
std::atomic<pid_t> g_running_child{0};
// A signal that came while no child ran: passed on by whoever takes it first, RunAndWait once
// the child has started, or the wait for the programs the child left.
std::atomic<int> g_signal_to_pass_on{0};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

void ForwardToChild(int signal_number) {
  if (pid_t child = g_running_child.load(); child > 0) {
    kill(child, signal_number);
    return;
  }
  g_signal_to_pass_on.store(signal_number);
  // The child may have been started meanwhile, after RunAndWait looked for a signal to pass on.
  if (pid_t child = g_running_child.load(); child > 0) {
    if (int taken = g_signal_to_pass_on.exchange(0); taken != 0) kill(child, taken);
  }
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

// Hands descriptors to the child as 3, 4, ... in the order they are added, and closes every
// other one. Each is first copied above that range, so that moving one cannot overwrite another.
class InheritedDescriptors {
 public:
  InheritedDescriptors(std::size_t count, posix_spawn_file_actions_t* actions)
      : past_(kFirst + static_cast<int>(count)), actions_(actions) {}
  ~InheritedDescriptors() { CloseCopies(); }
  InheritedDescriptors(const InheritedDescriptors&) = delete;
  InheritedDescriptors& operator=(const InheritedDescriptors&) = delete;

  // The number `fd` has in the child, or -1 when it cannot be handed on.
  int Add(int fd) {
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, past_);
    if (copy < 0) return -1;
    int number = kFirst + static_cast<int>(copies_.size());
    copies_.push_back(copy);
    posix_spawn_file_actions_adddup2(actions_, copy, number);
    return number;
  }

  // Closes the rest in the child; after the last Add.
  void CloseOthers() {
    posix_spawn_file_actions_addclosefrom_np(actions_, kFirst + static_cast<int>(copies_.size()));
  }

  // Once the child has its own: a pipe ends only when no copy of its writing end is left open.
  void CloseCopies() {
    for (int copy : copies_) close(copy);
    copies_.clear();
  }

 private:
  static constexpr int kFirst = 3;
  const int past_;
  posix_spawn_file_actions_t* actions_;
  std::vector<int> copies_;
};

// The caller's end of a pipe whose other end the child inherits; what arrives goes to
// `consume`.
class ChildPipe {
 public:
  explicit ChildPipe(std::function<void(std::string_view)> consume) : consume_(std::move(consume)) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    read_end_ = ends[0];
    write_end_ = ends[1];
  }
  ~ChildPipe() {
    CloseWriteEnd();
    if (read_end_ >= 0) close(read_end_);
  }
  ChildPipe(const ChildPipe&) = delete;
  ChildPipe& operator=(const ChildPipe&) = delete;

  int read_end() const { return read_end_; }
  int write_end() const { return write_end_; }
  // Once the child has its copy: the pipe then ends when every writer has ended.
  void CloseWriteEnd() {
    if (write_end_ >= 0) close(write_end_);
    write_end_ = -1;
  }

  // Passes on what is there without waiting; closes the pipe once it has ended.
  void Drain() {
    if (read_end_ < 0) return;
    char buffer[4096];
    ssize_t count;
    while ((count = read(read_end_, buffer, sizeof buffer)) > 0) {
      consume_(std::string_view(buffer, static_cast<std::size_t>(count)));
    }
    if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
      close(read_end_);
      read_end_ = -1;
    }
  }

 private:
  std::function<void(std::string_view)> consume_;
  int read_end_ = -1;
  int write_end_ = -1;
};

// Writes all of `bytes` to `fd`, as far as it takes them.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Waits for the child `pid` and drains its pipes meanwhile; false when it cannot be waited for.
// A pipe that a program started by the child keeps open must not hold the caller: the child is
// looked at every 100 ms.
bool WaitForChild(pid_t pid, const std::vector<ChildPipe*>& pipes, int* wait_status) {
  constexpr int kLookInterval = 100;  // milliseconds
  while (true) {
    std::vector<pollfd> open;
    for (ChildPipe* pipe : pipes) {
      if (pipe->read_end() >= 0) open.push_back({pipe->read_end(), POLLIN, 0});
    }
    if (!open.empty() && poll(open.data(), open.size(), kLookInterval) > 0) {
      for (ChildPipe* pipe : pipes) pipe->Drain();
    }
    pid_t waited = waitpid(pid, wait_status, open.empty() ? 0 : WNOHANG);
    if (waited == pid) break;
    if (waited < 0 && errno != EINTR) return false;
  }
  // What the child wrote just before it ended.
  for (ChildPipe* pipe : pipes) pipe->Drain();
  return true;
}

// The processes whose parent is this one, but for those in `except`.
std::vector<pid_t> OwnChildren(const std::vector<pid_t>& except = {}) {
  std::vector<pid_t> children;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return children;
  const pid_t self = getpid();
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    // "PID (NAME) STATE PPID ...": the name may hold anything, so the fields after the last ')'.
    std::string stat;
    std::getline(std::ifstream("/proc/" + std::string(entry->d_name) + "/stat"), stat);
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + name_end + 1, " %c %d", &state, &parent) == 2 &&
        parent == self && std::find(except.begin(), except.end(), pid) == except.end()) {
      children.push_back(static_cast<pid_t>(pid));
    }
  }
  closedir(proc);
  return children;
}

std::string ProcessName(pid_t pid) {
  std::string name;
  std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name);
  return name + " (process " + std::to_string(pid) + ")";
}

// When the last child left programs running (its orphans, which the system hands to this process
// as their subreaper, and in turn theirs), tells `descendants_left` and has it wait until they
// have ended; `others` are children this process had before, which are not waited for.
void WaitForDescendants(const std::vector<pid_t>& others, const DescendantsLeft& descendants_left) {
  std::vector<pid_t> left = OwnChildren(others);
  if (left.empty()) return;
  std::vector<std::string> names;
  for (pid_t pid : left) names.push_back(ProcessName(pid));
  descendants_left(names, [&others] {
    constexpr useconds_t kLookInterval = 100 * 1000;
    for (std::vector<pid_t> left = OwnChildren(others); !left.empty(); left = OwnChildren(others)) {
      if (int signal_number = g_signal_to_pass_on.exchange(0); signal_number != 0) {
        for (pid_t pid : left) kill(pid, signal_number);
      }
      for (pid_t pid : left) waitpid(pid, nullptr, WNOHANG);
      usleep(kLookInterval);
    }
  });
}

// `program` as a path that names the same file from the child's working directory: a relative
// path is taken from the caller's current directory. Empty when that directory is unknown.
std::string ProgramFromCaller(const std::string& program, const ChildOptions& options) {
  if ((options.working_directory.empty() && options.working_folder == nullptr) ||
      program.starts_with('/')) {
    return program;
  }
  std::string current;
  if (!CurrentDirectory(&current).ok()) return "";
  return current + "/" + program;
}

}  // namespace

int RunAndWait(const std::string& program, const std::vector<std::string>& arguments,
               const ChildOptions& options, ChildReport* report) {
  const std::string path = program.empty() ? program : ProgramFromCaller(program, options);
  if (path.empty() && !program.empty()) {
    if (report) report->start_failure = "the current directory is unknown";
    return -1;
  }
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // First: the descriptors handed on below may take the folder's number in the child.
  if (options.working_folder != nullptr) {
    posix_spawn_file_actions_addfchdir_np(
        &actions, static_cast<int>(options.working_folder->native_handle()));
  }
  // Only the standard streams, the shared locks and the progress channel go along.
  std::vector<ChildPipe*> pipes;
  LineSplitter progress_lines(kLongestProgressLine, [&options](std::string_view line) {
    if (WorkCounts counts; ParseProgressLine(line, &counts)) options.progress(counts);
  });
  std::optional<ChildPipe> progress;
  InheritedDescriptors inherited(options.shared_locks.size() + (options.progress ? 1 : 0),
                                 &actions);
  for (const FileLock* lock : options.shared_locks) {
    inherited.Add(static_cast<int>(lock->native_handle()));
  }
  auto variables = options.environment;
  if (options.progress) {
    progress.emplace([&progress_lines](std::string_view bytes) { progress_lines.Add(bytes); });
    pipes.push_back(&*progress);
    if (int number = inherited.Add(progress->write_end()); number >= 0) {
      variables.emplace_back(kProgressChannelVariable, std::to_string(number));
    }
  }
  std::string last_error_line;
  LineSplitter error_lines(kLongestErrorLine, [&last_error_line](std::string_view line) {
    if (!line.empty()) last_error_line = line;
  });
  std::optional<ChildPipe> error_output;
  if (options.keep_last_error_line) {
    error_output.emplace([&error_lines](std::string_view bytes) {
      WriteAll(STDERR_FILENO, bytes);
      error_lines.Add(bytes);
    });
    pipes.push_back(&*error_output);
    posix_spawn_file_actions_adddup2(&actions, error_output->write_end(), STDERR_FILENO);
  }
  inherited.CloseOthers();
  ChildEnvironment environment(variables);
  if (options.working_folder == nullptr && !options.working_directory.empty()) {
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

  std::vector<pid_t> children_before;
  if (options.descendants_left) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    children_before = OwnChildren();
  }
  int result = -1;
  {
    SignalsWhileWaiting signals;
    pid_t pid = 0;
    int spawn_error =
        posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environment.get());
    if (spawn_error == 0) {
      g_running_child.store(pid);
      // A request that came while the child was being started is its, too.
      if (int signal_number = g_signal_to_pass_on.exchange(0); signal_number != 0) {
        kill(pid, signal_number);
      }
      inherited.CloseCopies();
      for (ChildPipe* pipe : pipes) pipe->CloseWriteEnd();
      int wait_status = 0;
      bool waited = WaitForChild(pid, pipes, &wait_status);
      error_lines.Finish();
      if (report) report->last_error_line = last_error_line;
      g_running_child.store(0);
      if (options.descendants_left) WaitForDescendants(children_before, options.descendants_left);
      g_signal_to_pass_on.store(0);
      if (waited) {
        if (WIFEXITED(wait_status))
          result = WEXITSTATUS(wait_status);
        else if (WIFSIGNALED(wait_status))
          result = 128 + WTERMSIG(wait_status);
      }
    } else {
      if (report) report->start_failure = std::strerror(spawn_error);
    }
  }

  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return result;
}

}  // namespace orvane::platform
