// A private X server for tests of the programs' windows: each test program starts its own Xvfb,
// so the tests need no desktop and never meet another program's windows.
#pragma once

#include <string>

namespace orvane::testing {

class PrivateDisplay {
 public:
  // Starts Xvfb on a free display number (chosen by the server itself, so parallel tests never
  // collide) and points DISPLAY at it; throws when the server cannot start.
  PrivateDisplay();
  // Ends the server.
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  const std::string& name() const { return name_; }  // ":N"

 private:
  void Stop();

  int pid_ = -1;
  std::string name_;
};

}  // namespace orvane::testing
