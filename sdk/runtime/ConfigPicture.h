// Device configuration records of stream encoding, encoding capabilities,
// camera picture parameters, video titles and covers, and date and language.
//
// Each record declares one member per key, in the device's order; a member's
// name is its JSON key unless noted. Top-level records are built with their
// configuration name; array elements with their class's default name.
#pragma once

#include "sdk/runtime/JObject.h"

// ---- "Simplify.Encode": JObjArray<Simplify_Encode>, one element per channel,
// named "Simplify.Encode" with SetName() before its first parse.

class Video : public JObject {
public:
    // Sits inside both stream formats, so a typical write is
    // GetAt(0)->MainFormat.Video.BitRate.SetValue(2048). It changes the node in the channel
    // array's own tree, and ToString() on that array then prints all channels with the new number.
    explicit Video(JObject* parent = nullptr, const char* name = "Video") : JObject(parent, name) {}
    J_INT(BitRate);
    J_STR(BitRateControl);
    J_STR(Compression);
    J_INT(FPS);
    J_INT(GOP);
    J_INT(Quality);
    J_STR(Resolution);
};

// Members of both stream formats.
#define BRINDLE_STREAM_FORMAT_MEMBERS \
    J_BOOL(AudioEnable);              \
    ::Video Video{this, "Video"};     \
    J_BOOL(VideoEnable)

// The main stream.
class MainFormat : public JObject {
public:
    explicit MainFormat(JObject* parent = nullptr, const char* name = "MainFormat") : JObject(parent, name) {}
    // The macro's member Video hides the class of that name inside this class, which is why it
    // spells the type ::Video. It also leaves out the last semicolon, so each use must add one.
    BRINDLE_STREAM_FORMAT_MEMBERS;
};

// The extra stream.
class ExtraFormat : public JObject {
public:
    explicit ExtraFormat(JObject* parent = nullptr, const char* name = "ExtraFormat")
        : JObject(parent, name) {}
    BRINDLE_STREAM_FORMAT_MEMBERS;
};

class Simplify_Encode : public JObject {
public:
    // An element is bound straight to its item, so this default name is not looked up there. The
    // array's own name matters: without one, its Parse() takes the unnamed path, which binds the
    // root and returns 0 but makes no elements, so GetCount() stays 0.
    explicit Simplify_Encode(JObject* parent = nullptr, const char* name = "Simplify.Encode")
        : JObject(parent, name) {}
    ::ExtraFormat ExtraFormat{this, "ExtraFormat"};
    ::MainFormat MainFormat{this, "MainFormat"};
};

// ---- "EncodeCapability"

#define BRINDLE_ENCODE_INFO_MEMBERS \
    J_HEX(CompressionMask);         \
    J_BOOL(Enable);                 \
    J_BOOL(HaveAudio);              \
    J_HEX(ResolutionMask);          \
    J_STR(StreamType)

class EncodeInfo : public JObject {
public:
    // Elements are deleted and made anew at each binding, so a pointer from GetAt() must not be
    // kept across a Parse() or Clear() of the record.
    explicit EncodeInfo(JObject* parent = nullptr, const char* name = "EncodeInfo") : JObject(parent, name) {}
    BRINDLE_ENCODE_INFO_MEMBERS;
};

class CombEncodeInfo : public JObject {
public:
    explicit CombEncodeInfo(JObject* parent = nullptr, const char* name = "CombEncodeInfo")
        : JObject(parent, name) {}
    BRINDLE_ENCODE_INFO_MEMBERS;
};

class EncodeCapability : public JObject {
public:
    explicit EncodeCapability(JObject* parent = nullptr, const char* name = "EncodeCapability")
        : JObject(parent, name) {}
    J_INT(ChannelMaxSetSync);
    JObjArray<::CombEncodeInfo> CombEncodeInfo{this, "CombEncodeInfo"};
    J_HEX(Compression);
    JObjArray<::EncodeInfo> EncodeInfo{this, "EncodeInfo"};
    JObjArray<JIntHex> ExImageSizePerChannel{this, "ExImageSizePerChannel"};
    // Two levels: an outer element is itself an unnamed array, bound to the inner array. For
    // [["0x1","0x2"],["0x10"]], GetAt(1)->GetAt(0)->Value() is 16 and GetAt(1)->GetAt(1) is null,
    // so check both levels before use.
    JObjArray<JObjArray<JIntHex>> ExImageSizePerChannelEx{this, "ExImageSizePerChannelEx"};
    JObjArray<JIntHex> ImageSizePerChannel{this, "ImageSizePerChannel"};
    J_INT(MaxBitrate);
    J_INT(MaxEncodePower);
    JObjArray<JIntHex> MaxEncodePowerPerChannel{this, "MaxEncodePowerPerChannel"};
};

// ---- "Camera.Param"

class ExposureParam : public JObject {
public:
    explicit ExposureParam(JObject* parent = nullptr, const char* name = "ExposureParam")
        : JObject(parent, name) {}
    J_HEX(LeastTime);
    J_INT(Level);
    J_HEX(MostTime);
};

// Shared by GainParam and BroadTrends; a key added here is looked up in both objects, and stays
// unbound in one that lacks it.
#define BRINDLE_GAIN_MEMBERS \
    J_INT(AutoGain);         \
    J_INT(Gain)

class GainParam : public JObject {
public:
    explicit GainParam(JObject* parent = nullptr, const char* name = "GainParam") : JObject(parent, name) {}
    BRINDLE_GAIN_MEMBERS;
};

class Camera_Param : public JObject {
public:
    explicit Camera_Param(JObject* parent = nullptr, const char* name = "Camera.Param")
        : JObject(parent, name) {}
    J_INT(AeSensitivity);
    // Value() gives 0 both for "0x0" and for text without a lower-case 0x, such as "1";
    // JStrObj::Value() tells them apart.
    J_HEX(ApertureMode);
    J_HEX(BLCMode);
    J_HEX(DayNightColor);
    J_INT(Day_nfLevel);
    J_INT(DncThr);
    J_INT(ElecLevel);
    J_HEX(EsShutter);
    // Bound through the literal key, so the member can carry a prefix. The macro members around it
    // cannot be renamed without changing their key.
    ExposureParam mExposureParam{this, "ExposureParam"};
    GainParam mGainParam{this, "GainParam"};
    J_INT(IRCUTMode);
    J_INT(IrcutSwap);
    J_INT(Night_nfLevel);
    J_HEX(PictureFlip);
    J_HEX(PictureMirror);
    J_HEX(RejectFlicker);
    J_HEX(WhiteBalance);
};

// ---- "Camera.ParamEx"

class BroadTrends : public JObject {
public:
    explicit BroadTrends(JObject* parent = nullptr, const char* name = "BroadTrends")
        : JObject(parent, name) {}
    BRINDLE_GAIN_MEMBERS;
};

class Camera_ParamEx : public JObject {
public:
    explicit Camera_ParamEx(JObject* parent = nullptr, const char* name = "Camera.ParamEx")
        : JObject(parent, name) {}
    J_INT(AeMeansure);
    ::BroadTrends mBroadTrends{this, "BroadTrends"};
    J_INT(Dis);
    J_STR(ExposureTime);
    J_INT(Ldc);
    J_INT(LowLuxMode);
    J_STR(Style);
};

// ---- "Camera.ClearFog" (keys in lower case)

class Camera_ClearFog : public JObject {
public:
    explicit Camera_ClearFog(JObject* parent = nullptr, const char* name = "Camera.ClearFog")
        : JObject(parent, name) {}
    // cJSON_GetObjectItem ignores ASCII case, so a key sent as Enable would bind here too;
    // ToString() prints the key as it was sent.
    J_BOOL(enable);
    J_INT(level);
};

// ---- "AVEnc.VideoWidget"

class ChannelTitle : public JObject {
public:
    explicit ChannelTitle(JObject* parent = nullptr, const char* name = "ChannelTitle")
        : JObject(parent, name) {}
    // Not the inherited name, which is this object's key: Name.SetValue() changes the title's JSON
    // text, while SetName() would make the next binding look for another key.
    J_STR(Name);
    J_STR(SerialNo);
};

#define BRINDLE_TITLE_ATTRIBUTE_MEMBERS \
    J_STR(BackColor);                   \
    J_BOOL(EncodeBlend);                \
    J_STR(FrontColor);                  \
    J_BOOL(PreviewBlend);               \
    JObjArray<JIntObj> RelativePos {    \
        this, "RelativePos"             \
    }

class ChannelTitleAttribute : public JObject {
public:
    explicit ChannelTitleAttribute(JObject* parent = nullptr, const char* name = "ChannelTitleAttribute")
        : JObject(parent, name) {}
    BRINDLE_TITLE_ATTRIBUTE_MEMBERS;
};

class TimeTitleAttribute : public JObject {
public:
    explicit TimeTitleAttribute(JObject* parent = nullptr, const char* name = "TimeTitleAttribute")
        : JObject(parent, name) {}
    BRINDLE_TITLE_ATTRIBUTE_MEMBERS;
};

class AVEnc_VideoWidget : public JObject {
public:
    explicit AVEnc_VideoWidget(JObject* parent = nullptr, const char* name = "AVEnc.VideoWidget")
        : JObject(parent, name) {}
    ::ChannelTitle mChannelTitle{this, "ChannelTitle"};
    ::ChannelTitleAttribute mChannelTitleAttribute{this, "ChannelTitleAttribute"};
    JObjArray<JObject> Covers{this, "Covers"};  // one plain element per cover object
    // Read from its own key and not tied to Covers: Covers.GetCount() counts the bound items, and
    // setting this number adds or removes none.
    J_INT(CoversNum);
    ::TimeTitleAttribute mTimeTitleAttribute{this, "TimeTitleAttribute"};
};

// ---- "General.Location"

#define BRINDLE_DST_MEMBERS \
    J_INT(Day);             \
    J_INT(Hour);            \
    J_INT(Minute);          \
    J_INT(Month);           \
    J_INT(Week);            \
    J_INT(Year)

class DSTStart : public JObject {
public:
    explicit DSTStart(JObject* parent = nullptr, const char* name = "DSTStart") : JObject(parent, name) {}
    BRINDLE_DST_MEMBERS;
};

class DSTEnd : public JObject {
public:
    explicit DSTEnd(JObject* parent = nullptr, const char* name = "DSTEnd") : JObject(parent, name) {}
    BRINDLE_DST_MEMBERS;
};

class General_Location : public JObject {
public:
    // If a DST object is missing, its Bind() fails alone: the result is ignored, Parse() still
    // returns 0 and the numbers read as the fallback 0. IsBound() tells that from a 0 that was
    // sent.
    explicit General_Location(JObject* parent = nullptr, const char* name = "General.Location")
        : JObject(parent, name) {}
    ::DSTEnd mDSTEnd{this, "DSTEnd"};
    J_STR(DSTRule);
    ::DSTStart mDSTStart{this, "DSTStart"};
    J_STR(DateFormat);
    J_STR(DateSeparator);
    J_STR(Language);
    J_STR(TimeFormat);
    J_STR(VideoFormat);
    J_INT(WorkDay);
};
