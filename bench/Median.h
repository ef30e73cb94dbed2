#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

// The median of the repetitions' times, the figure every summary sets side by side.
inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Prints the table as usual and keeps each benchmark's time for the ratios, by function and
// argument ("roundBuffer/500"; the full name also carries repetitions and time options). With
// repetitions the median, reported after the single runs, is the one kept.
class MedianRecorder : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median")
                continue;
            const std::string& args = r.run_name.args;
            times[args.empty() ? r.run_name.function_name : r.run_name.function_name + "/" + args] =
                r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};
