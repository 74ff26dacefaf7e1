// Running a page scenario (a Python script driving headless Chromium
// through tests/support/page_kit.py) from a test program.
#pragma once

#include <string>

namespace support {

// The start of the shell command that runs a page scenario script: the
// script's path and arguments follow, quoted. The scenario waits on what
// the page shows, each wait bounded; this outer bound only ends a script
// that hangs outright, so it is as long as the test program's own limit
// allows (ctest ends a program after 900 s): on a machine whose every core
// is busy a scenario takes four to five times as long as on a quiet one.
inline std::string PageScriptCommand() {
    return "timeout 720 /usr/bin/python3 ";
}

}  // namespace support
