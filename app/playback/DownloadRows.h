// What the two lists that download from the device in use share: the record
// day list (app/daylist) and the device picture screen. Each lists one
// chosen day in a table with pull views over and under it, and each row
// carries the download marks at its right end (progress ring, waiting or
// done mark, percentage) under an invisible stop area. Main thread.
#pragma once

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/playback/FootView.h"
#include "platform/Alerts.h"
#include "platform/RingProgress.h"
#include "platform/TableView.h"
#include "sdk/api/KivRecords.h"

// Where a list puts the parts of its row. The marks stand at fixed x
// positions (ring 270, mark 275, percentage and stop area 273); the look
// gives their tops.
struct DownloadRowLook {
    platform::Rect picture;
    std::string placeholder;  // the picture shown before any other
    platform::Rect title;
    double titleFont = 14;
    platform::Rect detail;
    double detailFont = 12;  // also the percentage's
    double ringTop = 7, markTop = 10, stopTop = 5;
};

// One row: picture, title, detail and the download marks. |ring| is the
// indicator when the list shows progress in it, else null.
class DownloadRowCell : public platform::TableViewCell {
public:
    static constexpr double kStopAreaX = 273;

    DownloadRowCell(const std::string& reuseIdentifier, const DownloadRowLook& look,
                    std::shared_ptr<platform::View> indicator);

    // The row's parts, for the list to fill.
    const std::shared_ptr<platform::ImageView>& PictureView() const { return imgV; }
    const std::shared_ptr<platform::Label>& TitleLabel() const { return titleLab; }
    const std::shared_ptr<platform::Label>& DetailLabel() const { return detailLab; }
    const std::shared_ptr<platform::View>& Indicator() const { return indicator; }
    // Null when the indicator is no ring.
    const std::shared_ptr<platform::RingProgressView>& Ring() const { return ring; }
    // The waiting or done mark.
    const std::shared_ptr<platform::ImageView>& Mark() const { return waitBtn; }
    const std::shared_ptr<platform::Label>& PercentLabel() const { return percentLab; }
    // The invisible stop area over the marks.
    const std::shared_ptr<platform::Button>& StopArea() const { return selectBtn; }

    // For the row |row| of a new use: every mark and the stop area hidden,
    // the stop area tagged with the row and its taps going to |onStop| of
    // |owner| alone.
    void Reuse(int row, const std::weak_ptr<void>& owner, std::function<void(platform::Control&)> onStop);
    // Shows |image| ("wait.png", "selected.png") as the mark.
    void ShowMark(const std::string& image);
    // The running download's look: the ring (white, blue arc) at 0 with
    // "0" in its centre, no mark, the stop area over it.
    void ShowRunning();
    // The running download's share done as text (no ring), the stop area
    // over it.
    void ShowShare(const std::string& percent);

private:
    std::shared_ptr<platform::ImageView> imgV;
    std::shared_ptr<platform::Label> titleLab, detailLab;
    std::shared_ptr<platform::View> indicator;
    std::shared_ptr<platform::RingProgressView> ring;
    std::shared_ptr<platform::ImageView> waitBtn;
    std::shared_ptr<platform::Label> percentLab;
    std::shared_ptr<platform::Button> selectBtn;
};

namespace DownloadRows {

// The list's page: white, the size of the screen.
std::shared_ptr<platform::View> WhitePage();
// The search of the whole day |y|-|m|-|d| on channel 0 for |fileType|.
D264_AVI_FINDINFO DayFind(int y, int m, int d, int fileType);
// Adds the pull view over |table| and the one under it when they are
// missing; |width| is the header's.
void AddPullViews(platform::TableView& table, double width, std::shared_ptr<RefreshHeadView>& header,
                  std::shared_ptr<FootView>& footer, std::weak_ptr<RefreshHeadDelegate> headerDelegate,
                  std::weak_ptr<FootViewDelegate> footerDelegate);
// "%Y-%m-%d %H:%M:%S" of |t| in local time: the header's last update.
std::string LocalTimeText(time_t t);
// Asks whether to stop the running download (|questionKey| is the text's
// key); the answer goes to |delegate| with the alert tagged |tag|.
void AskToStop(const char* questionKey, std::shared_ptr<platform::AlertViewDelegate> delegate, int tag);
// The progress |done| of |total| on the ring (animated) and as a whole
// percentage (at most 100) in |percent|; either may be missing. Nothing
// for no total.
void ShowProgress(platform::RingProgressView* ring, platform::Label* percent, int total, int done);
// True when one of |entries| ({"date": "YYYY-MM-DD", "name": "HH_MM_SS"})
// names |day| and |begin| ("HH:MM:SS").
bool StoredLocally(const std::vector<std::map<std::string, std::string>>& entries, const std::string& day,
                   const std::string& begin);

}  // namespace DownloadRows
