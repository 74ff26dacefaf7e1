// CLocServer: the device list kept on the phone, for the two local login
// modes: mode 0 (devices kept on the phone, "LocailDeviceInfo.txt") and mode 1
// (the device whose hotspot the phone joined, the same file name with ".ap").
// It answers the device-list requests that the account server answers in
// cloud mode (list 5000, add 5004, change 5005, delete 5006) and keeps the
// registry's device-info list in step with its record file of 300-byte
// SDBDeviceInfo records. Changes are written 2 s after the last one.
//
// In mode 0 records are found by Devmac, in mode 1 by Devname.
// Lock order: the server lock before every lock of the registry.
#pragma once

#include "sdk/device/DevListMsgIds.h"
#include "sdk/device/DeviceRecords.h"
#include "sdk/runtime/StructDB.h"
#include "sdk/runtime/XMSG.h"

class CDataCenter;

enum {
    // (EMSG_SERVER_SETUP, 4000, of sdk/device/DevListMsgIds.h: nothing to do here.)
    // Delayed save of the object's own file (the local server: seq = the change
    // counter; the registry: its JSON device file).
    EMSG_SAVE_DEV_DB = 4027,
    // The requests it serves: sdk/device/DevListMsgIds.h.
};

class CLocServer : public CMSGObject {
public:
    // Opens the file and converts records of an older layout (204, 236 or
    // 268 bytes); a file of any other record size is set aside
    // ("<file>.unreadable") and the list starts empty. |center| is the registry to keep in step (null: the
    // process-wide one).
    CLocServer(const char* filePath, int apMode, CDataCenter* center = nullptr);
    ~CLocServer() override;

    int OnMsg(XMSG* pMsg) override;

    // Copies the stored record whose Devname equals |name|; 1, or 0 when none.
    int FindByName(const char* name, SDBDeviceInfo* out);
    // Removes the first stored record with that Devmac and writes the file at once.
    void DeleteByMac(const char* id);
    // Counts a change and saves 2 s later unless another change follows.
    void ScheduleSave();

    // Number of stored records (takes the server lock).
    int GetRecordCount();

protected:
    // The stored record whose Devmac equals |id| (caller holds the lock).
    SDBDeviceInfo* FindByMac(const char* id);
    SDBDeviceInfo* FindByNameLocked(const char* name);
    void ConvertOldFile();
    void OnGetDevList(XMSG* pMsg);
    void OnAddDevice(XMSG* pMsg);
    void OnChangeDevice(XMSG* pMsg);
    void OnDeleteDevice(XMSG* pMsg);
    void OnSave(XMSG* pMsg);
    void Answer(XMSG* req, int result, XData* record);

    // Re-enters: the add and delete handlers hold it across ScheduleSave and
    // DeleteByMac.
    CRecursiveLock m_lockServer;
    CStructDB* m_pDB;
    int m_nListId = 0;
    int m_nChange = 0;
    int m_nSaved = 0;
    int m_bAPMode;
    SDBDeviceInfo m_apDevice{};
    CDataCenter* m_pCenter;
};
