// What the device says of itself: the interface idiom (phone or tablet).
// The stand-in is a phone unless a test or the start-up options say it is a
// tablet. Any thread.
#pragma once

namespace platform {

enum class UserInterfaceIdiom { Phone, Pad };

UserInterfaceIdiom CurrentUserInterfaceIdiom();
void SetUserInterfaceIdiom(UserInterfaceIdiom idiom);

}  // namespace platform
