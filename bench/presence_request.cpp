// One presence request, from enqueue to the worker being done with it,
// against the fake client on a real socket. The worker reports each
// finished request; the next one is enqueued only after that.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "../tests/unit/fake_discord.h"
#include "presence/presence.h"

namespace {

class Done {
 public:
  void add() {
    {
      std::lock_guard lock(mutex_);
      ++count_;
    }
    changed_.notify_all();
  }
  void wait_for(size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return count_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t count_ = 0;
};

void BM_PresenceRequest(benchmark::State& state) {
  fake::TempDir dir;
  fake::Server server(dir.path());
  auto queue = std::make_shared<lumora::RequestQueue>();
  auto presence = std::make_shared<lumora::Presence>(queue);
  Done done;
  lumora::WorkerOptions o;
  o.client_id = "1234567890123456789";
  o.service_origin = "http://127.0.0.1:47801";
  std::string base = dir.path();
  o.socket_base = [base] { return base; };
  o.rate_limit.count = 0;  // the path alone, not Discord's limit
  o.observe = [&](lumora::WorkerEvent e) {
    if (e == lumora::WorkerEvent::Sent || e == lumora::WorkerEvent::SendFailed) done.add();
  };
  auto worker = std::async(std::launch::async, [queue, o] { lumora::run_presence_worker(queue, o); });
  lumora::Playing track{"Canção", "Banda", std::nullopt, 200, 30, true};
  size_t n = 0;
  presence->enqueue(lumora::PresenceRequest::show(track));  // connects
  done.wait_for(++n);
  for (auto _ : state) {
    presence->enqueue(lumora::PresenceRequest::show(track));
    done.wait_for(++n);
  }
  presence.reset();
  worker.wait();
}
BENCHMARK(BM_PresenceRequest)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
