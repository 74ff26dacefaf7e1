// RulerLegend: the row along the bottom of the remote playback screen under
// its ruler: "Unit" with the switch between hours and minutes (minutes
// first), and what the ruler's three colours mean (regular, alarm and
// manual recordings). Main thread.
#pragma once

#include <functional>
#include <memory>

#include "platform/SegmentedControl.h"
#include "platform/Views.h"

class RulerLegend {
public:
    static const platform::Color kRegular, kAlarm, kManual;

    // Builds the row into |parent|; a switch runs |unit| (0 hours, 1
    // minutes) while |owner| lives.
    void Build(std::weak_ptr<void> owner, platform::View& parent, std::function<void(int)> unit);

    const platform::SegmentedControl* UnitSwitch() const { return seg_.get(); }

private:
    std::shared_ptr<platform::SegmentedControl> seg_;
};
