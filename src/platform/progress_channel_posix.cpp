#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/progress_channel.h"

namespace orvane::platform {
namespace {

std::atomic<int> g_channel{-1};

// The descriptor the variable names, when it is a pipe or a socket above the standard streams.
int ChannelFromEnvironment() {
  const char* value = std::getenv(kProgressChannelVariable);
  if (value == nullptr) return -1;
  int fd = -1;
  const char* end = value + std::strlen(value);
  auto [past, error] = std::from_chars(value, end, fd);
  if (error != std::errc() || past != end || fd <= STDERR_FILENO) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) return -1;
  return fd;
}

// Writes all of `text`, or fails. A reader that has gone raises SIGPIPE, which would end the
// program: the signal is held back while writing, and taken back when the write raised it.
bool WriteWithoutSignal(int fd, std::string_view text) {
  sigset_t pipe_signal, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t pending;
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  sigpending(&pending);
  const bool already_pending = sigismember(&pending, SIGPIPE) == 1;
  bool written = true;
  while (!text.empty()) {
    ssize_t count = write(fd, text.data(), text.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      written = false;
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(count));
  }
  if (!written && errno == EPIPE && !already_pending) {
    timespec no_wait{};
    sigtimedwait(&pipe_signal, nullptr, &no_wait);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return written;
}

}  // namespace

void OpenProgressChannel() {
  int fd = ChannelFromEnvironment();
  if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);  // for this program alone
  g_channel = fd;
}

void SendProgress(const WorkCounts& counts) {
  int fd = g_channel.load();
  if (fd < 0) return;
  // Left open, as another thread may be writing to it: the program ends soon anyway.
  if (!WriteWithoutSignal(fd, FormatProgressLine(counts))) g_channel = -1;
}

}  // namespace orvane::platform
