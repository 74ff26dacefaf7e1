// The NAT-traversal library's flat C interface.
//
// The peer-to-peer transport initialises the library once with the NAT
// server's address, connects to devices by their UUID, sends and receives over
// the resulting connection ids and closes them; the device online-status
// checker asks the UUID server which devices are online. Every call may come
// from any thread. jx_nat_init, jx_nat_connect and jx_nat_query_uuids_online
// block; the others return at once. Results reach the caller through the
// three callbacks given at initialisation, on library threads.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Client kinds of jx_nat_init. A device registers with the NAT server under
// its own UUID and accepts connect requests; client programs connect only.
enum {
    JX_NAT_CLIENT_DEVICE = 0,  // random UUIDs read "DevClient"
    JX_NAT_CLIENT_IE = 1,      // "IEClient"
    JX_NAT_CLIENT_PHONE = 2,   // "PhoneClient"
};

// Callback record (48 bytes), copied by the library.
typedef struct jx_nat_callbacks {
    // The connection is established; called on the connection's thread, and
    // again with the new id after a wake-up.
    void (*connected)(int id);
    // A connection that had been reported connected is closed or went to
    // sleep; reason is always 1. Called on the connection's thread.
    void (*disconnected)(int id, int reason);
    // One complete message (or the payload of a data datagram that is not a
    // reliable-UDP slice); called on the event I/O thread; the data is valid
    // during the call only.
    void (*received)(int id, const char* data, int len);
    void* reserved[3];  // zero
} jx_nat_callbacks;

#define JX_NAT_MAX_UUIDS 32
#define JX_NAT_UUID_TEXT 32

// Online-query list (1156 bytes), filled by the caller. The library adds 1 to
// an entry's answer counter for each online answer and subtracts 1 for each
// offline answer; the counters must be zero on entry.
typedef struct jx_nat_uuid_list {
    int count;  // at most 32
    char uuid[JX_NAT_MAX_UUIDS][JX_NAT_UUID_TEXT];
    int answers[JX_NAT_MAX_UUIDS];
} jx_nat_uuid_list;

// Register-info list (2564 bytes): where UUIDs are registered, learnt
// elsewhere; online entries go into the library's UUID cache.
typedef struct jx_nat_register_info {
    int count;  // at most 32
    char uuid[JX_NAT_MAX_UUIDS][JX_NAT_UUID_TEXT];
    int online[JX_NAT_MAX_UUIDS];  // 1 = online
    char server[JX_NAT_MAX_UUIDS][JX_NAT_UUID_TEXT];
    int port[JX_NAT_MAX_UUIDS];
    int nat_type[JX_NAT_MAX_UUIDS];
    int extra[JX_NAT_MAX_UUIDS];  // kept with the entry
} jx_nat_register_info;

// The 32-bit relay limit status of a relayed connection, split from its
// least significant bit on.
typedef struct jx_nat_connect_type {
    int bits_0_6;
    int bit_7;
    int bits_8_15;  // as a signed 8-bit value
    int bits_16_18;
    int bits_19_23;
    int bits_24_26;
    int bits_27_31;
} jx_nat_connect_type;

// Answer of one UUID of jx_nat_query_uuids_online: online 1 or 0.
typedef void (*jx_nat_online_cb)(const char* uuid, int online, int user);

// Initialises the library: server list from |server_ip| port 8000, NAT-type
// test, and for a device (kind 0 with |uuid|) registration on port 8765,
// renewed every 30 s. |port| must be 8000 or 8765. |uuid| null or empty makes
// a random one. |local_port| 0 = any. Returns 1 on success, else -1 already
// initialised or no socket, -2 no address, -3 invalid address (first number 0
// or 255), -4 port neither 8000 nor 8765, -9 no server list within 6 s, -10 a
// UUID given for client kind 1 or 2, -11 the user's stop request (NatStop.h)
// ended the set-up. The last error becomes the result.
int jx_nat_init(const char* server_ip, int port, const char* uuid, int local_port, const jx_nat_callbacks* cb,
                int client_kind);
// Stored; nothing depends on it. 0.
int jx_nat_set_option(int option);
// Connects to the device |dest_uuid| (blocks up to about 27 s). Returns the
// connection id (1 or more), or 0 / a negative code: -1 not initialised, not
// registered or the destination offline; -8 the UUID's server not found; 0,
// -2..-7 the connection's own errors; -100 no outcome within 20 s. The last
// error becomes 1 on success, else the result minus 100.
int jx_nat_connect(const char* dest_uuid, int unused);
// Slice size of the send side of connections created later (default 1400). 0.
int jx_nat_set_mtu(int mtu);
// Queues one message of up to 40992 bytes for reliable delivery. 0 before
// initialisation or when there is no room now (try again later); the length
// when taken; -1 for an unknown id, a connection that is not connected or a
// message that is too long.
int jx_nat_send(int id, const char* data, int len, int start_flag, int end_flag);
// 1 when the library is usable (registered, or initialised without own
// UUID), 0 when not (yet) registered, -1 before initialisation.
int jx_nat_get_server_status(void);
// Closes the connection, or puts it to sleep when the peer keeps sleeping
// connections. 0; -1 for an unknown id; 0 before initialisation.
int jx_nat_close(int id);
// Stops the manager thread; connections are not touched. 0, or -1 when not
// initialised.
int jx_nat_deinit(void);
// 1 for a connection through the relay (|out| filled from its limit status),
// 0 for a direct one or before initialisation, -1 for an unknown id (|out|
// zeroed in both of these). |out| may be null.
int jx_nat_get_connect_type(int id, jx_nat_connect_type* out);
// Asks the UUID server which of the listed devices are online, for up to
// |timeout_s| seconds; |cb| gets one answer per UUID. 0, or -1 for a null
// list, more than 32 UUIDs or no socket.
int jx_nat_query_uuids_online(int timeout_s, jx_nat_uuid_list* list, jx_nat_online_cb cb, int user);
// Puts server addresses learnt elsewhere into the UUID cache. 0, or -1 for a
// null list or more than 32 entries.
int jx_nat_set_uuids_register_info(const jx_nat_register_info* info);
// Whether connections are put to sleep instead of closed (default 1). 0.
int jx_nat_set_cache_enable(int enable);
// Text of the last error (language 0 English, other Chinese). Buffer below 32
// bytes: "size must more than 32 BYTE!" and 0. Last error above 0:
// "everything is ok!" and 1. Otherwise the code (with its text when it has one).
int jx_nat_get_last_error(char* buf, int size, int language);
// Stored; nothing depends on it.
void jx_nat_set_connect_option(int option);

#ifdef __cplusplus
}
#endif
