// Device configuration records of the system information, the table of
// abilities, custom remote-control keys, the sports camera's light, the
// password-change command, the user list, the NAT connection state and the
// restore-defaults command.
//
// Each record declares one member per key, in the device's order; a member's
// name is its JSON key unless noted. Top-level records are built with their
// configuration name; array elements with their class's default name.
#pragma once

#include "sdk/runtime/JObject.h"

// "SystemInfo": device identity, versions and channel counts.
class SystemInfo : public JObject {
public:
    explicit SystemInfo(JObject* parent = nullptr, const char* name = "SystemInfo") : JObject(parent, name) {}
    J_INT(AlarmInChannel);
    J_INT(AlarmOutChannel);
    J_INT(AudioInChannel);
    J_STR(BuildTime);
    J_INT(CombineSwitch);
    // Hex text, not a JSON number: "0x1f4" reads as 500, and SetHexValue(500) writes the same text
    // back. Value() is signed, so "0xffffffff" gives -1; cast to unsigned before comparing large
    // values.
    J_HEX(DeviceRunTime);
    J_INT(DigChannel);
    J_STR(EncryptVersion);
    J_INT(ExtraChannel);
    J_STR(HardWare);
    J_STR(HardWareVersion);
    J_STR(SerialNo);
    J_STR(SoftWareVersion);
    J_INT(TalkInChannel);
    J_INT(TalkOutChannel);
    // The macro turns the member name into the key, spelling included. Renamed to UpdateTime, it
    // would look for that key and stay unbound with a device that sends UpdataTime.
    J_STR(UpdataTime);
    J_HEX(UpdataType);
    J_INT(VideoInChannel);
    J_INT(VideoOutChannel);
};

// ---- "SystemFunction": the device's abilities, nine groups of flags.

class AlarmFunction : public JObject {
public:
    // A flag absent from the reply reads false, the same as one sent as false, because ToBool()
    // falls back to false; IsBound() separates the two.
    explicit AlarmFunction(JObject* parent = nullptr, const char* name = "AlarmFunction")
        : JObject(parent, name) {}
    J_BOOL(AlarmConfig);
    J_BOOL(BlindDetect);
    J_BOOL(IPCAlarm);
    J_BOOL(LossDetect);
    J_BOOL(MotionDetect);
    J_BOOL(NetAbort);
    J_BOOL(NetAbortExtend);
    J_BOOL(NetAlarm);
    J_BOOL(NetIpConflict);
    J_BOOL(StorageFailure);
    J_BOOL(StorageLowSpace);
    J_BOOL(StorageNotExist);
    J_BOOL(VideoAnalyze);
};

class CommFunction : public JObject {
public:
    explicit CommFunction(JObject* parent = nullptr, const char* name = "CommFunction")
        : JObject(parent, name) {}
    J_BOOL(CommRS232);
    J_BOOL(CommRS485);
};

// Also built alone, with its default name.
class EncodeFunction : public JObject {
public:
    // Alone, Parse() looks for EncodeFunction at the top level of the text. Given a whole
    // SystemFunction reply it returns -1 and stays unbound, since the group lies one level deeper
    // there.
    explicit EncodeFunction(JObject* parent = nullptr, const char* name = "EncodeFunction")
        : JObject(parent, name) {}
    J_BOOL(CombineStream);
    J_BOOL(DoubleStream);
    J_BOOL(SnapStream);
    J_BOOL(WaterMark);
};

class InputMethod : public JObject {
public:
    explicit InputMethod(JObject* parent = nullptr, const char* name = "InputMethod")
        : JObject(parent, name) {}
    J_BOOL(NoSupportChinese);
};

class MobileDVR : public JObject {
public:
    explicit MobileDVR(JObject* parent = nullptr, const char* name = "MobileDVR") : JObject(parent, name) {}
    J_BOOL(CarPlateSet);
    J_BOOL(DVRBootType);
    J_BOOL(DelaySet);
    J_BOOL(GpsTiming);
    J_BOOL(StatusExchange);
};

class NetServerFunction : public JObject {
public:
    explicit NetServerFunction(JObject* parent = nullptr, const char* name = "NetServerFunction")
        : JObject(parent, name) {}
    J_BOOL(MACProtocol);
    J_BOOL(MonitorPlatform);
    J_BOOL(NATProtocol);
    J_BOOL(Net3G);
    J_BOOL(NetARSP);
    J_BOOL(NetAlarmCenter);
    J_BOOL(NetAnJuP2P);
    J_BOOL(NetBaiduCloud);
    J_BOOL(NetBjlThy);
    J_BOOL(NetDAS);
    J_BOOL(NetDDNS);
    J_BOOL(NetDHCP);
    J_BOOL(NetDNS);
    J_BOOL(NetEmail);
    J_BOOL(NetFTP);
    J_BOOL(NetGodEyeAlarm);
    J_BOOL(NetIPFilter);
    J_BOOL(NetKaiCong);
    J_BOOL(NetKeyboard);
    J_BOOL(NetLocalSdkPlatform);
    J_BOOL(NetMobile);
    J_BOOL(NetMobileWatch);
    J_BOOL(NetMutliCast);
    J_BOOL(NetNTP);
    J_BOOL(NetNat);
    J_BOOL(NetOpenVPN);
    J_BOOL(NetPMS);
    J_BOOL(NetPPPoE);
    J_BOOL(NetPhoneMultimediaMsg);
    J_BOOL(NetPhoneShortMsg);
    J_BOOL(NetPlatMega);
    J_BOOL(NetPlatShiSou);
    J_BOOL(NetPlatPelora);
    J_BOOL(NetPlatXingWang);
    J_BOOL(NetRTSP);
    J_BOOL(NetSPVMN);
    J_BOOL(NetTUTKIOTC);
    J_BOOL(NetUPNP);
    J_BOOL(NetVPN);
    J_BOOL(NetWifi);
    J_BOOL(PlatFormGBeyes);
    J_BOOL(ZVHeartBeat);
};

class OtherFunction : public JObject {
public:
    // SetValue() takes an int and writes to the bound node only; a flag the device did not send
    // has no node, and setting it adds no key.
    explicit OtherFunction(JObject* parent = nullptr, const char* name = "OtherFunction")
        : JObject(parent, name) {}
    J_BOOL(AlterDigitalName);
    J_BOOL(DownLoadPause);
    J_BOOL(HddLowSpaceUseMB);
    J_BOOL(HideDigital);
    J_BOOL(MusicFilePlay);
    J_BOOL(NOHDDRECORD);
    J_BOOL(NotSupportAH);
    J_BOOL(NotSupportAV);
    J_BOOL(NotSupportTalk);
    J_BOOL(SDsupportRecord);
    J_BOOL(ShowAlarmLevelRegion);
    J_BOOL(ShowFalseCheckTime);
    J_BOOL(SupportAbnormitySendMail);
    J_BOOL(SupportBT);
    J_BOOL(SupportC7Platform);
    J_BOOL(SupportCamareStyle);
    J_BOOL(SupportCustomOemInfo);
    J_BOOL(SupportDigitalEncode);
    J_BOOL(SupportDigitalPre);
    J_BOOL(SupportDimenCode);
    J_BOOL(SupportExtRecord);
    J_BOOL(SupportMailTest);
    J_BOOL(SupportMaxPlayback);
    J_BOOL(SupportNVR);
    J_BOOL(SupportNetLocalSearch);
    J_BOOL(SupportOSDInfo);
    J_BOOL(SupportOnvifClient);
    J_BOOL(SupportPOS);
    J_BOOL(SupportPlayBackExactSeek);
    J_BOOL(SupportResumePtzState);
    J_BOOL(SupportSetDigIP);
    J_BOOL(SupportShowConnectStatus);
    J_BOOL(SupportShowProductType);
    J_BOOL(SupportSnapCfg);
    J_BOOL(SupportTimeZone);
    J_BOOL(SupportWriteLog);
    J_BOOL(Supportonviftitle);
    J_BOOL(TitleAndStateUpload);
    J_BOOL(USBsupportRecord);
    J_BOOL(SupportLowLuxMode);
    J_BOOL(SupportSlowMotion);
};

class PreviewFunction : public JObject {
public:
    explicit PreviewFunction(JObject* parent = nullptr, const char* name = "PreviewFunction")
        : JObject(parent, name) {}
    J_BOOL(GUISet);
    J_BOOL(Tour);
};

class TipShow : public JObject {
public:
    explicit TipShow(JObject* parent = nullptr, const char* name = "TipShow") : JObject(parent, name) {}
    J_BOOL(NoBeepTipShow);
    J_BOOL(NoEmailTipShow);
    J_BOOL(NoFTPTipShow);
};

// Binding runs down two levels: Parse() finds SystemFunction, then each group finds its own object
// and passes it to its flags. A group's failure is not reported: without MobileDVR in the reply,
// Parse() still returns 0 and mMobileDVR ends unbound with all its flags.
class SystemFunction : public JObject {
public:
    explicit SystemFunction(JObject* parent = nullptr, const char* name = "SystemFunction")
        : JObject(parent, name) {}
    AlarmFunction mAlarmFunction{this, "AlarmFunction"};
    CommFunction mCommFunction{this, "CommFunction"};
    EncodeFunction mEncodeFunction{this, "EncodeFunction"};
    InputMethod mInputMethod{this, "InputMethod"};
    MobileDVR mMobileDVR{this, "MobileDVR"};
    NetServerFunction mNetServerFunction{this, "NetServerFunction"};
    OtherFunction mOtherFunction{this, "OtherFunction"};
    PreviewFunction mPreviewFunction{this, "PreviewFunction"};
    TipShow mTipShow{this, "TipShow"};
};

// ---- "System.KeySefDefine": JObjArray<JObjArray<System_KeySefDefine> >, one
// inner array per key source, named "System.KeySefDefine" with SetName()
// before its first parse.
class System_KeySefDefine : public JObject {
public:
    // For [[{"Action":1,"Keymode":2}]], GetAt(0)->GetAt(0)->Action.Value() is 1. The inner arrays
    // are unnamed and bound by position, so only the outer one needs the name.
    explicit System_KeySefDefine(JObject* parent = nullptr, const char* name = "System.KeySefDefine")
        : JObject(parent, name) {}
    J_INT(Action);
    J_INT(Keymode);
};

// "FbExtraStateCtrl": the sports camera's light.
class FbExtraStateCtrl : public JObject {
public:
    explicit FbExtraStateCtrl(JObject* parent = nullptr, const char* name = "FbExtraStateCtrl")
        : JObject(parent, name) {}
    J_INT(ison);
};

// "ModifyPassword": the password-change command.
class ModifyPassword : public JObject {
public:
    // Starts unbound: parse a text that holds all five keys first, since the setters fill existing
    // nodes and do not add keys. ToString() then gives the inner object, without the
    // ModifyPassword key around it.
    explicit ModifyPassword(JObject* parent = nullptr, const char* name = "ModifyPassword")
        : JObject(parent, name) {}
    J_STR(EncryptType);
    J_STR(NewPassWord);
    // SetValue(nullptr) leaves the JSON text as it was. Parse() masks secret values only in the
    // logged copy, so the node holds the text as received.
    J_STR(PassWord);
    J_STR(SessionID);
    J_STR(UserName);
};

// One user account of "Users" (elements have an empty name).
class UserInfos : public JObject {
public:
    // Elements are bound by position, so the empty name is not looked up. Calling Parse() on a
    // lone account binds the root object itself, with Name and Group as top-level keys.
    explicit UserInfos(JObject* parent = nullptr, const char* name = "") : JObject(parent, name) {}
    // Holds one element per string received. Elements can overwrite their entry, but NewElement()
    // only makes an object without a node, so a longer list has to come from newly parsed text.
    JObjArray<JStrObj> AuthorityList{this, "AuthorityList"};
    J_STR(Group);
    J_STR(Memo);
    J_STR(Name);
    J_BOOL(NoMD5);
    J_STR(Password);
    J_BOOL(Reserved);
    J_BOOL(Sharable);
};

// "Users": the device's user accounts, listed under the key "Users" inside
// the configuration object "Users".
class UsersInfo : public JObject {
public:
    // The two names make two steps: for {"Users":{"Users":[{"Name":"a"}]}} the record binds to the
    // outer object and userList to the array, so GetCount() is 1. If the outer value is itself an
    // array, Parse() returns 0 but userList stays unbound and empty.
    explicit UsersInfo(JObject* parent = nullptr, const char* name = "Users") : JObject(parent, name) {}
    JObjArray<UserInfos> userList{this, "Users"};
};

// "Status.NatInfo": the device's NAT connection state.
class Status_NatInfo : public JObject {
public:
    // The dot is part of one literal key; the lookup does not descend from Status to NatInfo.
    explicit Status_NatInfo(JObject* parent = nullptr, const char* name = "Status.NatInfo")
        : JObject(parent, name) {}
    J_STR(NaInfoCode);
    J_STR(NatStatus);
};

// "OPDefaultConfig": the restore-defaults command.
class OPDefaultConfig : public JObject {
public:
    // Starts unbound as well. Keys left out of the parsed text stay unbound, so that text decides
    // which of these numbers can be set.
    explicit OPDefaultConfig(JObject* parent = nullptr, const char* name = "OPDefaultConfig")
        : JObject(parent, name) {}
    J_INT(General);
    J_INT(Encode);
    J_INT(Record);
    J_INT(CommPtz);
    J_INT(NetServer);
    J_INT(NetCommon);
    J_INT(Alarm);
    J_INT(Account);
    J_INT(Preview);
    J_INT(CameraPARAM);
};
