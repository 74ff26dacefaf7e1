// Fixed-layout records that cross the function API and the device layer:
// the device record of the device-info list and of the on-phone device file,
// the start-up record, the LAN-search record, the records with which file
// searches, downloads and playbacks name device files and times, the option
// record and the Wi-Fi record of the legacy set-up (the time records
// SDK_SYSTEM_TIME and SDateTimeFields are those of sdk/runtime/XTime.h).
//
// Their layouts are interfaces (message payloads, file records, buffers handed
// to the screens); the sizes are checked at compile time.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "sdk/runtime/XTime.h"

// One device of the device-info list and of the on-phone device file.
struct SDBDeviceInfo {
    char Devmac[64];    // device id: serial number, IPv4 address, host name or 20-character id
    char Devname[128];  // name shown to the user (the hotspot name in direct hotspot mode)
    char devIP[64];
    char loginName[16];
    char loginPsw[16];  // secret: never logged in the clear
    int nPort;
    int nType;  // device kind (0 cameras and recorders, 1 socket, ...)
    int nID;    // id given by the list answer
};
static_assert(sizeof(SDBDeviceInfo) == 300);

// The start-up record given once to the SDK's init function.
struct SInitParam {
    int nLoginTypeIndex;  // index of the login-type name sent at device login
    char szSource[96];    // source tag sent with account requests, NUL-terminated (the app's holds up to 64)
};
static_assert(sizeof(SInitParam) == 100);

// One device that answered the LAN search (little-endian, unused bytes zero).
struct SSearchDevInfo {
    char HostName[64];
    uint32_t HostIP;  // lowest byte = first octet
    uint32_t Submask;
    uint32_t GateWay;
    int HttpPort;
    int TCPPort;
    int SSLPort;
    int UDPPort;
    int TCPMaxConn;
    int MonMode;  // 0 TCP, 1 UDP, 2 MCAST
    int MaxBps;
    int reserved1;
    uint8_t UseHSDownLoad;
    char MAC[32];
    char SN[32];
    char reserved2[3];
    int DeviceType;
    int ChannelNum;
    char reserved3[60];
};
static_assert(sizeof(SSearchDevInfo) == 244);

// A file search request or a time span of recordings.
struct D264_AVI_FINDINFO {
    int nChannelN0;  // channel, from 0
    // 0-5 recordings (0 every event, 1-5 one event each), 10-14 pictures with
    // the same events, 15 index pictures; 0xFFxx recordings by the event bits xx
    int nFileType;
    SDateTimeFields startTime;
    SDateTimeFields endTime;
    char szFileName[32];
    void* hWnd;      // the caller's, not read
    int StreamType;  // 0 main, 1 extra
};
static_assert(sizeof(D264_AVI_FINDINFO) == 104);

// One file found on a device.
struct D264_AVI_FILE_DATA {
    int ch;
    int size;  // "FileLength" as the device reports it
    char sFileName[108];
    SDK_SYSTEM_TIME stBeginTime;
    SDK_SYSTEM_TIME stEndTime;
    void* hWnd;  // the caller's, not read
    int StreamType;
};
static_assert(sizeof(D264_AVI_FILE_DATA) == 200);

// Payload of the file search by time.
struct SDK_SearchByTime {
    int HighChannel;  // channel mask, upper half
    int LowChannel;   // channel mask, lower half
    int nFileType;    // as D264_AVI_FINDINFO::nFileType, 0-5 and 10-14
    SDK_SYSTEM_TIME stBeginTime;
    SDK_SYSTEM_TIME stEndTime;
    int Sync;
    int HighStreamType;
    int LowStreamType;
};
static_assert(sizeof(SDK_SearchByTime) == 88);

// The option record of the function API (5122), followed in the payload by
// nDataLen bytes of data. The device object reads the data that follows the
// record and the request's text, never the two pointers.
struct SDevOption {
    int hReceiver;
    int nType;  // 1, 3 snapshot, 5 open / 6 close / 8 write serial, 9 and 10 free commands
    int p1;
    int p2;
    int p3;
    int nSpare;
    const char* pText;
    void* pData;
    int nDataLen;
    int nSeq;
};
static_assert(sizeof(SDevOption) == 48);

// The Wi-Fi record of the legacy path (message 5127 to the registry), as the
// Wi-Fi screen builds it.
struct SDK_NetWifiConfig {
    uint8_t bEnable;  // the screen sets 1
    char sSSID[36];   // network name, NUL-terminated (at most 32 characters)
    char pad[3];
    int nChannel;          // 0
    char sNetType[32];     // "Infra"
    char sEncrypType[32];  // "NONE", "AES", "TKIP" or "WEP"
    char sAuth[32];        // "OPEN", "WPA2" or "SHARED"
    int nKeyType;          // 0 for a WEP key of 10 or 26 characters, else 1
    char sKeys[128];       // password, NUL-terminated; secret
    uint32_t HostIP;       // 0
    uint32_t Submask;      // 0
    uint32_t Gateway;      // 0
};
static_assert(sizeof(SDK_NetWifiConfig) == 284);

// The text of a fixed-size field, which need not be terminated (records come
// from files and peers).
template <size_t N>
std::string DevFieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}
