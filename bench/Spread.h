#pragma once

// How a measurement spreads over the runs of a benchmark: its minimum, its median and its maximum.

#include <algorithm>
#include <vector>

struct Spread
{
    double min = 0;
    double median = 0;
    double max = 0;
};

// The median of an even count is the mean of the middle two. At least one value.
inline Spread spreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return {values.front(), n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2, values.back()};
}
