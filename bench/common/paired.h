// This machine's speed drifts over seconds, so a benchmark compares a piece
// of work with its reference in pairs: one right after the other, many
// times. The median of the pairs' ratios is what the two cost relative to
// each other under the same conditions.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The medians of the two pieces' times (in milliseconds) and of their ratio
// first / second.
struct PairedFigures {
  double first = 0, second = 0, ratio = 0;
};

// Runs first() then second() `pairs` times, each returning its own time in
// milliseconds (so that each may leave out its set-up).
template <class First, class Second>
PairedFigures PairedTimes(int pairs, First&& first, Second&& second) {
  std::vector<double> a, b, r;
  for (int i = 0; i < pairs; ++i) {
    a.push_back(first());
    b.push_back(second());
    r.push_back(b.back() > 0 ? a.back() / b.back() : 0);
  }
  return {Median(a), Median(b), Median(r)};
}

// The milliseconds that work() takes.
template <class Work>
double TimeMs(Work&& work) {
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Runs first() then second() `pairs` times and times each.
template <class First, class Second>
PairedFigures Paired(int pairs, First&& first, Second&& second) {
  return PairedTimes(
      pairs, [&] { return TimeMs(first); }, [&] { return TimeMs(second); });
}

}  // namespace bench
