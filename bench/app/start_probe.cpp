// The start-up probe of bench_app_start, run in a process of its own: linked
// with the SDK and the platform, it starts the SDK, reads the platform's
// clock, prints "ready" on its standard output and exits. Its time to
// "ready" is the process's launch, the loading of the libraries it needs and
// KIV_Init.
#include <cstdio>
#include <cstdlib>

#include "platform/RunLoop.h"
#include "sdk/api/KivSDK.h"

int main() {
    SetSdkMainQueue([](MainQueueJob job) { job(); });
    SInitParam init{};
    init.nLoginTypeIndex = 5;
    KIV_Init(nullptr, &init, 0, "127.0.0.1", 8765);
    if (platform::NowMs() < 0) return 1;
    std::printf("\nready\n");
    std::fflush(stdout);
    // The SDK's threads are not taken down: the figure is its start.
    std::_Exit(0);
}
