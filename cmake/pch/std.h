// Standard library headers most of the tree includes, precompiled once per
// build (cmake/Brindle.cmake, brindle_use_pch): parsing them took about half
// the compile time of a typical source file under the sanitizers. Every
// source still includes what it uses.
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
