/*
 * Builds a settings row's views at fixed places and passes a change of the switch on to the block.
 */
#include "app/socket/SocketSettingCell.h"

#include "platform/Application.h"

using namespace platform;

SocketSettingCell::SocketSettingCell(const std::string& reuseIdentifier) : TableViewCell(reuseIdentifier) {
    const double W = kScreenWidth;
    lbTitle = std::make_shared<Label>(Rect{60, 10, 250, 30});
    lbTitle->SetBackgroundColor(Color::Clear());
    lbInfo = std::make_shared<Label>(Rect{60, 40, W - 110, 30});
    lbInfo->SetFont(Font::System(12));
    lbInfo->SetBackgroundColor(Color::Clear());
    mySW = std::make_shared<Switch>(Rect{W - 80, 10, 51, 31});
    mySW->SetHidden(true);
    mySW->AddAction(kValueChanged, [this](Control&) { mySWValueChanged(); });
    image = std::make_shared<ImageView>(Rect{20, 15, 30, 30});
    // The element type is spelled out because the four pointers have different types and a bare
    // brace list would not compile.
    for (auto v : std::initializer_list<std::shared_ptr<View>>{lbTitle, lbInfo, mySW, image}) AddSubview(v);
}

// Without a block the switch still changes on screen, but nobody is told.
void SocketSettingCell::mySWValueChanged() {
    if (mySwitchBlock) mySwitchBlock(mySW->On());
}
