// The core's cost on the simulated platform: one play tick, a whole won game, and loading the
// score record's file, whatever its size.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "app/Startup.h"
#include "board/Form1.h"
#include "board/Texts.h"
#include "forms/Application.h"
#include "platform/linux/RegistryFile.h"
#include "platform/sim/SimBackend.h"

// Every allocation in the process is counted, so a benchmark can report allocations per
// iteration.
namespace {
std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> allocated_bytes{0};
}  // namespace
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  allocated_bytes.fetch_add(size, std::memory_order_relaxed);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

using platform::sim::ExpectedBox;
using platform::sim::SimBackend;
namespace text = board::text;
namespace mb = platform::mb;

// The board in play on a 1920 x 1080 screen; each iteration is one 50 ms tick.
void BM_PlayTick(benchmark::State& state) {
  SimBackend sim;
  sim.screen_width = 1920;
  sim.screen_height = 1080;
  sim.ExpectBox({text::kContentWarning, text::kWarningCaption, mb::kIconExclamation});
  sim.ExpectBox({text::kSplitDone, text::kGameCaption, mb::kOk});
  board::InitializeModule();
  forms::TApplication application(sim);
  application.CreateForm(board::Form1);
  board::Form1->Show();
  sim.RunUntil(450);
  sim.logging = false;
  std::uint64_t now = sim.Now();
  sim.RunUntil(now += 50 * 100);  // warm up
  const auto before = allocations.load();
  const auto moves_before = sim.bounds_sent;
  for (auto _ : state) sim.RunUntil(now += 50);
  state.counters["allocations_per_tick"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
  // Four desktops in play: at most one move each, however many of their sides the tick set
  // (the jumping one waits some ticks between jumps).
  state.counters["moves_per_tick"] =
      benchmark::Counter(static_cast<double>(sim.bounds_sent - moves_before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PlayTick);

// A whole game from start-up to the saved record: intro, split, twelve hits, ending, closing.
void BM_WholeWonGame(benchmark::State& state) {
  for (auto _ : state) {
    SimBackend sim;
    sim.logging = false;
    sim.screen_width = 1920;
    sim.screen_height = 1080;
    sim.ExpectBox({text::kContentWarning, text::kWarningCaption, mb::kIconExclamation});
    sim.ExpectBox({text::kSplitDone, text::kGameCaption, mb::kOk});
    std::uint64_t time = 600;
    for (int desktop = 0; desktop < 4; ++desktop) {
      for (int hit = 0; hit < 3; ++hit) {
        sim.ExpectBox({text::kHitAnswers[desktop][hit], text::kGameCaption, mb::kIconInformation});
        const std::string label = "Label" + std::to_string(desktop + 1);
        sim.At(time += 100, [&sim, label] { sim.Press(label); });
      }
    }
    sim.ExpectBox({text::kEndingWarning, text::kEndingWarningCaption, mb::kIconHand});
    sim.ExpectBox({"1 勝 0 敗です", text::kGameCaption, mb::kOk});
    app::RunProgram(sim);
    if (sim.PendingExpectedBoxes() != 0) state.SkipWithError("the game did not run to its end");
  }
}
BENCHMARK(BM_WholeWonGame)->Unit(benchmark::kMicrosecond);

// A score record file in a folder of its own for the length of one benchmark.
class RecordFile {
 public:
  RecordFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vortrane-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
  }
  ~RecordFile() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::filesystem::path File() const { return folder_ / "Vortrane.reg"; }

 private:
  std::filesystem::path folder_;
};

// Opens the record and reads a count from it, as set-up does; reports the bytes allocated.
void LoadRecord(benchmark::State& state, const std::filesystem::path& file) {
  platform::RegistryFile store(file);
  const auto bytes_before = allocated_bytes.load();
  for (auto _ : state) {
    auto key = store.OpenKey(platform::reg::kHkeyCurrentUser, platform::kRecordKeyPath, false);
    if (!key) state.SkipWithError("the record did not open");
    benchmark::DoNotOptimize(key->Read("Kachi"));
  }
  state.counters["allocated_bytes_per_load"] = benchmark::Counter(
      static_cast<double>(allocated_bytes.load() - bytes_before), benchmark::Counter::kAvgIterations);
}

// A record of as many distinct values as the argument: time per line stays the same.
void BM_RecordLoad(benchmark::State& state) {
  RecordFile record;
  std::string text =
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_CURRENT_USER\\Software\\Telquarin\\QX-Nembrolix\\Vortrane]\n";
  for (std::int64_t line = 0; line < state.range(0); ++line) {
    text += "\"v" + std::to_string(100000 + line) + "\"=dword:0000002a\n";
  }
  std::ofstream(record.File(), std::ios::binary) << text;
  LoadRecord(state, record.File());
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_RecordLoad)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

// The largest record still read: 1 MiB of blank lines.
void BM_RecordLoadBlankLines(benchmark::State& state) {
  RecordFile record;
  std::ofstream(record.File(), std::ios::binary) << std::string(platform::kMaxRecordBytes, '\n');
  LoadRecord(state, record.File());
}
BENCHMARK(BM_RecordLoadBlankLines)->Unit(benchmark::kMillisecond);

// A record of 100 MB is not read: it is damaged as it stands.
void BM_RecordLoadTooLarge(benchmark::State& state) {
  RecordFile record;
  std::ofstream(record.File(), std::ios::binary) << "Windows Registry Editor Version 5.00\n";
  std::filesystem::resize_file(record.File(), 100u << 20);
  LoadRecord(state, record.File());
}
BENCHMARK(BM_RecordLoadTooLarge)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
