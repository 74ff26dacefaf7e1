// The one way a screen opens a screen of another folder (and the login
// screen its account screens): by name, with what the opened screen needs
// handed over as an Opening (the discovery tab's tiles, the personal
// centre's rows, the device list's live view, playback, accessory, share
// and publish screens, the album's viewer, share sheet and uploads). The
// folder that holds a screen installs its maker at start-up; tests may
// install doubles. A name without a maker makes a plain titled page that
// closes on its back button, so that the opening screen still shows
// something. Main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Controllers.h"
#include "platform/Image.h"
#include "platform/PList.h"
#include "platform/Views.h"

namespace ScreenMaker {

// What an opening screen hands to the screen it opens. Each maker reads the
// members its screen needs and leaves the others; an opening made without
// any is all empty and zero.
struct Opening {
    std::string serial;              // the device: serial number, address or domain name
    int channel = 0;                 // its channel
    int deviceType = 0;              // its kind, as the device list's row has it
    int source = 0;                  // where recordings come from: 0 the device, 1 the cloud
    std::string name;                // the name the opener read for it
    bool setTime = false;            // the device's clock is to be set once it opens
    platform::PValue reading;        // a reading the opener already made of it, or the request it hands over
    std::vector<std::string> paths;  // the files it shows or sends, in order
    int index = 0;                   // the one of |paths| it starts at
    std::shared_ptr<const platform::Image> picture;  // the picture the opener shows for it
    // The screen that opens it, for a screen that acts through its opener
    // (the share sheet); and the view it points at on a tablet, read only
    // while it is made.
    std::weak_ptr<platform::ViewController> from;
    platform::View* anchor = nullptr;
    // What it hands back to the opener once it has done its job (the
    // publish screen: the serial it published).
    std::function<void(const std::string&)> done;
};

using Maker = std::function<std::shared_ptr<platform::ViewController>(const Opening&)>;
// A maker of a screen that needs nothing handed over.
using PlainMaker = std::function<std::shared_ptr<platform::ViewController>()>;

// Installs (or, with an empty maker, removes) the maker of |name|.
void Install(const std::string& name, Maker maker);
void Install(const std::string& name, PlainMaker maker);
void Install(const std::string& name, std::nullptr_t);
// A new screen of |name| (see above) for |opening|; never null.
std::shared_ptr<platform::ViewController> Make(const std::string& name, const Opening& opening = {});
// True when a maker for |name| is installed.
bool Has(const std::string& name);

// The page made for a name without a maker; its title is the name.
class StandInPage : public platform::ViewController {
public:
    explicit StandInPage(std::string name) { SetTitle(std::move(name)); }
    void LoadView() override;
};

}  // namespace ScreenMaker
