// Socket helpers over BSD sockets used by every TCP client of the SDK: connect
// with a time-out (with NAT64 synthesis on IPv6-only networks), connect on a
// thread of its own with the result posted as message 2, send a whole buffer
// and read, each within a time-out. Descriptors are watched with poll().
//
// Functions that may close a socket take it by address and set it to -1 when
// they do. Times are SDK-clock milliseconds (XClock).
#pragma once

// Message posted by SKT_ConnectAsyn: sender -1, param1 = the connected socket
// or -1, param2 = the time-out, param3 = the caller's parameter, seq = the
// caller's sequence. The receiver owns the socket.
constexpr int EMSG_SKT_CONNECT_RESULT = 2;

// Address classes of SKT_GetAddrType.
enum {
    SKT_ADDR_NONE = 0,  // null
    SKT_ADDR_IPV4 = 1,  // dotted literal, four numbers 1..255
    SKT_ADDR_IPV6 = 2,  // contains ':'
    SKT_ADDR_NAME = 3,  // anything else (host name, empty, malformed literal)
};

// Sets O_NONBLOCK keeping the other flags; -1 for a bad socket.
int SKT_SetNonBlock(int sock);
int SKT_GetAddrType(const char* addr);

// Writes the NAT64 text "64:ff9b::%02x%02x:%02x%02x" of a class-1 literal
// into |out| (at least 32 bytes); false for other texts.
bool SKT_MakeNAT64Addr(const char* ipv4, char* out, int size);
// True once a connect over IPv4 has worked in this process (NAT64 is no
// longer tried first).
bool SKT_IPv4Connected();

// Resolves |host| (any family) and connects to the results in order until one
// works, each within what is left of |timeoutMs| (< 0: no limit). Returns a
// connected blocking socket or -1.
int SKT_ConnectByAddrInfo(const char* host, int port, int timeoutMs = -1);
// Connects within |timeoutMs| and returns a connected non-blocking socket, or -1.
int SKT_Connect(const char* host, int port, int timeoutMs);
// Connects on a thread of its own; posts EMSG_SKT_CONNECT_RESULT to |handle|.
// Returns 1 at once.
int SKT_ConnectAsyn(int handle, const char* host, int port, int param, int seq, int timeoutMs);
// 0 when every byte went out within the time-out; else closes the socket,
// sets it to -1 and returns -1 (length 0: 0 without sending).
int SKT_Send(int* sock, const void* data, int len, int timeoutMs);
// Bytes read; 0 when nothing came within the time-out (0 only polls); -1 when
// the link is lost (the socket is then closed and set to -1).
int SKT_Recv(int* sock, void* buf, int size, int timeoutMs);
// Closes a socket of 0 or more and sets it to -1.
int SKT_Close(int* sock);
