// The time ruler under the video of the device playback screens: one day of
// recordings as coloured spans, tick marks with their time labels and a base
// line, with the time |middleT| at the middle of the view. The owning screen
// moves the day under the middle by refreshing it; the view takes no touches.
// Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/playback/RecordSlots.h"
#include "platform/Views.h"

class MyProgressView : public platform::View {
public:
    static std::shared_ptr<MyProgressView> initWithFrame(platform::Rect frame) {
        return std::make_shared<MyProgressView>(frame);
    }
    explicit MyProgressView(platform::Rect frame) : View(frame) { SetUserInteractionEnabled(false); }
    const char* Kind() const override { return "View"; }

    // The spans of the day, in time order; the owner keeps them.
    void setDataArray(std::shared_ptr<const std::vector<VIDEO_CONTENT>> data) { dataArray = std::move(data); }
    void setNum(int n) { num = n; }
    // Stores the range to draw, the middle span and time (held within 0 to
    // 86400) and the scale, then asks for a redraw.
    void refreshViewWithDataFrom(int from, int to, int middleNum, int middleTime, int type);
    // "HH:MM" and "HH:MM:SS" of a second.
    static std::string getMinuteStringWithSecond(int seconds);
    static std::string getSecondStringWithSecond(int seconds);
    void modefy() {}

    // Horizontal position of second |t| of the day.
    double XOf(double t) const;

    void DrawRect(platform::Rect) override;

private:
    friend class MyProgressProbe;

    std::shared_ptr<const std::vector<VIDEO_CONTENT>> dataArray;
    int type = 0;  // 0 hours, 1 twenty minutes, 2 ten seconds
    int leftN = 0, rightN = 0, standardN = 0;
    float middleT = 0;
    int num = 0;
    std::vector<std::shared_ptr<platform::Label>> array_Lab;
};
