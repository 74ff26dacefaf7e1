// What /proc tells about the threads of a process: name, state and context
// switches, for tests and benchmarks that count how often threads are woken.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace support {

struct SThreadStatus {
    std::string name;
    char state = '?';       // R, S, D ...
    long voluntary = 0;     // went to sleep and was woken
    long nonvoluntary = 0;  // preempted
};

using SThreadStatuses = std::map<long, SThreadStatus>;  // by thread id

// Every thread of process |pid| (0: this process), read from
// /proc/<pid>/task/<tid>/status; a thread that ends while it reads is left
// out. Empty when the process is gone.
inline SThreadStatuses ThreadStatuses(pid_t pid = 0) {
    SThreadStatuses out;
    const std::string dir = (pid ? "/proc/" + std::to_string(pid) : std::string("/proc/self")) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const long tid = atol(e->d_name);
        if (tid <= 0) continue;
        std::ifstream in(dir + "/" + e->d_name + "/status");
        if (!in) continue;
        auto value = [](const std::string& line, size_t from) {
            const size_t at = line.find_first_not_of(" \t", from);
            return at == std::string::npos ? std::string() : line.substr(at);
        };
        SThreadStatus t;
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("Name:", 0) == 0) t.name = value(line, 5);
            if (line.rfind("State:", 0) == 0) {
                const std::string s = value(line, 6);
                if (!s.empty()) t.state = s[0];
            }
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) t.voluntary = atol(line.c_str() + 24);
            if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) t.nonvoluntary = atol(line.c_str() + 27);
        }
        out[tid] = t;
    }
    closedir(d);
    return out;
}

// The voluntary switches made between two readings, summed over the threads
// of |after| (a thread new since |before| counts from 0, one that ended is
// not counted); |byThread| (when given) gets {switches, thread id}.
inline long VoluntarySwitchesBetween(const SThreadStatuses& before, const SThreadStatuses& after,
                                     std::vector<std::pair<long, long>>* byThread = nullptr) {
    long sum = 0;
    for (const auto& [tid, t] : after) {
        auto it = before.find(tid);
        const long n = t.voluntary - (it == before.end() ? 0 : it->second.voluntary);
        sum += n;
        if (byThread) byThread->emplace_back(n, tid);
    }
    return sum;
}

}  // namespace support
