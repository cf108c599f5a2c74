// A handle of the operating system (a file descriptor on POSIX systems, a HANDLE on Windows),
// opaque to everything outside the system layer, and its one owner, which closes it. Every
// class of the layer that keeps an open file or folder keeps it in one of these.
#pragma once

#include <cstdint>
#include <utility>

namespace orvane::platform {

// Wide enough for a descriptor and for a pointer-sized handle alike.
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(NativeHandle handle) : handle_(handle) {}
  ~OwnedHandle() { Close(); }
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, kNoHandle);
    }
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;

  bool valid() const { return handle_ != kNoHandle; }
  NativeHandle get() const { return handle_; }

  // Closes the handle now (nothing when there is none); the owner then holds none.
  void Close();

  // Hands the handle over to the caller, who closes it (to learn whether closing failed).
  NativeHandle Release() { return std::exchange(handle_, kNoHandle); }

 private:
  NativeHandle handle_ = kNoHandle;
};

}  // namespace orvane::platform
