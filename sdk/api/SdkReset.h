// A full reset of the SDK's process-wide state, for test programs that run
// many cases in one process.
//
// KIV_UnInit keeps what the application's logout and next start need (the
// data centre with its device list, attributes and start-up record, the
// installed layers). ResetSdkState, called after KIV_UnInit, drops all of
// it: the data centre and everything it keeps, the layers' hooks, the main
// queue handed over with SetSdkMainQueue and the record of a start, so that
// the next KIV_Init starts as it would in a new process. The runtime itself
// (handle table, worker pools, clock) keeps running.
#pragma once

// Calls KIV_UnInit first when the SDK still runs. Never while an SDK call is
// under way on another thread.
void ResetSdkState();
