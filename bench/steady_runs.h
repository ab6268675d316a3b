// Default run settings for the benchmarks whose ratios ./run bench gathers. The machine may be
// shared, and one run of each case after the other lets a burst of outside load fall on one
// side of a comparison; so unless the command line says otherwise, every case runs five times,
// the runs of all cases interleaved at random, and only the aggregates are reported (the
// ratios use the medians).
#pragma once

#include <string_view>
#include <vector>

inline std::vector<char*> WithSteadyRuns(int argc, char** argv) {
    static char repetitions[] = "--benchmark_repetitions=5";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    std::vector<char*> args(argv, argv + argc);
    bool given = false;
    for (int i = 1; i < argc; ++i)
        given = given || std::string_view(argv[i]).starts_with("--benchmark_repetitions");
    if (!given) args.insert(args.begin() + 1, {repetitions, interleaving, aggregates});
    args.push_back(nullptr);
    return args;
}
