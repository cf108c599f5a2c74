// Letting a command-line program tidy up when it is asked to stop. Ctrl+C or Ctrl+\, the terminal
// going away and a request to end (SIGINT, SIGQUIT, SIGHUP, SIGTERM) then only set a flag, which
// the program's loops look at between steps; once they have undone their unfinished work, the
// program ends with InterruptedExitStatus().
#pragma once

namespace orvane::platform {

// From now on those requests set the flag instead of ending the program. A request that was
// being ignored when the program started (as under nohup) stays ignored.
void InstallInterruptionFlag();

// True once a request to stop has come. Cheap, and safe from any thread.
bool InterruptionRequested();

// The exit status of a program that stopped on such a request: 128 + the number of the first
// one that came, as if it had ended the program; 0 when none came.
int InterruptedExitStatus();

}  // namespace orvane::platform
