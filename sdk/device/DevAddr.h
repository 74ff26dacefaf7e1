// Small stateless helpers shared by the device objects, the registry and the
// local device server: what kind of id a device text is, the default
// connection preference of a device kind, and the login-type,
// configuration-name and device-type tables. All are safe from any thread.
#pragma once

// Address types of a device id text.
enum {
    DEV_ADDR_SERIAL = 0,  // exactly 16 characters of 0-9 and a-f
    DEV_ADDR_IP = 1,      // IPv4 address, host name or anything else
    DEV_ADDR_LONGID = 2,  // exactly 20 characters of A-Z, a-z and 0-9
};

// 1 for a dotted IPv4 address: 7-15 characters counting blanks, blanks around
// it ignored, four non-empty decimal parts below 256 without leading zeros.
int IsIPAddress(const char* text);
// 1 for exactly 16 characters of 0-9 and a-f (upper-case letters do not count).
int IsDevSerialNumber(const char* text);
// 1 for exactly 20 characters of A-Z, a-z and 0-9.
int IsDevLongID(const char* text);
// DEV_ADDR_SERIAL, else DEV_ADDR_IP for an address, else DEV_ADDR_LONGID, else DEV_ADDR_IP.
int GetDevAddrType(const char* text);

// Connection preference of a device kind: 6 for a 20-character id; 1 for
// kinds 1, 2, 3, 12 and unknown kinds; 0 for kinds 0 and 4-11.
int GetDevConnKind(int deviceKind, int addressType);

// The login-type name of |index|; index 8 and above, and negative indexes,
// give "DVRIP-Mobile".
const char* LoginTypeName(int index);

// Device-protocol message id that reads (forWrite 0) or writes a named
// configuration; 0 when the name has no message in that direction;
// DEVPTL_CONFIG_GET_REQ and DEVPTL_CONFIG_SET_REQ for names without their own ids.
int GetConfigMsgId(const char* name, int forWrite);

// "DVR", "NVS", "IPC", "HVR", "IVR", "MVR" for 0-5, "DVR" otherwise.
const char* DeviceTypeName(int index);
// Copies DeviceTypeName(index) into |out| (room for kDeviceTypeNameSize
// bytes at least) and returns |out|.
constexpr int kDeviceTypeNameSize = 4;
char* GetDeviceTypeName(int index, char* out);
// 0-5 for the six names (exact match), else |def|.
int GetDeviceTypeIndex(const char* name, int def);
