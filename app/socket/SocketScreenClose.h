// How the socket's small screens go away: after a failed read of the socket
// or a taken write, a short moment later and only once however many answers
// come meanwhile.
#pragma once

#include <functional>

#include "platform/Controllers.h"

namespace socket_screens {

// The socket answered a read with nothing: the alert that says so.
void ShowInfoFailed();

// Closes |screen| 100 ms from now if it is still presented, running
// |before| first; |closing| remembers that a close is on its way (a second
// call does nothing). The posted close holds the screen until it has run.
void CloseOnce(platform::ViewController& screen, bool& closing, std::function<void()> before = {});

}  // namespace socket_screens
