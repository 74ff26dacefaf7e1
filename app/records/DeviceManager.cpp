/*
 * Keeps a list of device records in memory and writes it whole to the user defaults after an add,
 * delete or edit that changes it. An absent list means that none was loaded yet; these three then
 * fetch the stored one through LoadBeforeChange, which also guarantees the list that Save
 * dereferences. Entries are never null, since decode creates them and add and edit turn null away.
 */
#include "app/records/DeviceManager.h"

#include "app/shell/common/AppLog.h"
#include "app/shell/common/GUI.h"
#include "platform/Alerts.h"
#include "platform/Storage.h"

using platform::PValue;
using platform::UserDefaults;

bool DeviceManager::getDeviceListFromSource(int, const OptText&, const OptText&) {
    PValue stored = UserDefaults::Standard().ObjectForKey(kKey);
    if (stored.type() != PValue::Type::Data) return false;
    if (auto recs = platform::UnarchiveRecords(stored.Bytes())) {
        List list;
        for (const auto& r : *recs) list.push_back(DeviceInfomation::decode(r.fields));
        deviceArray = std::move(list);
    }
    return true;
}

bool DeviceManager::clearDeviceList() {
    // The list stays present though empty, so a later add does not reload the archive: with three
    // records loaded and cleared, one add leaves one stored.
    if (deviceArray) deviceArray->clear();
    return true;
}

void DeviceManager::LoadBeforeChange() {
    if (!deviceArray) getDeviceListFromSource(0, std::nullopt, std::nullopt);
    if (!deviceArray) deviceArray.emplace();
}

bool DeviceManager::addDevice(std::shared_ptr<DeviceInfomation> info) {
    if (!info) return false;
    LoadBeforeChange();
    for (const auto& e : *deviceArray) {
        AppLog("name " + (e->deviceName ? *e->deviceName : std::string("(null)")));
        // Names are optional texts, and two missing names compare equal, so a second unnamed
        // record is refused too.
        if (e->deviceName == info->deviceName) {
            auto alert = std::make_shared<platform::AlertView>(
                GUI::GUI_TS("error warning"), GUI::GUI_TS("name is exist"),
                std::weak_ptr<platform::AlertViewDelegate>(), GUI::GUI_TS("OK"), std::vector<std::string>{});
            alert->Show();
            AppLog("333");
            return false;
        }
    }
    deviceArray->push_back(std::move(info));
    Save();
    return true;
}

bool DeviceManager::deleteDeviceWithName(const std::string& name) {
    LoadBeforeChange();
    for (size_t i = 0; i < deviceArray->size();) {
        if ((*deviceArray)[i]->deviceName == name) {
            // Erasing moves the next entry to position i, so i must not advance here.
            deviceArray->erase(deviceArray->begin() + static_cast<long>(i));
            Save();
        } else {
            ++i;
        }
    }
    return true;
}

bool DeviceManager::editDeviceOnName(const std::string& name, std::shared_ptr<DeviceInfomation> info) {
    if (!info) return true;
    LoadBeforeChange();
    for (auto& e : *deviceArray) {
        if (e->deviceName == name) {
            // info is empty after the move, so the loop has to stop at this match.
            e = std::move(info);
            Save();
            break;
        }
    }
    return true;
}

void DeviceManager::Save() {
    std::vector<platform::ArchivedRecord> recs;
    for (const auto& e : *deviceArray) recs.push_back(e->encode());
    UserDefaults& d = UserDefaults::Standard();
    d.SetObject(kKey, PValue::Data(platform::ArchiveRecords(recs)));
    d.Synchronize();
}
