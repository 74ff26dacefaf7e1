// TCP helpers of the HTTP transports.
//
// Sockets are non-blocking; every wait is a poll bounded by a time-out read on
// the SDK clock, and sends never raise SIGPIPE.
#pragma once

// Connects to |host| (IPv4 text or a name) on |port|, waiting at most
// |timeoutMs| for the connection. Returns the connected socket, or -1.
int HttpSocketConnect(const char* host, int port, int timeoutMs);

// Sends all |len| bytes within |timeoutMs|, retrying partial sends. Returns 0
// when everything went out; otherwise closes the socket, sets *sock to -1 and
// returns -1.
int HttpSocketSend(int* sock, const void* data, int len, int timeoutMs);

// Result of HttpSocketRecv when the peer closed the connection in order.
constexpr int kHttpSocketClosed = -2;

// Waits up to |waitMs| for data and reads at most |size| bytes. Returns the
// byte count; 0 when nothing arrived (or size 0, null buffer, no socket); -1
// after an error and kHttpSocketClosed when the peer closed the connection.
// In both failure cases the socket is closed and *sock set to -1. A readable
// |wakeFd| (when not -1) ends the wait early, as a time-out (0).
int HttpSocketRecv(int* sock, void* buf, int size, int waitMs, int wakeFd = -1);

// Closes the socket when it is open and sets *sock to -1.
void HttpSocketClose(int* sock);

// Kept connections: idle connections left open after an exchange whose reply
// allowed it (HTTP/1.1 keep-alive), for the next exchange with the same host
// and port. At most kHttpKeptPerServer are kept per server (the newest), and
// one idle for longer than kHttpKeptIdleMs (SDK clock) is closed rather than
// reused: servers end idle connections after a few seconds.
constexpr int kHttpKeptPerServer = 4;
constexpr int kHttpKeptIdleMs = 4000;

// Takes the newest kept connection to |host|:|port| that the peer has neither
// closed nor sent anything on; the others found closed are dropped. -1 when
// there is none.
int HttpSocketTakeKept(const char* host, int port);

// Keeps the connection |*sock| to |host|:|port| for a later exchange (the
// oldest beyond kHttpKeptPerServer is closed); sets *sock to -1.
void HttpSocketKeep(int* sock, const char* host, int port);

// Closes every kept connection. Returns how many there were.
int HttpSocketDropKept();
