#include "testsupport/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace orvane::testing {
namespace fs = std::filesystem;

namespace {

// In a child just forked: enters the working folder, changes the environment and becomes
// `program`.
[[noreturn]] void ExecProgram(const std::string& program, const std::vector<std::string>& arguments,
                              const RunOptions& options) {
  if (!options.working_dir.empty() && chdir(options.working_dir.c_str()) != 0) _exit(126);
  for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execve(program.c_str(), argv.data(), environ);
  _exit(127);
}

int ExitCodeOf(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

}  // namespace

std::string BinDir() { return ORVANE_BIN_DIR; }

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "orvane-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = fs::canonical(pattern).string();
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only folders behind; make them writable so removal succeeds.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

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
  close(in_pipe[1]);

  ProgramResult result;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = ExitCodeOf(status);
  return result;
}

BackgroundProgram::BackgroundProgram(const std::string& program,
                                     const std::vector<std::string>& arguments,
                                     const RunOptions& options) {
  const std::string in_path = output_ / "stdin";
  const std::string err_path = output_ / "stderr";
  WriteFile(in_path, options.input);
  WriteFile(err_path, "");  // readable at once, before the program writes anything
  pid_ = fork();
  if (pid_ == 0) {
    int in = open(in_path.c_str(), O_RDONLY);
    int err = open(err_path.c_str(), O_WRONLY);
    if (in < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(err, 2);
    close(in);
    close(err);
    ExecProgram(program, arguments, options);
  }
  if (pid_ < 0) throw std::runtime_error("fork failed");
}

BackgroundProgram::~BackgroundProgram() { Kill(); }

std::optional<int> BackgroundProgram::ExitCode() {
  int status = 0;
  if (!exit_code_ && waitpid(pid_, &status, WNOHANG) == pid_) exit_code_ = ExitCodeOf(status);
  return exit_code_;
}

int BackgroundProgram::Wait(std::chrono::milliseconds limit) {
  return PollUntil([this] { return ExitCode().has_value(); }, limit) ? *exit_code_ : -1;
}

int BackgroundProgram::Kill() {
  if (!ExitCode()) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    exit_code_ = ExitCodeOf(status);
  }
  return *exit_code_;
}

std::string BackgroundProgram::Err() const { return ReadFile(output_ / "stderr"); }

std::string BackgroundProgram::Describe() {
  std::optional<int> exit_code = ExitCode();
  return (exit_code ? "ended with " + std::to_string(*exit_code) : "still running") +
         ", standard error: \"" + Err() + "\"";
}

bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void MakeDirs(const std::string& path) { fs::create_directories(path); }

void WriteFile(const std::string& path, const std::string& content, unsigned mode) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  chmod(path.c_str(), mode);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool ChangeCurrentDirectory(const std::string& dir) {
  std::error_code error;
  std::filesystem::current_path(dir, error);
  return !error;
}

void CopyPrograms(const std::string& folder, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    fs::copy_file(fs::path(BinDir()) / name, fs::path(folder) / name,
                  fs::copy_options::overwrite_existing);
  }
}

std::string DescribeTree(const std::string& root) {
  std::set<std::string> lines;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    struct stat st;
    lstat(it->path().c_str(), &st);
    std::ostringstream line;
    line << it->path().lexically_relative(root).string() << ' ' << std::oct << (st.st_mode & 07777)
         << ' ';
    if (S_ISLNK(st.st_mode)) {
      line << "link -> " << fs::read_symlink(it->path()).string();
    } else if (S_ISDIR(st.st_mode)) {
      line << "dir";
    } else {
      line << "file " << ReadFile(it->path().string());
    }
    lines.insert(line.str());
  }
  std::string listing;
  for (const std::string& line : lines) listing += line + "\n";
  return listing;
}

std::string InfoZipTree(const std::string& archive) {
  TempDir out;
  ProgramResult result = RunProgram("/usr/bin/unzip", {"-q", archive}, {.working_dir = out.path()});
  EXPECT_EQ(result.exit_code, 0) << archive << ": " << result.err;
  return DescribeTree(out.path());
}

}  // namespace orvane::testing
