// Device configuration answers as the screens and the device layer read them:
// the JSON text is parsed into every configuration record (JObject binding),
// printed back, and searched with the JSON path helpers; the text is also
// masked as for the log.
//
// Input: the JSON text.
#include <memory>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "sdk/runtime/ConfigAlarmStorage.h"
#include "sdk/runtime/ConfigPicture.h"
#include "sdk/runtime/ConfigSystem.h"
#include "sdk/runtime/JsonNode.h"

namespace {

template <class T>
void Read(const char* text, const char* name = nullptr) {
    T record;
    if (name) record.SetName(name);
    if (record.Parse(text) == 0) {
        (void)record.ToString();
        (void)record.ToInt();
        (void)record.ToBool();
    }
}

template <class T>
void ReadArray(const char* text, const char* name) {
    JObjArray<T> records;
    records.SetName(name);
    if (records.Parse(text) != 0) return;
    for (int i = 0; i < records.GetCount(); ++i) (void)records.GetAt(i)->ToString();
    (void)records.ToString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartRuntime();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* t = text.c_str();
    ReadArray<Simplify_Encode>(t, "Simplify.Encode");
    Read<EncodeCapability>(t);
    Read<Camera_Param>(t);
    Read<Camera_ParamEx>(t);
    Read<Camera_ClearFog>(t);
    Read<AVEnc_VideoWidget>(t);
    Read<General_Location>(t);
    Read<Detect_MotionDetect>(t);
    Read<Detect_LossDetect>(t);
    Read<Detect_BlindDetect>(t);
    Read<RecordCfg>(t);
    Read<CloudStorage>(t);
    ReadArray<StorageInfo>(t, "StorageInfo");
    Read<StorageGlobal>(t);
    Read<OPStorageManager>(t);
    Read<General_General>(t);
    Read<SystemInfo>(t);
    Read<SystemFunction>(t);
    ReadArray<JObjArray<System_KeySefDefine>>(t, "System.KeySefDefine");
    Read<FbExtraStateCtrl>(t);
    Read<ModifyPassword>(t);
    Read<UsersInfo>(t);
    Read<Status_NatInfo>(t);
    Read<OPDefaultConfig>(t);
    // The path helpers over the whole answer.
    if (cJSON* root = cJSON_Parse(t)) {
        (void)JsonGetPathInt(root, "Ret", -1);
        (void)JsonGetPath(root, "SystemInfo/DeviceType");
        (void)JsonGetPath(root, "Simplify.Encode[0]/MainFormat/Video/BitRate");
        (void)JsonGetPathInt(root, "Camera.Param[0]/ExposureParam/Level", 0);
        (void)JsonGetStr(root, "Name", "");
        (void)JsonGetBool(root, "Enable", false);
        cJSON_Delete(root);
    }
    (void)JsonMaskSecrets(t);
    (void)JsonTextToInt(t);
    return 0;
}
