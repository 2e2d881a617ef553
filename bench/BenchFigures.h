#pragma once

// What the benchmarks share: a logger that drops every line, and one way of printing a
// set of timings.
#include "core/Logger.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace vantry::bench {

class NullLogger final : public Logger {
public:
    void log(std::string) override {}
};

// Median and 90th percentile of timings in milliseconds.
inline void printMillisecondFigures(const char* what, std::vector<double> values) {
    if (values.empty()) {
        std::printf("%-34s no figures\n", what);
        return;
    }
    std::sort(values.begin(), values.end());
    std::printf("%-34s median %8.2f ms   p90 %8.2f ms   (n=%zu)\n", what, values[values.size() / 2],
                values[values.size() * 9 / 10], values.size());
}

} // namespace vantry::bench
