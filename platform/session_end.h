#pragma once
// The end of the user's session, or a request to end the program from outside, told to the
// program so that it can close as its close box does (stop the link, give waiting writes
// their grace, name what was not saved) instead of being cut off.
//   POSIX: SIGTERM (logout, shutdown, a service manager), SIGHUP (the terminal or the session
//   went away) and SIGINT (Ctrl+C). A second such signal while the program closes ends it at
//   once, as without the watch.
//   Windows: the messages the system sends before logging off or shutting down
//   (WM_QUERYENDSESSION, then WM_ENDSESSION) to a hidden window of the watch's own thread;
//   the system is held at WM_ENDSESSION until the program says it is done, or for at most
//   kSessionEndHoldMs.
#include <functional>
#include <string>

namespace platform {

constexpr int kSessionEndHoldMs = 10000;

// Called once, on the watch's thread, with what ended the run ("SIGTERM", "WM_ENDSESSION").
// It must hand the request over (to the user-interface thread) and return.
using SessionEndHandler = std::function<void(const std::u16string& why)>;

// Starts the watch; false with nothing changed when it cannot be set up. One watch per run.
bool StartSessionEndWatch(SessionEndHandler handler);
// The program has done what it does at the end (the writes' grace is over): Windows may end
// the session from here on. Harmless when no session end was told.
void SessionEndDone();
// Ends the watch and puts the system's default handling back.
void StopSessionEndWatch();

} // namespace platform
