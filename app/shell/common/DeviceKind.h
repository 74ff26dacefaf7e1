// The kinds of device: what a device's hotspot name tells
// (DealInternet::getDeviceTypeWithSSID), what the device records keep in
// `nType`, and what the login marks remember of the device in use
// (LoginShowControl::getLoginDeviceType).
#pragma once

namespace DeviceKind {

constexpr int kUnknown = -1;  // no hotspot name, or an empty one
constexpr int kCamera = 0;    // cameras and recorders
constexpr int kSocket = 1;
constexpr int kBulb = 2;
constexpr int kBulbSocket = 3;
constexpr int kCar = 4;
constexpr int kBeye = 5;
constexpr int kSeye = 6;
constexpr int kRobot = 7;
constexpr int kSportsCamera = 8;
constexpr int kFisheye = 9;
constexpr int kFisheyeBulb = 10;
constexpr int kKev = 11;
constexpr int kMusicBox = 12;
constexpr int kSpeaker = 13;
// A device whose version says it is a direct "life" device (the login marks
// only; DealInternet::checkDirectlyLife).
constexpr int kLife = 111;

}  // namespace DeviceKind
