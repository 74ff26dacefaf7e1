// The test programs' precompiled header: the standard headers and GoogleTest.
#pragma once
#include "std.h"
#include <gtest/gtest.h>
