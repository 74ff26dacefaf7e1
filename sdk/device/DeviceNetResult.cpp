// CDeviceV2: the answers and notices of the device network session (ids
// 11000-11025), through one table to the file of the request family that
// sent the command: the login and the loss of the device, device-protocol
// answers (11005, which the command map pairs with their requests), media
// control, upgrade, PTZ, snapshot, serial channel and uploaded data.
#include "sdk/device/DeviceV2.h"
#include "sdk/net/ZIreRUV.h"

void CDeviceV2::OnNetResult(XMSG* pMsg) {
    XSEQ_CHECK();
    struct SEntry {
        int id;
        void (CDeviceV2::*fn)(XMSG*);
    };
    static constexpr SEntry kResults[] = {
        // login and session (DeviceLogin.cpp)
        {ECMD_LOGIN, &CDeviceV2::OnLoginAnswer},
        {ECMD_LOGOUT, &CDeviceV2::OnLogoutAnswer},
        {EMSG_DEV_ON_DISCONNECT, &CDeviceV2::OnDisconnect},
        // the answers of device-protocol commands, by their request (DeviceDispatch.cpp)
        {ECMD_DEV_PTL, &CDeviceV2::OnDevPtlResult},
        // media streams and talk (DeviceMediaReq.cpp)
        {ECMD_MEDIA_CONTROL, &CDeviceV2::OnMediaControlResult},
        // firmware upgrade (DeviceUpgradeReq.cpp)
        {ECMD_UPGRADE_CONTROL, &CDeviceV2::OnUpgradeResult},
        {ECMD_UPGRADE_PROCESS, &CDeviceV2::OnUpgradeProgress},
        // PTZ and options (DevicePtzTalkReq.cpp)
        {ECMD_PTZ_CONTROL, &CDeviceV2::OnPtzAnswer},
        {ECMD_SNAP, &CDeviceV2::OnSnapResult},
        {ECMD_TRANS_COM, &CDeviceV2::OnTransComResult},
        {ECMD_TRANS_COM_DATA, &CDeviceV2::OnSerialWriteResult},
        {EDEV_CMD_ON_TRANSCOM_DATA, &CDeviceV2::OnSerialData},
        // uploaded data (DeviceConfigReq.cpp)
        {ECMD_TUPDATA, &CDeviceV2::OnUploadAnswer},
        {EDEV_CMD_ON_TUPDATA, &CDeviceV2::OnUploadData},
    };
    for (const SEntry& e : kResults) {
        if (e.id == pMsg->id) {
            (this->*e.fn)(pMsg);
            return;
        }
    }
    // 11000, 11003, 11006, 11014-11016, 11021, 11025; and 11020, the answer
    // of a prepared packet, which no request of ours sends.
}
