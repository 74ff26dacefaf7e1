/*
 * Keeps the local device list in a record file and serves the requests to list, add, change and
 * delete devices. OnMsg hands each request to a handler, which works on the store under
 * m_lockServer, passes changes on to the data center and posts a result with the request's id and
 * sequence number to its target. Adding or changing a record counts up m_nChange and plans a
 * delayed save, while a delete saves at once. In AP mode devices are matched by name instead of
 * id, and the list consists of m_apDevice alone. A file with an older record layout is converted
 * in the constructor, before any request is served.
 */
#include "sdk/device/LocServer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/device/DataCenter.h"
#include "sdk/device/DevAddr.h"
#include "sdk/device/DeviceHooks.h"
#include "sdk/device/DeviceV2.h"
#include "sdk/runtime/XLog.h"

namespace {

// The record size also tells the layouts apart: a stored size of 204, 236 or 268 marks an older
// one that ConvertOldRecord can read.
constexpr int kRecordSize = static_cast<int>(sizeof(SDBDeviceInfo));
// Changes that follow each other within this time end in one write. Three quick adds post saves
// numbered 1, 2 and 3, and OnSave acts only on number 3.
constexpr int kSaveDelayMs = 2000;

// Copies a text of at most |n| - 1 characters from an old record.
template <size_t N>
void CopyOldText(char (&dst)[N], const uint8_t* rec, int offset, int n) {
    // The old field may lack a terminator, so at most n - 1 characters are read. The length is
    // then cut to what dst holds, and the zero fill supplies the terminator.
    const char* src = reinterpret_cast<const char*>(rec + offset);
    size_t len = strnlen(src, static_cast<size_t>(n - 1));
    if (len > N - 1) len = N - 1;
    memset(dst, 0, N);
    memcpy(dst, src, len);
}

// The bytes are copied because the offset in the raw record need not be aligned for an int.
int OldInt(const uint8_t* rec, int offset) {
    int v;
    memcpy(&v, rec + offset, sizeof(v));
    return v;
}

// One 300-byte record from a record of an older layout.
SDBDeviceInfo ConvertOldRecord(const uint8_t* rec, int size) {
    // Fields that the older layouts did not have stay zero.
    SDBDeviceInfo dev{};
    switch (size) {
        case 204:
            CopyOldText(dev.Devmac, rec, 0, 64);
            CopyOldText(dev.Devname, rec, 32, 128);
            CopyOldText(dev.loginName, rec, 160, 16);
            CopyOldText(dev.loginPsw, rec, 176, 16);
            dev.nPort = OldInt(rec, 192);
            break;
        case 236:
            CopyOldText(dev.Devmac, rec, 0, 64);
            CopyOldText(dev.Devname, rec, 64, 128);
            CopyOldText(dev.loginName, rec, 192, 16);
            CopyOldText(dev.loginPsw, rec, 208, 16);
            dev.nPort = OldInt(rec, 224);
            break;
        case 268: {
            char serial[64];
            CopyOldText(serial, rec, 0, 64);
            // In this layout the text at offset 0 decides where the rest comes from. If it is a
            // serial number, it becomes the id and the port is the integer at 256; otherwise the
            // id is the text at 160 and the port the text at 192.
            const bool isSerial = GetDevAddrType(serial) == DEV_ADDR_SERIAL;
            if (isSerial) {
                memcpy(dev.Devmac, serial, sizeof(dev.Devmac));
            } else {
                CopyOldText(dev.Devmac, rec, 160, 64);
            }
            CopyOldText(dev.Devname, rec, 32, 128);
            CopyOldText(dev.loginName, rec, 224, 16);
            CopyOldText(dev.loginPsw, rec, 240, 16);
            if (isSerial) {
                dev.nPort = OldInt(rec, 256);
            } else {
                char port[32];
                CopyOldText(port, rec, 192, 32);
                dev.nPort = atoi(port);
                // A port text without a usable number falls back to the integer: "8080" gives
                // 8080, but "abc" gives 0 from atoi, so the value at 256 is taken.
                if (dev.nPort <= 0) dev.nPort = OldInt(rec, 256);
            }
            break;
        }
        default:
            break;
    }
    return dev;
}

// The result points into the buffer of rec and lives no longer than it does. A missing or too
// short buffer gives null; bytes beyond the first record are ignored.
SDBDeviceInfo* AsDevice(XData* rec) {
    return rec && rec->m_nLen >= static_cast<unsigned>(kRecordSize)
               ? reinterpret_cast<SDBDeviceInfo*>(rec->m_pBuf)
               : nullptr;
}

template <size_t N>
bool FieldEquals(const char (&field)[N], const char* text) {
    // The field may fill all N characters without a terminator, so the comparison stops at N. The
    // length check then refuses a text of N or more characters that merely begins like the field.
    // A null text never matches.
    return text && strncmp(field, text, N) == 0 && strnlen(text, N) < N;
}

// The record buffer and the texts of a request payload: {texts, buffer with
// one SDBDeviceInfo} as a bundle, or either of them alone.
void SplitPayload(const XMSG* pMsg, XData** record, XString** texts) {
    *record = nullptr;
    *texts = nullptr;
    // In a bundle the first part of each kind counts and later ones are ignored. Either result may
    // stay null, so callers have to check.
    if (XRefObjS* bundle = pMsg->Payload<XRefObjS>()) {
        for (IReferable* part : bundle->m_pObjs) {
            if (XData* d = dynamic_cast<XData*>(part); d && !*record) *record = d;
            if (XString* s = dynamic_cast<XString*>(part); s && !*texts) *texts = s;
        }
        return;
    }
    *record = pMsg->Data();
    *texts = pMsg->Payload<XString>();
}

// A request's device-record buffer, only when it holds a whole record; its
// id and name are made terminated texts.
XData* RequestRecord(XMSG* pMsg) {
    // The terminators are written into the request's own buffer, which is also what the answer
    // sends back. Only the id and the name are treated this way; other texts, such as loginName,
    // may still be unterminated.
    XData* record;
    XString* texts;
    SplitPayload(pMsg, &record, &texts);
    SDBDeviceInfo* r = AsDevice(record);
    if (!r) return nullptr;
    r->Devmac[sizeof(r->Devmac) - 1] = '\0';
    r->Devname[sizeof(r->Devname) - 1] = '\0';
    return record;
}

}  // namespace

CLocServer::CLocServer(const char* filePath, int apMode, CDataCenter* center)
    : CMSGObject(nullptr, 0, 0),
      m_pDB(new CStructDB(filePath)),
      m_bAPMode(apMode),
      m_pCenter(center ? center : CDataCenter::Instance()) {
    ConvertOldFile();
}

// The handlers take m_lockServer as well, so messages are ended before the lock is taken here. A
// planned save may not have run yet; differing counters show that, and the list is then written
// now.
CLocServer::~CLocServer() {
    UnRegisterObj(GetHandle());
    Stop();
    CAutoLock lock(&m_lockServer);
    if (m_nSaved != m_nChange) m_pDB->Save();
    delete m_pDB;
    m_pDB = nullptr;
}

void CLocServer::ConvertOldFile() {
    CAutoLock lock(&m_lockServer);
    SStructDBInfo info{};
    // On the way in this is the wanted record size; after Load it holds the size found in the
    // file, which decides below whether a conversion is needed.
    info.nRecordSize = kRecordSize;
    // A file of any other record size is set aside by the store and the
    // list starts empty.
    m_pDB->Load(&info, nullptr, {204, 236, 268});
    const int oldSize = info.nRecordSize;
    if (oldSize != 204 && oldSize != 236 && oldSize != 268) return;
    std::vector<SDBDeviceInfo> converted;
    // The records are copied out before Clear, because the list entries belong to the store that
    // is about to be emptied.
    for (XData* rec : m_pDB->GetRecordList()) {
        converted.push_back(ConvertOldRecord(reinterpret_cast<const uint8_t*>(rec->m_pBuf), oldSize));
    }
    m_pDB->Clear();
    SStructDBInfo fresh{};
    fresh.nRecordSize = kRecordSize;
    m_pDB->Load(&fresh);
    for (const SDBDeviceInfo& dev : converted) m_pDB->AddRecord(&dev, kRecordSize);
    // Writing at once gives the file the current record size, so the next start returns early at
    // the size check above.
    m_pDB->Save();
}

int CLocServer::GetRecordCount() {
    CAutoLock lock(&m_lockServer);
    return static_cast<int>(m_pDB->GetRecordList().size());
}

// Takes no lock and returns a pointer into the store: the caller must hold m_lockServer for as
// long as it uses the result.
SDBDeviceInfo* CLocServer::FindByMac(const char* id) {
    for (XData* rec : m_pDB->GetRecordList()) {
        SDBDeviceInfo* dev = AsDevice(rec);
        if (dev && FieldEquals(dev->Devmac, id)) return dev;
    }
    return nullptr;
}

// As with FindByMac, the caller holds m_lockServer and the result points into the store.
SDBDeviceInfo* CLocServer::FindByNameLocked(const char* name) {
    for (XData* rec : m_pDB->GetRecordList()) {
        SDBDeviceInfo* dev = AsDevice(rec);
        if (dev && FieldEquals(dev->Devname, name)) return dev;
    }
    return nullptr;
}

int CLocServer::FindByName(const char* name, SDBDeviceInfo* out) {
    CAutoLock lock(&m_lockServer);
    SDBDeviceInfo* dev = FindByNameLocked(name);
    if (!dev) return 0;
    // The record is copied while the lock is held, so the caller may use it afterwards. A null out
    // only asks whether the name exists.
    if (out) *out = *dev;
    return 1;
}

void CLocServer::DeleteByMac(const char* id) {
    // OnDeleteDevice calls this with m_lockServer already held, and the handlers call ScheduleSave
    // in the same way, so the lock must let its owner enter again.
    CAutoLock lock(&m_lockServer);
    for (XData* rec : m_pDB->GetRecordList()) {
        SDBDeviceInfo* dev = AsDevice(rec);
        if (dev && FieldEquals(dev->Devmac, id)) {
            // The loop ends right after the removal, since the list it walks has just changed.
            m_pDB->RemoveRecord(rec);
            // The save writes the whole list, including adds and changes still waiting for their
            // delayed save, so the counters are level again.
            if (m_pDB->Save() == 0) m_nSaved = m_nChange;
            return;
        }
    }
}

void CLocServer::ScheduleSave() {
    CAutoLock lock(&m_lockServer);
    ++m_nChange;
    // The change number travels as the message's sequence number, by which OnSave recognises the
    // newest save.
    PostDelayMsg(GetHandle(), new XMSG(-1, EMSG_SAVE_DEV_DB, 0, 0, 0, nullptr, nullptr, nullptr, m_nChange),
                 kSaveDelayMs);
}

int CLocServer::OnMsg(XMSG* pMsg) {
    CCallWatch watch("CLocServer::OnMsg", "msgId=%d", pMsg->id);
    switch (pMsg->id) {
        case EMSG_SERVER_SETUP:
            break;
        case EMSG_SAVE_DEV_DB:
            OnSave(pMsg);
            break;
        case EMSG_SYS_GET_DEV_LIST:
            OnGetDevList(pMsg);
            break;
        // The local list does nothing for these account requests; they are answered with 0 at once
        // so that the caller gets its result.
        case EMSG_SYS_USER_REGISTER:
        case EMSG_SYS_CHECK_USER:
        case EMSG_SYS_CHANGE_PWD:
        case EMSG_SYS_PSW_RESTORE:
            SendIntResultToWnd(pMsg->target, pMsg->id, pMsg->seq, 0);
            break;
        case EMSG_SYS_ADD_DEVICE:
            OnAddDevice(pMsg);
            break;
        case EMSG_SYS_CHANGEDEVINFO:
            OnChangeDevice(pMsg);
            break;
        case EMSG_SYS_DELETE_DEV:
            OnDeleteDevice(pMsg);
            break;
        case EMSG_SYS_CHECK_APP_UPDATE:
            if (IDevAccountServices* account = DevAccountServices()) account->StartTestAppUpdate(pMsg);
            break;
        default:
            return CMSGObject::OnMsg(pMsg);
    }
    return 0;
}

void CLocServer::Answer(XMSG* req, int result, XData* record) {
    PostMsgToWnd(req->target, new XMSG(GetHandle(), req->id, result, 0, 0, record ? record->m_pBuf : nullptr,
                                       nullptr, record, req->seq));
}

void CLocServer::OnSave(XMSG* pMsg) {
    CAutoLock lock(&m_lockServer);
    if (pMsg->seq != m_nChange) return;  // a later change has its own save
    m_pDB->Save();
    // Level counters tell the destructor that nothing is left to write.
    m_nSaved = m_nChange;
}

void CLocServer::OnGetDevList(XMSG* pMsg) {
    CAutoLock lock(&m_lockServer);
    std::vector<SDBDeviceInfo> list;
    if (m_bAPMode) {
        list.push_back(m_apDevice);
    } else {
        for (XData* rec : m_pDB->GetRecordList()) {
            SDBDeviceInfo* stored = AsDevice(rec);
            if (!stored) continue;
            // The list id is set in a copy, so the stored record keeps its own nID.
            SDBDeviceInfo dev = *stored;
            // The counter runs on from one request to the next: with two devices, a first list
            // numbered 0 and 1 is followed by one numbered 2 and 3. An id therefore does not name
            // a device across lists.
            dev.nID = m_nListId++;
            // The precisions keep the log from reading past fields without a terminator, and the
            // password is replaced by asterisks.
            XLog(XLOG_TRACE, 0, "SDK_LOG",
                 "DBINFO>>>Devname:[%.128s], Devmac:[%.64s], devIP:[%.64s], nPort:[%d], loginName:[%.16s], "
                 "loginPsw:[%s], nType:[%d]\n",
                 dev.Devname, dev.Devmac, dev.devIP, dev.nPort, dev.loginName, "***", dev.nType);
            list.push_back(dev);
        }
        if (m_pCenter) m_pCenter->SetDevInfoList(list.data(), static_cast<int>(list.size()));
    }
    if (list.empty()) {
        SendIntResultToWnd(pMsg->target, EMSG_SYS_GET_DEV_LIST, pMsg->seq, 0, 0);
        return;
    }
    // The records lie back to back, and the message carries their number: two devices make a
    // buffer of 2 * kRecordSize bytes and a result of 2.
    XData* buffer = new XData(list.data(), static_cast<int>(list.size()) * kRecordSize);
    PostMsgToWnd(pMsg->target, new XMSG(GetHandle(), EMSG_SYS_GET_DEV_LIST, static_cast<int>(list.size()), 1,
                                        0, buffer->m_pBuf, nullptr, buffer, pMsg->seq));
}

void CLocServer::OnAddDevice(XMSG* pMsg) {
    CAutoLock lock(&m_lockServer);
    XData* record = RequestRecord(pMsg);
    if (!record) {
        Answer(pMsg, EE_PARAM, nullptr);
        return;
    }
    SDBDeviceInfo* r = AsDevice(record);
    if (m_bAPMode) {
        // For a name already known in AP mode, the stored password and address replace those in
        // the request. The completed record becomes the current device and goes back to the
        // caller; the store is unchanged, so no save is planned.
        if (SDBDeviceInfo* stored = FindByNameLocked(r->Devname)) {
            if (strncmp(stored->loginPsw, r->loginPsw, sizeof(r->loginPsw)) != 0) {
                memcpy(r->loginPsw, stored->loginPsw, sizeof(r->loginPsw));
            }
            memcpy(r->devIP, stored->devIP, sizeof(r->devIP));
            m_apDevice = *r;
            Answer(pMsg, 0, record);
            return;
        }
        // A new name becomes the data center's only device, whereas the branch for normal mode
        // below adds to its list.
        if (m_pCenter) m_pCenter->SetDevInfoList(r, 1);
        m_apDevice = *r;
        m_pDB->AddRecord(r, kRecordSize);
        ScheduleSave();
        Answer(pMsg, 0, record);
        return;
    }
    // An id may occur only once: a duplicate is refused with EE_OBJ_EXIST before the data center
    // or the store is touched.
    if (FindByMac(r->Devmac)) {
        Answer(pMsg, EE_OBJ_EXIST, record);
        return;
    }
    if (m_pCenter) m_pCenter->AddDevInfo(r);
    m_pDB->AddRecord(r, kRecordSize);
    ScheduleSave();
    Answer(pMsg, 0, record);
}

void CLocServer::OnChangeDevice(XMSG* pMsg) {
    CAutoLock lock(&m_lockServer);
    XData* record = RequestRecord(pMsg);
    if (!record) {
        Answer(pMsg, EE_PARAM, nullptr);
        return;
    }
    SDBDeviceInfo* r = AsDevice(record);
    SDBDeviceInfo* stored = m_bAPMode ? FindByNameLocked(r->Devname) : FindByMac(r->Devmac);
    // The whole stored record is overwritten in place, password included, so a request has to
    // carry every field and not just the changed ones. A device that is not in the list is not
    // added.
    if (stored) {
        *stored = *r;
        ScheduleSave();
        if (m_pCenter) m_pCenter->ChangeDevInfo(r);
    }
    XLog(XLOG_TRACE, 0, "SDK_LOG", "EMSG_SYS_CHANGEDEVINFO[%s:%.16s,%s]\n", r->Devmac, r->loginName, "***");
    Answer(pMsg, 0, record);
}

void CLocServer::OnDeleteDevice(XMSG* pMsg) {
    if (!m_bAPMode) {
        XData* record;
        XString* texts;
        SplitPayload(pMsg, &record, &texts);
        // Only the first text is used, as the id of the device to delete.
        if (texts && texts->m_nCount > 0) {
            const std::string id = texts->m_ppStr[0];
            CAutoLock lock(&m_lockServer);
            if (m_pCenter) {
                m_pCenter->DelDevInfo(id.c_str());
                m_pCenter->DelDevice(id.c_str());
            }
            DeleteByMac(id.c_str());
        }
    }
    // The answer is 0 in every case, also in AP mode, where nothing is deleted, and for an id that
    // is not in the list.
    SendIntResultToWnd(pMsg->target, EMSG_SYS_DELETE_DEV, pMsg->seq, 0);
}
