// The buffering indicator of the live view: a spinner with a paced
// percentage under it. The count measures nothing: it runs to 70 in 3.5 s,
// to 90 in a further 3.4 s and to 99 in a further 4.5 s, and stays at 99
// until the screen cancels the view. Main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/RunLoop.h"
#include "platform/Views.h"

class ProgressView : public platform::ActivityIndicator {
public:
    // A running indicator (initBeforeShow done).
    static std::shared_ptr<ProgressView> Create(platform::Rect frame);
    ~ProgressView() override;

    const char* Kind() const override { return "ProgressView"; }
    // Stops the count and the spinner and leaves the superview; the object
    // stays usable.
    void cannel();
    // True while the count's timer runs.
    bool isVisible() const;

    int64_t value() const { return value_; }
    const std::shared_ptr<platform::Label>& label() const { return label_; }

    ProgressView();  // use Create

private:
    void initBeforeShow();
    void Step(int stage);
    void StartTimer(int stage);

    int64_t value_ = 0;
    std::shared_ptr<platform::Label> label_;
    std::shared_ptr<platform::Timer> timer_;
};
