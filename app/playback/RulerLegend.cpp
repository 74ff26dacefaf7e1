/*
 * Lays out a row whose top is 50 points above the screen's bottom edge: a unit label, a two-way
 * switch and three coloured squares with their names. The switch reports to the function given to
 * Build.
 */
#include "app/playback/RulerLegend.h"

#include <string>
#include <utility>
#include <vector>

#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "platform/Application.h"

using namespace platform;

const Color RulerLegend::kRegular = Color::RGB(62, 109, 167);
const Color RulerLegend::kAlarm = Color::RGB(212, 90, 105);
const Color RulerLegend::kManual = Color::RGB(238, 130, 10);

void RulerLegend::Build(std::weak_ptr<void> owner, View& parent, std::function<void(int)> unit) {
    const double low = kScreenHeight - 50;
    parent.AddSubview(std::make_shared<Label>(Rect{10, low, 40, 30}, GUI::GUI_TS("Unit")));
    seg_ = std::make_shared<SegmentedControl>(std::vector<std::string>{GUI::GUI_TS("H"), GUI::GUI_TS("M")},
                                              Rect{50, low, 80, 30});
    seg_->SetTintColor(Color::RGB(251, 123, 126));
    seg_->SetSelectedSegmentIndex(1);
    // The handler holds this legend as a raw pointer, so the legend must live as long as |owner|.
    seg_->AddTarget(owner, kValueChanged, [this, unit = std::move(unit)](Control&) {
        if (unit) unit(seg_->SelectedSegmentIndex() == 0 ? 0 : 1);
    });
    parent.AddSubview(seg_);
    const bool chinese = LoginShowControl::languageIsChinese();
    const std::pair<Color, const char*> legend[] = {
        {kRegular, TS_KEY("pic_regular")}, {kAlarm, TS_KEY("pic_alarm")}, {kManual, TS_KEY("pic_manual")}};
    double x = 140;
    // An entry takes 60 points: a square of 10, a gap of 2 and a label of 48. The squares start at
    // 140, 200 and 260, so the row ends at 320.
    for (const auto& [color, key] : legend) {
        auto square = std::make_shared<View>(Rect{x, low + 10, 10, 10});
        square->SetBackgroundColor(color);
        parent.AddSubview(square);
        auto label = std::make_shared<Label>(Rect{x + 12, low, 48, 30}, GUI::GUI_TS(key));
        if (!chinese) label->SetFont(Font::System(10));
        parent.AddSubview(label);
        x += 60;
    }
}
