// Reading a device's "NetWork.NetCommon" answer (the JSON with which devices
// answer the LAN search and announce themselves after a Wi-Fi setup) into the
// 244-byte SSearchDevInfo record.
#pragma once

#include "sdk/device/DeviceRecords.h"

// Fills |out| (zeroed by the caller) from the member "NetWork.NetCommon" of
// the JSON text; 1, or 0 when the text is no JSON. Missing keys leave 0 or an
// empty text; integers accept numbers, booleans and numeric strings; key
// names match without regard to case. The text is repaired in place first:
// the first "\"DeviceType\" : 00," has its first "0" turned into a blank.
int ParseSearchAnswer(char* jsonText, SSearchDevInfo* out);

// Monitor mode of its name: "TCP" 0, "UDP" 1, "MCAST" 2, anything else 0.
int MonModeFromName(const char* text);
