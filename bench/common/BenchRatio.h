// Ratio lines for the benchmark programs: every run of a benchmark whose
// counters end in "ratio" (ours / the reference measured in the same run)
// is collected, and at the end one line per benchmark and counter gives the
// median, minimum and maximum over the runs:
//   RATIO BM_Name cpu_ratio: median 1.02 min 0.98 max 1.10 (5 runs)
// Programs that compute a ratio across benchmarks print it with
// PrintRatioLine; SetRatioNote adds a note (the target) to a line. RatioMain stands in for BENCHMARK_MAIN and
// asks for at least five repetitions where a benchmark does not set its own.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace benchratio {

constexpr int kMinRuns = 5;

inline void PrintRatioLine(const std::string& name, std::vector<double> v, const char* note = nullptr) {
    if (v.empty()) {
        printf("RATIO %s: no runs\n", name.c_str());
        fflush(stdout);
        return;
    }
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    printf("RATIO %s: median %.3f min %.3f max %.3f (%zu runs)%s%s%s\n", name.c_str(), median, v.front(),
           v.back(), n, n < static_cast<size_t>(kMinRuns) ? " (fewer runs than wanted)" : "", note ? " " : "",
           note ? note : "");
    fflush(stdout);
}

// Notes printed at the end of a ratio line, by "BM_Name counter" (the
// target the figure is read against, for example).
inline std::map<std::string, std::string>& RatioNotes() {
    static std::map<std::string, std::string> notes;
    return notes;
}

// Sets the note of a ratio line; true, so that a program can set it when
// it starts: `const bool k = benchratio::SetRatioNote("BM_X cpu_ratio", "(target <= 1.5)");`
inline bool SetRatioNote(const std::string& key, const std::string& note) {
    RatioNotes()[key] = note;
    return true;
}

inline bool EndsWith(const std::string& s, const char* tail) {
    const size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Console output as usual, and the per-run ratio counters kept aside.
class CRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& r : reports) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            for (const auto& [name, counter] : r.counters)
                if (EndsWith(name, "ratio") || name.rfind("ratio", 0) == 0) {
                    const std::string key = r.run_name.function_name +
                                            (r.run_name.args.empty() ? "" : "/" + r.run_name.args) + " " +
                                            name;
                    if (!m_values.count(key)) m_order.push_back(key);
                    m_values[key].push_back(counter.value);
                }
        }
    }
    void PrintRatios() const {
        for (const std::string& key : m_order) {
            const auto note = RatioNotes().find(key);
            PrintRatioLine(key, m_values.at(key),
                           note != RatioNotes().end() ? note->second.c_str() : nullptr);
        }
    }

private:
    std::vector<std::string> m_order;
    std::map<std::string, std::vector<double>> m_values;
};

// BENCHMARK_MAIN with the ratio lines; |extra| (if set) runs after the
// benchmarks and prints the program's own lines.
template <class Extra>
int RatioMain(int argc, char** argv, Extra extra) {
    std::vector<char*> args(argv, argv + argc);
    bool hasReps = false;
    for (int i = 1; i < argc; ++i)
        if (strncmp(argv[i], "--benchmark_repetitions", 23) == 0) hasReps = true;
    static char reps[] = "--benchmark_repetitions=5";
    if (!hasReps) args.push_back(reps);
    int n = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.PrintRatios();
    extra();
    return 0;
}

inline int RatioMain(int argc, char** argv) {
    return RatioMain(argc, argv, [] {});
}

}  // namespace benchratio

#define BENCHMARK_RATIO_MAIN()                    \
    int main(int argc, char** argv) {             \
        return benchratio::RatioMain(argc, argv); \
    }
