// The user's request that the library's set-up waits end now.
//
// jx_nat_init waits on the NAT servers for seconds (server list, NAT-type
// test). A user that shuts down while such a wait runs installs its stop
// signal here: a descriptor that polls readable while it asks the waits to
// end, and a test of the request. The library does not own the signal and
// never clears it; without one installed nothing ends early.
#pragma once

#include <cstdint>

// Installs the stop signal (|fd| -1: none; |requested| null: never asked).
void NatSetStopSignal(int fd, bool (*requested)());
// True while the user asks the waits to end.
bool NatStopRequested();
// Waits up to |ms| of the library clock for |fd| to turn readable, or for
// the stop request: 1 readable, 0 nothing within |ms| (or interrupted), -1
// the stop was asked.
int NatWaitReadable(int fd, int64_t ms);
// Pauses |ms| of the library clock; false (at once) when the stop is asked.
bool NatPause(int64_t ms);
