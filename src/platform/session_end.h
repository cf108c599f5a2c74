// Staying at work when the user's session ends (logoff, shutdown) or the console window is
// closed while a program waits for an application: such an end is an interruption like any
// other, and the program should finish what it can before the system ends it.
#pragma once

namespace orvane::platform {

// From now on the end of the session does not end this program before the system's own
// deadline: it keeps waiting for its children, and finishes its work if they end in time.
// What it cannot finish is left as after a kill, for the next run to take up.
// Windows: the console's close, logoff and shutdown events, and a hidden top-level window that
// lets the session end (WM_QUERYENDSESSION) and then keeps the process from being ended when
// it answers WM_ENDSESSION, naming the reason where Windows lists programs that hold up a
// shutdown. POSIX: nothing to do here; RunAndWait already passes SIGHUP and SIGTERM on to the
// child and the caller carries on.
void KeepWorkingWhenTheSessionEnds();

}  // namespace orvane::platform
