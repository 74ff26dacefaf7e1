// The worker pool of objects whose messages wait on a server for seconds
// (account server, cloud clients, push client, firmware upgrade, cloud
// directory, the peer-to-peer endpoint's NAT server set-up). Each object still runs one message at a time;
// the pool keeps such waits off the SDK's shared workers, which links, sessions, device objects and players
// need.
#pragma once

class CRunDriver;

// Workers of the blocking-request pool.
constexpr int kBlockingPoolThreads = 4;

// The pool, started on first use and kept for the life of the process.
// Pass it to CMSGObject's constructor.
CRunDriver* GetBlockingDriver();
