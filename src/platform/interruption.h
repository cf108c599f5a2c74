// Letting a command-line program tidy up when it is asked to stop. Once the flag is installed,
// such a request only sets a flag, which the program's loops look at between steps; once they
// have undone their unfinished work, the program ends with InterruptedExitStatus().
//   POSIX systems: Ctrl+C or Ctrl+\, the terminal going away and a request to end (SIGINT,
//   SIGQUIT, SIGHUP, SIGTERM), noted by a signal handler.
//   Windows: Ctrl+C and Ctrl+Break, the console window closed, logoff and shutdown (the console's
//   control events), noted on the thread the system starts for them. For the last three the
//   system ends the process when that thread returns, so it holds on until the program has
//   ended by itself or the system's deadline has passed (a few seconds; logoff and shutdown
//   reach only a program that has a console).
#pragma once

namespace orvane::platform {

// From now on those requests set the flag instead of ending the program. On POSIX systems a
// request that was being ignored when the program started (as under nohup) stays ignored.
void InstallInterruptionFlag();

// True once a request to stop has come. Cheap, and safe from any thread.
bool InterruptionRequested();

// The exit status of a program that stopped on such a request: 128 + the number of the first
// one that came, as if it had ended the program (on Windows the number of the POSIX signal that
// matches the event: 2 for Ctrl+C, 21 for Ctrl+Break, 1 for a closed console, 15 for logoff and
// shutdown); 0 when none came.
int InterruptedExitStatus();

}  // namespace orvane::platform
