/*
 * Turns timed calls into latency samples, summarises them, and prints result rows for the bench
 * table. Measure fills one Samples, and MeasureAlternating appends one such batch per path and
 * round, so percentiles are taken over the samples of all rounds together. The Format functions
 * produce the texts that callers place in a Row, and the two "not measured" printers go through
 * PrintRow, which fixes the column order.
 */
#include "Stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace qvbench {

void Samples::Append(const Samples& other) {
    values_.insert(values_.end(), other.values_.begin(), other.values_.end());
}

// Interpolates linearly between the two nearest ranks. For samples 10, 20, 30, 40 and pct 50 the
// rank is 1.5, so the result is halfway between 20 and 30, or 25. pct must lie within 0 to 100,
// because the rank indexes the sorted values directly.
double Samples::Percentile(double pct) const {
    if (values_.empty()) {
        throw std::runtime_error("no samples were taken");
    }
    // Sorting a copy keeps the samples in the order they were taken; each call pays for the sort
    // again.
    std::vector<double> sorted = values_;
    std::sort(sorted.begin(), sorted.end());
    const double rank = pct / 100.0 * static_cast<double>(sorted.size() - 1);
    const auto low = static_cast<size_t>(std::floor(rank));
    const auto high = static_cast<size_t>(std::ceil(rank));
    const double weight = rank - static_cast<double>(low);
    return sorted[low] * (1.0 - weight) + sorted[high] * weight;
}

double MicrosSince(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::micro>(elapsed).count();
}

Samples Measure(int count, int warmup, const std::function<void()>& once) {
    for (int i = 0; i < warmup; ++i) {
        once();
    }
    Samples samples;
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        once();
        samples.Add(MicrosSince(start));
    }
    return samples;
}

Pair MeasureAlternating(int rounds, int perRound, const std::function<void()>& ours,
                        const std::function<void()>& floor) {
    // A tenth of the round, but at least one call: 200 gives 20, and 5 gives 1 where the division
    // alone gives 0. The warm-up is repeated in every round for each path.
    const int warmup = std::max(1, perRound / 10);
    Pair pair;
    for (int round = 0; round < rounds; ++round) {
        pair.floor.Append(Measure(perRound, warmup, floor));
        pair.ours.Append(Measure(perRound, warmup, ours));
    }
    return pair;
}

Triple MeasureAlternating(int rounds, int perRound, const std::function<void()>& ours,
                          const std::function<void()>& floor,
                          const std::function<void()>& secondFloor) {
    const int warmup = std::max(1, perRound / 10);
    Triple triple;
    for (int round = 0; round < rounds; ++round) {
        triple.floor.Append(Measure(perRound, warmup, floor));
        triple.secondFloor.Append(Measure(perRound, warmup, secondFloor));
        triple.ours.Append(Measure(perRound, warmup, ours));
    }
    return triple;
}

void PrintRow(const Row& row) {
    std::printf("@row\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", row.id.c_str(), row.what.c_str(),
                row.ours.c_str(), row.floor.c_str(), row.ratio.c_str(), row.goal.c_str(),
                row.met.c_str());
    // Flushing per row gets it out at once even when stdout is a pipe, which is otherwise buffered
    // in blocks.
    std::fflush(stdout);
}

void PrintNotMeasured(const std::string& id, const std::string& what, const std::string& goal,
                      const std::string& why) {
    PrintRow({id, what, "not measured: " + why, "—", "—", goal, "—"});
}

void PrintFloorOnly(const std::string& id, const std::string& what, const std::string& floor,
                    const std::string& goal, const std::string& why) {
    PrintRow({id, what, "not measured: " + why, floor, "—", goal, "—"});
}

std::string FormatMillis(double micros) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f ms", micros / 1000.0);
    return text;
}

std::string FormatRatio(double ratio) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f×", ratio);
    return text;
}

std::string FormatRate(double perSecond) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f req/s", perSecond);
    return text;
}

std::string YesNo(bool met) {
    return met ? "yes" : "no";
}

} // namespace qvbench
