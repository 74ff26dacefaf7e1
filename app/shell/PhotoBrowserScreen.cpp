/*
 * Holds one replaceable maker function, empty until a caller assigns it.
 */
#include "app/shell/PhotoBrowserScreen.h"

namespace photo_browser {

MakeFn& Screen() {
    static MakeFn fn;
    return fn;
}

}  // namespace photo_browser
