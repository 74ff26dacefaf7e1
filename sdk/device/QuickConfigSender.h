// Wi-Fi quick-config sender.
//
// A new device that is not on any network yet listens to the Wi-Fi traffic
// around it and learns the network name, the password and the phone's address
// from the sizes of UDP datagrams the phone sends (it cannot read their
// contents), or from the destination addresses of multicast datagrams. The
// senders below produce that traffic until ConfigSendStop() is called; only
// one runs at a time. The Wi-Fi setup object (CConfigAPDev) runs one of them
// on a thread of its own.
//
// Destinations, ports, the multicast interface and the password scrambling
// base are settings (SDeploySettings, quickCfg*). Waits read the SDK clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// The config text parsed for the senders.
struct SQuickConfigInfo {
    uint8_t mac[6] = {};  // router MAC
    char ssid[32] = {};   // network name, zero-filled (at most 32 bytes kept)
    int ssidLen = 0;
    uint32_t ssidCrc = 0;
    char psw[32] = {};  // password, plain or scrambled (see ScramblePassword)
    int pswLen = 0;
    uint32_t pswCrc = 0;
    char type = 0;       // the character after "T:"
    uint8_t ip[4] = {};  // phone's IPv4 address, network order
};

// Standard CRC-32 (IEEE 802.3: reflected, initial all ones, final inversion).
uint32_t QuickConfigCrc32(const void* data, size_t len);

// Parses "S:<name>P:<password>T:<type>" and the phone's address (the word
// after "ip:" in the network text) into |out|, with plain password. The
// type is the character after the last "T:". False when the config text
// lacks "S:" or "P:".
bool ParseQuickConfig(const char* configText, const char* networkText, const uint8_t mac[6],
                      SQuickConfigInfo* out);
// XORs each password byte i with (i + base) (one byte) and takes the CRC over
// the scrambled bytes, as the multicast form sends them.
void ScramblePassword(SQuickConfigInfo* info, int base);

// The config text for log lines: the password replaced by "***".
std::string MaskConfigText(const char* configText);

// ---- length form ----

// Package: {L, 0x41, name length, password length, name, plain password,
// last octet of the phone's address, 16-bit sum low then high}, L = name
// length + password length + 7 (mod 256).
std::vector<uint8_t> BuildLengthPackage(const SQuickConfigInfo& info);
// Datagram lengths: three 1300 start marks, then per three package bytes
// (group g) eight lengths 128 + 64g + 8j + v, with three 1301 marks before
// group 4 when the package holds at least five full groups.
std::vector<int> BuildLengthTable(const std::vector<uint8_t>& package);

constexpr int kQuickCfgStartMark = 1300;
constexpr int kQuickCfgMidMark = 1301;
constexpr int kQuickCfgFillerLen = 500;

// ---- multicast form ----

// One step of the multicast cycle: a datagram to 226.a[1].a[2].a[3], or a
// step that sends nothing.
struct SMulticastStep {
    bool send = false;
    uint8_t addr[4] = {};
};
// The full cycle for a record whose password is already scrambled.
std::vector<SMulticastStep> BuildMulticastCycle(const SQuickConfigInfo& info);

// Time the multicast sender spends on multicast before it sends lengths (ms).
constexpr int kQuickCfgMulticastMs = 25000;

// ---- first-generation (nibble) form ----

// Base offset a for an encryption index: 76, 92, 96, 84 for 0-3, else 76.
int NibbleBase(int encIndex);
// The datagram lengths of one encoding of |text|: the start datagram of
// 1399 - a bytes, then two per text byte, per XOR byte and per closing zero.
// Lengths below 1 are sent as 1.
std::vector<int> BuildNibbleLengths(const char* text, int encIndex);

// ---- senders ----
//
// Each returns 0 after it was stopped and -1 when its UDP socket cannot be
// created or set to broadcast, or the broadcast address setting is no IPv4
// address. |pAbort| (optional) is a stop flag of the
// caller's own, read with the process-wide running flag, so that a stop that
// comes before the sender has started still holds.

// Second generation, lengths only.
int ConfigSendLength(const char* configText, const char* networkText, const uint8_t mac[6],
                     const std::atomic<bool>* pAbort = nullptr);
// Second generation: multicast addresses for 25 s, then lengths.
int ConfigSendMulticast(const char* configText, const char* networkText, const uint8_t mac[6],
                        const std::atomic<bool>* pAbort = nullptr);
// First generation: nibble-coded lengths to the target (port 8000) and, with
// the broadcast flag, to the broadcast destination.
int ConfigSendNibble(const char* configText, const char* networkText, const char* targetAddr, int encIndex,
                     int broadcastFlag, const std::atomic<bool>* pAbort = nullptr);
// Clears the running flag; a running sender returns after its current step.
int ConfigSendStop();
