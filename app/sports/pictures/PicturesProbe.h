// Read-only looks at the sports camera's picture gallery and viewer for
// tests: each probe reads what its screen or cell keeps (the days and their
// records, the query chain, the thumbnails asked) and hands out its views
// for reading only; tests act on a screen through its views, found again in
// the screen's view tree, and through the SDK's answers. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/sports/pictures/DetailImageViewController.h"
#include "app/sports/pictures/SportCaptureViewController.h"

class SportCaptureProbe {
public:
    explicit SportCaptureProbe(const SportCaptureViewController& screen) : s_(screen) {}

    // The days of the year in view, newest first, each with its records.
    const std::vector<std::shared_ptr<CaptureObject>>& Days() const { return s_.dataArray; }
    int SelectedYear() const { return s_._selectedYear; }
    // 0 browse, 1 select.
    int State() const { return s_._cur_State; }
    // The chain in use (its sequence number) and its day cursor.
    int ChainSeq() const { return s_.chainSeq_; }
    size_t DayCursor() const { return s_.dayCursor_; }
    // Thumbnail requests sent and not yet answered.
    size_t ThumbsInFlight() const { return s_.inFlight_.size(); }

    // ---- views, for reading ----
    // The grid, once the first chain ended; null before.
    const CaptureCollectionView* Grid() const { return s_.collectionV.get(); }
    const platform::CollectionView& YearStrip() const { return *s_.picker; }
    // The select state's bar (Delete, Cancel); null before the first edit.
    const platform::View* EditBar() const { return s_._editToolView.get(); }

private:
    const SportCaptureViewController& s_;
};

class CaptureGridCellProbe {
public:
    explicit CaptureGridCellProbe(const CaptureCollectionViewCell& cell) : c_(cell) {}

    // 2 burst, 3 time-lapse, else a picture.
    int Type() const { return c_.imgType; }
    // Null until the cell showed a record.
    const platform::Label* TimeLabel() const { return c_.timeLab.get(); }
    const platform::ImageView* Badge() const { return c_.typeImageV.get(); }
    const platform::ImageView* SelectionMark() const { return c_.selectedImg.get(); }

private:
    const CaptureCollectionViewCell& c_;
};

class CaptureRowProbe {
public:
    explicit CaptureRowProbe(const CaptureCell& cell) : c_(cell) {}

    // Null before addCaptureView.
    const CaptureCollectionView* Grid() const { return c_.collectionV.get(); }

private:
    const CaptureCell& c_;
};

class DetailImageProbe {
public:
    explicit DetailImageProbe(const DetailImageViewController& screen) : s_(screen) {}

    const platform::Button& BackButton() const { return *s_.backButton; }

    // The pictures handed over and the page Download acts on.
    const std::vector<std::shared_ptr<RecordInfo>>& Pictures() const { return s_._imageData; }
    int CurrentIndex() const { return s_._currentIndex; }

    // ---- views, for reading ----
    const platform::CollectionView& Pages() const { return *s_._imageCollectionView; }
    // The cover shown while a download runs.
    const platform::View& Cover() const { return *s_.Conview; }
    const platform::Button& DownloadButton() const { return *s_.downloadButton; }
    const platform::Button& ShareButton() const { return *s_.shareButton; }

private:
    const DetailImageViewController& s_;
};

class BigImageCellProbe {
public:
    explicit BigImageCellProbe(const BigImageCell& cell) : c_(cell) {}

    double ZoomScale() const { return c_.scrollView->ZoomScale(); }
    const platform::ImageView& Picture() const { return *c_.imageView; }

private:
    const BigImageCell& c_;
};
