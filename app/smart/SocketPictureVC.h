// The stand-in of the cloud-album upload screen that the camera page opens with the chosen
// pictures (the application installs the real one through
// IntelligentControlVC::UploadOpener). Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/socket/SocketPictureVC.h"
#include "platform/Controllers.h"
#include "platform/Views.h"

class PhotoUploadStandInVC : public platform::ViewController {
public:
    void setSelectPicArray(std::vector<std::string> paths) { selectPicArray_ = std::move(paths); }
    const std::vector<std::string>& selectPicArray() const { return selectPicArray_; }
    void ViewDidLoad() override;

private:
    std::vector<std::string> selectPicArray_;
};
