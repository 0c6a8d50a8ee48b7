// brenhavel-space-savings-bench: collapsing the candidates of a large
// deletion before its credit: 100,000 paths in folders of 100, a tenth of
// them inside another candidate. The load of the machine is printed first.
//
//   brenhavel-space-savings-bench [benchmark options]

#include "session/space_savings.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace bh;

std::vector<TSpaceSavingsCandidate> MakeCandidates(int64_t count) {
    std::vector<TSpaceSavingsCandidate> candidates;
    candidates.reserve(count);
    for (int64_t i = 0; i < count; ++i) {
        const std::string folder = "/home/anna/.cache/app" + std::to_string(i / 100);
        // Every tenth candidate lies inside the folder of the one before it.
        if (i % 10 == 9)
            candidates.push_back({candidates.back().Path + "/nested/file.bin", 4096});
        else
            candidates.push_back({folder + "/entry" + std::to_string(i), 8192});
    }
    return candidates;
}

void BM_CollapseSpaceSavingsCandidates(benchmark::State& state) {
    const std::vector<TSpaceSavingsCandidate> candidates = MakeCandidates(state.range(0));
    size_t kept = 0;
    for (auto _ : state) {
        kept = CollapseSpaceSavingsCandidates(candidates).size();
        benchmark::DoNotOptimize(kept);
    }
    state.counters["kept"] = static_cast<double>(kept);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CollapseSpaceSavingsCandidates)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

} // namespace

int main(int argc, char** argv) {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load: %.2f %.2f %.2f (shared machine)\n", load[0], load[1], load[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
