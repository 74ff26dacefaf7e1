// Deployment settings: every host, port, key, account or password that the
// SDK has built in. The defaults are the built-in values; the application's
// configuration and the tests override them. No other code holds a literal
// address, port or secret of a deployment.
//
// Set the fields before the SDK starts the component that reads them.
#pragma once

#include <string>

struct SDeploySettings {
    // ---- runtime ----

    // ---- network layer / NAT traversal ----

    // ---- devices and local discovery ----

    // ---- account and web services ----

    // ---- cloud, status, upgrade, push ----
};

// The process-wide settings object.
SDeploySettings& DeploySettings();
