// SportsShootingDisplays: what the sports camera screen shows of a shooting
// function: the recording badge in the picture's corner, the recording
// bands above and below the video, the self-timer's digits, the burst's
// flashes and the mode panel's turn view and overlay. It only shows; the
// shooting panel decides when. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/sports/SportsViews.h"
#include "platform/Views.h"

class SportsShootingDisplays {
public:
    // |hideToolBars|: the tool bars give way to the recording bands.
    explicit SportsShootingDisplays(std::function<void()> hideToolBars)
        : hideToolBars_(std::move(hideToolBars)) {}

    // The recording bands above and below the video, in |v|.
    void BuildBands(platform::View& v, double top, double height);
    // The self-timer's digits over the video area |playView|.
    void BuildCountdownLabel(platform::View& playView, double height);
    // The recording badge in the corner of the picture |video| (once).
    void BuildBadge(platform::View& video, double height);
    // The flash of a picture over |video| (once per video view).
    void BuildFlash(const std::shared_ptr<platform::View>& video, double height);
    void SetModePanel(std::shared_ptr<SportsCameraFunctionView> panel) { modePanel_ = std::move(panel); }
    SportsCameraFunctionView* ModePanel() const { return modePanel_.get(); }

    // The badge with the text of |key|; its text cleared; hidden.
    void ShowBadge(const char* key);
    void ClearBadge();
    void HideBadge();
    // The badge at the corner of a video |w| by |h| (exchanged when turned).
    void PlaceBadge(double w, double h, bool turned);
    // The recording bands (the tool bars hide); hidden with the mode
    // panel's overlay.
    void ShowBands();
    void HideBands();
    // The mode panel's function wheel turns to function |k| and, when
    // |optionWheel| > 0, that option wheel to |value|.
    void TurnWheels(int k, int optionWheel, int value);
    // The mode panel's turn view shows |image|.
    void TurnView(const std::string& image);
    // The self-timer's digit |n| grows and fades; the digits shown or hidden.
    void ShowDigit(int n);
    void ShowCountdown(bool shown);
    void SetCountdownText(int n);
    // One flash over the picture, gone 0.1 s later.
    void Flash();

private:
    friend class SportsCameraProbe;

    void SetBadgeHidden(bool hidden);

    std::function<void()> hideToolBars_;
    std::shared_ptr<SportsCameraFunctionView> modePanel_;
    std::weak_ptr<platform::View> video_;
    std::shared_ptr<platform::View> upBand_, downBand_, badgeBack_;
    std::shared_ptr<platform::ImageView> badgeDot_, flash_;
    std::shared_ptr<platform::Label> badgeLabel_, countdownLabel_;
    int32_t flashCount_ = 0;  // flashes started since loading
};
