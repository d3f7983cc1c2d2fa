// The cost of the parabola fit's fault checks: QuadraticFit on 10^6 points against the same
// extended-precision sums without any fault check, and against a plain double loop. Prints the
// time per point of each and, at the end, the fit's ratio to the unchecked loop.
// Usage: fit_bench [Google Benchmark options], e.g. --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "profile/QuadraticFit.h"

namespace {

using Extended = long double;

struct Points {
  std::vector<double> X, Y;
};

// Noisy samples of a parabola over [-50, 50): the sums stay far from any fault.
const Points& TestPoints(std::size_t n) {
  static std::map<std::size_t, Points> made;
  Points& p = made[n];
  if (p.X.size() != n) {
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    p.X.resize(n);
    p.Y.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double x = -50.0 + 100.0 * static_cast<double>(i) / static_cast<double>(n);
      p.X[i] = x;
      p.Y[i] = 2.0 + 3.0 * x + 0.5 * x * x + noise(random);
    }
  }
  return p;
}

void SetPerPoint(benchmark::State& state, std::size_t n) {
  state.counters["per_point"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

void Fit(benchmark::State& state) {
  const Points& p = TestPoints(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    double a0, a1, a2;
    rp::QuadraticFit(p.X, p.Y, a0, a1, a2);
    benchmark::DoNotOptimize(a0);
    benchmark::DoNotOptimize(a1);
    benchmark::DoNotOptimize(a2);
  }
  SetPerPoint(state, p.X.size());
}

// The fit's sums as it forms them, in extended precision and rounded to double at every
// store, with no fault check at all: the floor that the checked fit is measured against. The
// process's control word already selects 64-bit precision on Linux.
void UncheckedExtendedLoop(benchmark::State& state) {
  const Points& p = TestPoints(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    double sy = 0.0, sxy = 0.0, sx2y = 0.0, sx = 0.0, sx2 = 0.0, sx3 = 0.0, sx4 = 0.0;
    for (std::size_t i = 0; i < p.X.size(); ++i) {
      const Extended x = p.X[i], y = p.Y[i];
      sy = static_cast<double>(sy + y);
      sxy = static_cast<double>(y * x + sxy);
      sx2y = static_cast<double>(y * x * x + sx2y);
      sx = static_cast<double>(sx + x);
      sx2 = static_cast<double>(x * x + sx2);
      sx3 = static_cast<double>(x * x * x + sx3);
      sx4 = static_cast<double>(x * x * x * x + sx4);
    }
    const double sums[] = {sy, sxy, sx2y, sx, sx2, sx3, sx4};
    benchmark::DoNotOptimize(sums);
  }
  SetPerPoint(state, p.X.size());
}

// The same sums in double arithmetic (SSE on x86-64), for scale.
void PlainDoubleLoop(benchmark::State& state) {
  const Points& p = TestPoints(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    double sy = 0.0, sxy = 0.0, sx2y = 0.0, sx = 0.0, sx2 = 0.0, sx3 = 0.0, sx4 = 0.0;
    for (std::size_t i = 0; i < p.X.size(); ++i) {
      const double x = p.X[i], y = p.Y[i];
      sy = sy + y;
      sxy = y * x + sxy;
      sx2y = y * x * x + sx2y;
      sx = sx + x;
      sx2 = x * x + sx2;
      sx3 = x * x * x + sx3;
      sx4 = x * x * x * x + sx4;
    }
    const double sums[] = {sy, sxy, sx2y, sx, sx2, sx3, sx4};
    benchmark::DoNotOptimize(sums);
  }
  SetPerPoint(state, p.X.size());
}

// The console report, remembering each benchmark's CPU time (the median of repetitions when
// there are several) for the ratios printed at the end. CPU time rather than wall time: on a
// machine shared with other work, the wall time also counts the time spent waiting for a core.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Iteration || median) {
        std::string family = run.run_name.function_name;
        if (median || !medians_.count(family)) times_[family] = run.GetAdjustedCPUTime();
        if (median) medians_[family] = true;
      }
    }
  }

  void PrintRatio(const std::string& name, const std::string& base) const {
    const auto a = times_.find(name), b = times_.find(base);
    if (a == times_.end() || b == times_.end() || b->second <= 0) return;
    std::printf("%s / %s (CPU time): %.2f\n", name.c_str(), base.c_str(), a->second / b->second);
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, bool> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  constexpr int kPoints = 1000000;
  benchmark::RegisterBenchmark("fit/QuadraticFit", Fit)
      ->Arg(kPoints)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("fit/unchecked_extended_loop", UncheckedExtendedLoop)
      ->Arg(kPoints)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("fit/plain_double_loop", PlainDoubleLoop)
      ->Arg(kPoints)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::fflush(stdout);
  reporter.PrintRatio("fit/QuadraticFit", "fit/unchecked_extended_loop");
  reporter.PrintRatio("fit/QuadraticFit", "fit/plain_double_loop");
  reporter.PrintRatio("fit/unchecked_extended_loop", "fit/plain_double_loop");
  benchmark::Shutdown();
  return 0;
}
