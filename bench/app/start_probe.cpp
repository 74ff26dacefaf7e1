// A start-up probe for bench_app_start, run in a process of its own: prints
// "ready" on its standard output once it has started, and exits. Built as two
// programs: sdk_start_probe (linked with the SDK: it starts the SDK first,
// so its time to "ready" is the process's launch, the loading of the SDK's
// libraries and KIV_Init) and launch_floor_probe (linked with nothing of
// ours: its time to "ready" is what launching any program costs, already
// counted in the demo program's start).
#include <cstdio>
#include <cstdlib>

#ifdef PROBE_SDK
#include "sdk/api/KivSDK.h"
#endif

int main() {
#ifdef PROBE_SDK
    SetSdkMainQueue([](MainQueueJob job) { job(); });
    SInitParam init{};
    init.nLoginTypeIndex = 5;
    KIV_Init(nullptr, &init, 0, "127.0.0.1", 8765);
#endif
    std::printf("\nready\n");
    std::fflush(stdout);
    // The SDK's threads are not taken down: the figure is its start.
    std::_Exit(0);
}
