// Helpers of the HTTP stack's tests beyond the shared kit (tests/support): a
// recording owner object.
#pragma once

#include <gtest/gtest.h>

#include "sdk/runtime/CMSGObject.h"
#include "sdk/runtime/XMSG.h"
#include "support/ClockSpeed.h"
#include "support/Loopback.h"
#include "support/Recorder.h"
#include "support/TempDir.h"

namespace http_test {

using support::ClockSpeed;
using support::ClosedPort;
using support::ReadFile;
using support::ResultSink;
using support::SGot;
using support::WriteFile;

// A message object that records what it receives, leaving out the system
// messages (2000-2007) that come with the objects it owns.
class CUserObject : public support::CRecorder {
public:
    int OnMsg(XMSG* m) override {
        if (m->id < 2000 || m->id > 2007) Add(support::SGot::Of(m));
        return CMSGObject::OnMsg(m);
    }
};

}  // namespace http_test
