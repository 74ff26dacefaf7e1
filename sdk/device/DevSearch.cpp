#include "sdk/device/DevSearch.h"

int CDevice::SearchDevices(char*, int, int* bytes, int) {
    if (bytes) *bytes = 0;
    return 0;
}
