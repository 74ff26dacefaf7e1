// The row cell of the socket's settings lists (reuse identifier
// "Setting_Cell"): title, detail text, a switch (hidden when made) and the
// row icon at the left. A change of the switch calls mySwitchBlock with its
// new state. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/TableView.h"
#include "platform/Views.h"

class SocketSettingCell : public platform::TableViewCell {
public:
    static constexpr const char* kReuseId = "Setting_Cell";
    explicit SocketSettingCell(const std::string& reuseIdentifier = kReuseId);
    void mySWValueChanged();

private:
    // The lists fill the rows they make.
    friend class SocketSettingVC;
    friend class NewSocketSettingVC;
    friend class SocketSettingCellProbe;

    std::shared_ptr<platform::ImageView> headView;  // not made by the cell
    std::shared_ptr<platform::Label> lbTitle, lbInfo;
    std::shared_ptr<platform::Switch> mySW;
    std::shared_ptr<platform::ImageView> image;
    std::function<void(bool)> mySwitchBlock;
};
