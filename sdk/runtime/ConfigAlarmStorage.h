// Device configuration records of motion, video-loss and blind detection,
// recording and cloud recording, storage devices, storage overwriting, the
// general device settings, and the storage-management command.
//
// Each record declares one member per key, in the device's order; a member's
// name is its JSON key unless noted. Top-level records are built with their
// configuration name; array elements with their class's default name.
#pragma once

#include "sdk/runtime/JObject.h"

// What the device does on an event.
class EventHandler : public JObject {
public:
    explicit EventHandler(JObject* parent = nullptr, const char* name = "EventHandler")
        : JObject(parent, name) {}
    J_STR(AlarmInfo);
    J_BOOL(AlarmOutEnable);
    J_INT(AlarmOutLatch);
    J_HEX(AlarmOutMask);
    J_BOOL(BeepEnable);
    J_INT(EventLatch);
    J_BOOL(FTPEnable);
    J_BOOL(LogEnable);
    J_BOOL(MailEnable);
    J_BOOL(MatrixEnable);
    J_HEX(MatrixMask);
    J_BOOL(MessageEnable);
    J_BOOL(MsgtoNetEnable);
    J_BOOL(MultimediaMsgEnable);
    J_BOOL(PtzEnable);
    J_BOOL(RecordEnable);
    J_INT(RecordLatch);
    J_HEX(RecordMask);
    J_BOOL(ShortMsgEnable);
    J_BOOL(ShowInfo);
    J_HEX(ShowInfoMask);
    J_BOOL(SnapEnable);
    J_HEX(SnapShotMask);
    JObjArray<JObjArray<JStrObj>> TimeSection{this, "TimeSection"};
    J_BOOL(TipEnable);
    J_BOOL(TourEnable);
    J_HEX(TourMask);
    J_BOOL(VoiceEnable);
};

// "Detect.MotionDetect"
class Detect_MotionDetect : public JObject {
public:
    explicit Detect_MotionDetect(JObject* parent = nullptr, const char* name = "Detect.MotionDetect")
        : JObject(parent, name) {}
    J_BOOL(Enable);
    EventHandler mEventHandler{this, "EventHandler"};
    J_INT(Level);
    JObjArray<JIntHex> Region{this, "Region"};
};

// "Detect.LossDetect" (video loss)
class Detect_LossDetect : public JObject {
public:
    explicit Detect_LossDetect(JObject* parent = nullptr, const char* name = "Detect.LossDetect")
        : JObject(parent, name) {}
    J_BOOL(Enable);
    EventHandler mEventHandler{this, "EventHandler"};
};

// "Detect.BlindDetect" (camera blinding)
class Detect_BlindDetect : public JObject {
public:
    explicit Detect_BlindDetect(JObject* parent = nullptr, const char* name = "Detect.BlindDetect")
        : JObject(parent, name) {}
    J_BOOL(Enable);
    EventHandler mEventHandler{this, "EventHandler"};
    J_INT(Level);
};

// "Record" (local recording)
class RecordCfg : public JObject {
public:
    explicit RecordCfg(JObject* parent = nullptr, const char* name = "Record") : JObject(parent, name) {}
    JObjArray<JObjArray<JIntHex>> Mask{this, "Mask"};
    J_INT(PacketLength);
    J_INT(PreRecord);
    J_STR(RecordMode);
    J_BOOL(Redundancy);
    JObjArray<JObjArray<JStrObj>> TimeSection{this, "TimeSection"};
};

// "NetWork.CloudStorage" (cloud recording)
class CloudStorage : public JObject {
public:
    explicit CloudStorage(JObject* parent = nullptr, const char* name = "NetWork.CloudStorage")
        : JObject(parent, name) {}
    J_INT(EnableMsk);
    J_INT(StreamType);
    J_INT(AlarmRecTypeMsk);
    JObjArray<JObjArray<JStrObj>> TimeSection{this, "TimeSection"};
};

// ---- "StorageInfo": JObjArray<StorageInfo>, one element per storage device,
// named "StorageInfo" with SetName() before its first parse.

class Partition : public JObject {
public:
    explicit Partition(JObject* parent = nullptr, const char* name = "Partition") : JObject(parent, name) {}
    J_INT(DirverType);
    J_BOOL(IsCurrent);
    J_INT(LogicSerialNo);
    J_STR(NewEndTime);
    J_STR(NewStartTime);
    J_STR(OldEndTime);
    J_STR(OldStartTime);
    J_HEX(RemainSpace);
    J_INT(Status);
    J_HEX(TotalSpace);
};

class StorageInfo : public JObject {
public:
    explicit StorageInfo(JObject* parent = nullptr, const char* name = "StorageInfo")
        : JObject(parent, name) {}
    J_INT(PartNumber);
    JObjArray<::Partition> Partition{this, "Partition"};
    J_INT(PlysicalNo);
};

// "StorageGlobal"
class StorageGlobal : public JObject {
public:
    explicit StorageGlobal(JObject* parent = nullptr, const char* name = "StorageGlobal")
        : JObject(parent, name) {}
    J_BOOL(KeyOverWrite);
};

// "OPStorageManager": the storage-management command. Bound from birth to an
// object of empty texts and zeros, so the setters fill it in and ToString()
// gives the command's object text.
class OPStorageManager : public JObject {
public:
    explicit OPStorageManager(JObject* parent = nullptr, const char* name = "OPStorageManager");
    J_STR(Action);
    J_INT(PartNo);
    J_INT(SerialNo);
    J_STR(Type);
};

// "General.General"
class General_General : public JObject {
public:
    explicit General_General(JObject* parent = nullptr, const char* name = "General.General")
        : JObject(parent, name) {}
    J_INT(AutoLogout);
    J_INT(FontSize);
    J_INT(IranCalendarEnable);
    J_INT(LocalNo);
    J_STR(MachineName);
    J_STR(OverWrite);
    J_INT(ScreenAutoShutdown);
    J_INT(ScreenSaveTime);
    J_INT(SnapInterval);
    J_STR(VideoOutPut);
};
