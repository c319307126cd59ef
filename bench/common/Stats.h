#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace qvbench {

// Latency samples of one measured path, in microseconds.
class Samples {
public:
    void Add(double micros) { values_.push_back(micros); }
    void Append(const Samples& other);
    size_t Count() const { return values_.size(); }
    double Median() const { return Percentile(50.0); }
    double Percentile(double pct) const;

private:
    std::vector<double> values_;
};

double MicrosSince(std::chrono::steady_clock::time_point start);

// Times `once` `count` times after `warmup` untimed calls.
Samples Measure(int count, int warmup, const std::function<void()>& once);

// Ours and the floor are measured in alternating rounds, so that a drift of the machine (another
// job, a frequency change) lands on both and not on whichever happened to run second.
struct Pair {
    Samples ours;
    Samples floor;
};
Pair MeasureAlternating(int rounds, int perRound, const std::function<void()>& ours,
                        const std::function<void()>& floor);

// The same with a second floor in the same rounds, for a path measured against two floors.
struct Triple {
    Samples ours;
    Samples floor;
    Samples secondFloor;
};
Triple MeasureAlternating(int rounds, int perRound, const std::function<void()>& ours,
                          const std::function<void()>& floor,
                          const std::function<void()>& secondFloor);

// One line of the table that scripts/bench.sh prints. `ours` and `floor` are already formatted
// figures with their unit; `ratio` is ours over floor.
struct Row {
    std::string id;
    std::string what;
    std::string ours;
    std::string floor;
    std::string ratio;
    std::string goal;
    std::string met;
};
void PrintRow(const Row& row);
void PrintNotMeasured(const std::string& id, const std::string& what, const std::string& goal,
                      const std::string& why);
// A row whose "ours" could not be measured but whose floor was: the floor stays visible.
void PrintFloorOnly(const std::string& id, const std::string& what, const std::string& floor,
                    const std::string& goal, const std::string& why);

std::string FormatMillis(double micros);
std::string FormatRatio(double ratio);
std::string FormatRate(double perSecond);
std::string YesNo(bool met);

} // namespace qvbench
