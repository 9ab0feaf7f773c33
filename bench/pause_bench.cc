// SPDX-License-Identifier: MIT

// pause_bench: the time of the pauses of one entry, Pause(32000) and Pause(11000) around the
// generator run and Pause(8000) after the record, 51000 iterations in all. Multiplied by the
// number of entries, it is the pauses' share of a run.

#include <benchmark/benchmark.h>

#include "common/pause.h"

namespace keltra {
namespace {

void PausesOfOneEntry(benchmark::State& state) {
  for (auto _ : state) {
    Pause(32000);
    Pause(11000);
    Pause(8000);
  }
}
BENCHMARK(PausesOfOneEntry);

}  // namespace
}  // namespace keltra

BENCHMARK_MAIN();
