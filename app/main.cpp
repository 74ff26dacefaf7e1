// brindle: the application. Starts the platform stand-in with its control
// endpoint, hands the SDK the platform's main loop, and runs the
// application delegate; prints the control page's address.
#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/root/AppDelegate.h"
#include "app/root/AppSettings.h"
#include "platform/Application.h"
#include "platform/Dump.h"
#include "platform/Endpoint.h"
#include "platform/Microphone.h"
#include "platform/Network.h"
#include "platform/Platform.h"
#include "platform/RunLoop.h"
#include "platform/Storage.h"
#include "sdk/api/KivSDK.h"

using namespace platform;

namespace {

void Usage() {
    std::fprintf(
        stderr,
        "usage: brindle [--sandbox DIR] [--bundle DIR] [--port N | --control-fd FD] [--config FILE]\n"
        "               [--mic FILE]\n"
        "  --sandbox DIR     the application's folders (default ~/.local/share/brindle)\n"
        "  --bundle DIR      the application's resources\n"
        "  --port N          control endpoint on 127.0.0.1:N (default: a free port)\n"
        "  --control-fd FD   serve the control endpoint on this listening socket\n"
        "  --mic FILE        the microphone's sound: a WAV file of 8000 Hz mono 16-bit PCM, looped\n"
        "                    (default: a 440 Hz tone)\n"
        "  --config FILE     JSON: {\"net\": {network facts}, \"languages\": [...], \"pushToken\": hex,\n"
        "                    \"settings\": {server hosts and ports}}\n");
}

// Accepts a whole decimal number from 0 to 67107840, which fits an int. An empty string, trailing
// characters as in "80x", or a negative value fail and leave *out untouched. A number too large
// for long comes back from strtol as the largest long and fails the upper bound.
bool ParseInt(const char* s, int* out) {
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (!s[0] || *end || v < 0 || v > 65535 * 1024L) return false;
    *out = static_cast<int>(v);
    return true;
}

}  // namespace

extern const char* const kDefaultBundleDir;  // default_bundle.cpp

int main(int argc, char** argv) {
    // Writing to a connection the peer has closed then fails with EPIPE instead of killing the
    // process.
    signal(SIGPIPE, SIG_IGN);
    Application::BlockTerminationSignal();

    std::string sandbox, bundle = kDefaultBundleDir, config, mic;
    int port = 0, controlFd = -1;
    // Options come in pairs: a name and its value.
    for (int i = 1; i < argc; i += 2) {
        std::string a = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        // Tested before the value is required, so --help works as the last word on the line.
        if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        }
        if (!next) {
            Usage();
            return 2;
        }
        // The branches for --port and --control-fd are empty because ParseInt has stored the
        // number while the condition was tested. A bad number makes the condition false and ends
        // in the usage text: 70000 passes ParseInt but fails the 65535 test.
        if (a == "--sandbox")
            sandbox = next;
        else if (a == "--bundle")
            bundle = next;
        else if (a == "--config")
            config = next;
        else if (a == "--mic")
            mic = next;
        else if (a == "--port" && ParseInt(next, &port) && port <= 65535)
            ;
        else if (a == "--control-fd" && ParseInt(next, &controlFd))
            ;
        else {
            Usage();
            return 2;
        }
    }
    if (!mic.empty()) {
        std::string error;
        if (!Microphone::UseFile(mic, &error)) {
            std::fprintf(stderr, "brindle: %s: %s\n", mic.c_str(), error.c_str());
            return 2;
        }
    }
    // Without HOME the folders go under the current directory.
    if (sandbox.empty()) {
        const char* home = std::getenv("HOME");
        sandbox = std::string(home ? home : ".") + "/.local/share/brindle";
    }

    PlatformOptions opts;
    opts.sandboxRoot = sandbox;
    opts.bundlePath = bundle;
    NetFacts facts;
    // The phone model is this machine's (a configuration may say otherwise).
    struct utsname host {};
    if (::uname(&host) == 0) facts.machine = host.machine;
    std::optional<std::string> pushToken;
    if (!config.empty()) {
        auto text = ReadFile(config);
        std::string error;
        auto v = text ? FromJson(*text, &error) : std::nullopt;
        // A file that cannot be read, broken JSON and a top level that is not an object all stop
        // the start here, so the lookups below work on a dictionary.
        if (!v || v->type() != PValue::Type::Dict) {
            std::fprintf(stderr, "brindle: cannot read %s: %s\n", config.c_str(),
                         text ? error.c_str() : "no such file");
            return 2;
        }
        // The facts are merely collected here, over the machine name set above. They take effect
        // at the Reset call, once the Platform exists.
        if (const PValue* n = v->Find("net"); n && !NetworkFacts::FromValue(*n, facts, &error)) {
            std::fprintf(stderr, "brindle: %s: %s\n", config.c_str(), error.c_str());
            return 2;
        }
        if (const PValue* l = v->Find("languages")) {
            // A configured list replaces the default languages instead of adding to them.
            opts.languages.clear();
            for (auto& e : l->AsArray()) opts.languages.push_back(e.AsString());
        }
        if (const PValue* s = v->Find("settings"); s && !ApplyDeploySettings(*s, &error)) {
            std::fprintf(stderr, "brindle: %s: %s\n", config.c_str(), error.c_str());
            return 2;
        }
        if (const PValue* t = v->Find("pushToken")) {
            std::string hex = t->AsString(), bytes;
            // Two hex digits make one byte, so "0aff" becomes the bytes 0x0a and 0xff. When strtol
            // stops before the end of a pair, as at the g in "0g", the token is refused. Without
            // the key, pushToken stays nullopt.
            for (size_t i = 0; i + 1 < hex.size(); i += 2) {
                char* end = nullptr;
                std::string pair = hex.substr(i, 2);
                long b = std::strtol(pair.c_str(), &end, 16);
                if (*end) {
                    std::fprintf(stderr, "brindle: %s: \"pushToken\" must be hex\n", config.c_str());
                    return 2;
                }
                bytes.push_back(static_cast<char>(b));
            }
            pushToken = bytes;
        }
    }

    // Built after the options are complete and before the calls below that use the current
    // sandbox, the network facts and the shared application.
    Platform platform(opts);
    if (!Sandbox::Current().ok()) {
        std::fprintf(stderr, "brindle: cannot make the sandbox folders under %s\n", sandbox.c_str());
        // Status 1 means the start itself failed; a bad command line, microphone file or
        // configuration gives 2.
        return 1;
    }
    NetworkFacts::Current().Reset(facts);
    Application::Shared().SetPushToken(pushToken);

    EndpointOptions eo;
    eo.port = port;
    // Stays -1 when no --control-fd was given.
    eo.inheritedFd = controlFd;
    ControlEndpoint endpoint(eo);
    std::string error;
    if (!endpoint.Start(&error)) {
        std::fprintf(stderr, "brindle: control endpoint: %s\n", error.c_str());
        return 1;
    }
    // The address is asked for after Start, since with port 0 the real port is not known until the
    // socket is bound.
    std::printf("Brindle is running. Control page: %s\n", endpoint.PageUrl().c_str());
    // Output to a pipe is fully buffered and Run does not return until the end, so without the
    // flush a waiting reader would not see the address.
    std::fflush(stdout);

    // SDK results reach the screens through the platform's main loop.
    SetSdkMainQueue([](MainQueueJob job) { RunLoop::Main().Post(std::move(job)); });
    // Set after the SDK has its main queue, so calls made once the application runs have somewhere
    // to deliver their results.
    Application::Shared().SetDelegate(std::make_shared<AppDelegate>());
    int code = Application::Shared().Run();
    endpoint.Stop();
    // The user defaults were written when the application terminated. The
    // SDK's threads may still be handing results to the main loop: end the
    // process here rather than take the platform down under them.
    std::fflush(stdout);
    std::fflush(stderr);
    // _exit runs no static destructors or atexit handlers and does not flush stdio, hence the two
    // flushes before it.
    _exit(code);
}
