// Parsing every urltestdata.json input with its base; "per_url" is the time
// for one URL. Bases are parsed once, outside the timed loop. Without the
// vectors there is nothing to measure: the program says so and fails.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/url.h"
#include "platform/url_pattern.h"

namespace {

using lumora::Url;

// One input to parse; base is empty when the record has none, and the input is then parsed on its
// own.
struct Case {
  std::string input;
  std::optional<Url> base;
};

// Reads the vectors on the first call and keeps them for the process. main makes that call, so no
// benchmark times the file. A file that cannot be opened gives an empty list.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = [] {
    std::vector<Case> out;
    std::ifstream in(LUMORA_WPT_DIR "/urltestdata.json");
    if (!in) return out;
    for (const auto& c : nlohmann::json::parse(in)) {
      // Entries that are not objects are remarks between the records.
      if (!c.is_object()) continue;
      Case k{c["input"].get<std::string>(), std::nullopt};
      if (c["base"].is_string()) {
        k.base = Url::parse(c["base"].get<std::string>());
        // Without a usable base there is nothing to resolve the input against.
        if (!k.base) continue;
      }
      out.push_back(std::move(k));
    }
    return out;
  }();
  return all;
}

void set_per_url(benchmark::State& state, size_t urls) {
  state.SetItemsProcessed(int64_t(state.iterations() * urls));
  // The rate is URLs times iterations over elapsed time, and kInvert turns it into time per URL:
  // 600 URLs in a 300 microsecond iteration give 0.5 microseconds.
  state.counters["per_url"] =
      benchmark::Counter(double(urls), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ParseUrlTestData(benchmark::State& state) {
  const auto& all = cases();
  for (auto _ : state)
    for (const Case& c : all) benchmark::DoNotOptimize(Url::parse(c.input, c.base ? &*c.base : nullptr));
  set_per_url(state, all.size());
}
BENCHMARK(BM_ParseUrlTestData);

// Inputs that fail to parse cost only their parse but still count in per_url.
void BM_ParseAndSerialiseUrlTestData(benchmark::State& state) {
  const auto& all = cases();
  for (auto _ : state)
    for (const Case& c : all)
      if (auto url = Url::parse(c.input, c.base ? &*c.base : nullptr)) benchmark::DoNotOptimize(url->href());
  set_per_url(state, all.size());
}
BENCHMARK(BM_ParseAndSerialiseUrlTestData);

// The access decision's pattern test on a typical page URL.
void BM_GrantPatternTest(benchmark::State& state) {
  // Compiled and parsed outside the loop, so only the match is timed.
  auto pattern = lumora::UrlPattern::compile("https://lumora.example/*");
  auto url = Url::parse("https://lumora.example/player/track/12345?from=search#lyrics");
  for (auto _ : state) benchmark::DoNotOptimize(pattern->test(*url));
}
BENCHMARK(BM_GrantPatternTest);

}  // namespace

int main(int argc, char** argv) {
  // Checked before the benchmarks run, since an empty list would time nothing.
  if (cases().empty()) {
    std::fprintf(stderr, "bench_url_parse: no URL vectors in %s/urltestdata.json (tools/import-wpt writes them)\n",
                 LUMORA_WPT_DIR);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
