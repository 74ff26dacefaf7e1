// A list of device records kept in the user defaults as one keyed archive
// under "DeviceObj", with load, add, delete, edit and clear. Device names
// identify the entries. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/records/DeviceRecords.h"

class DeviceManager {
public:
    static constexpr const char* kKey = "DeviceObj";
    using List = std::vector<std::shared_ptr<DeviceInfomation>>;

    // The held list; none until one is loaded or set.
    const std::optional<List>& Devices() const { return deviceArray; }

    // The arguments are not used. False (nothing changed) when nothing is
    // stored; otherwise true, and the stored list replaces the held one when
    // it unarchives.
    bool getDeviceListFromSource(int source, const OptText& user, const OptText& pwd);
    // Empties the held list; the stored archive stays as it is. True.
    bool clearDeviceList();
    // Refuses a record whose name an entry already has (an alert "name is
    // exist", false); otherwise appends it, stores the list, true.
    bool addDevice(std::shared_ptr<DeviceInfomation> info);
    // Removes the entries of that name, storing the list after each removal.
    // True, also when none matched (nothing is then written).
    bool deleteDeviceWithName(const std::string& name);
    // Puts |info| in place of the first entry of that name and stores the
    // list. True, also when none matched.
    bool editDeviceOnName(const std::string& name, std::shared_ptr<DeviceInfomation> info);

private:
    std::optional<List> deviceArray;

    // Changes made before any load start from the stored list, so that it
    // is never overwritten by a list that did not know it.
    void LoadBeforeChange();
    void Save();
};
