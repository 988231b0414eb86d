#include "support/pool.h"

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_scheduler_observer.h>

#include "support/huge_pages.h"

namespace quillbarrow::support::pool {
namespace {

// Each worker's heap is advised the first time the worker joins the pool,
// before it takes a task.
class WorkerHeaps final : public tbb::task_scheduler_observer {
 public:
  WorkerHeaps() { observe(true); }
  ~WorkerHeaps() override { observe(false); }
  WorkerHeaps(const WorkerHeaps&) = delete;
  WorkerHeaps& operator=(const WorkerHeaps&) = delete;

  void on_scheduler_entry(bool worker) override {
    thread_local bool advised = false;
    if (!worker || advised) return;
    advised = true;
    huge_pages::advise_thread_heap();
  }
};

}  // namespace

struct Lifetime::Handle {
  tbb::task_scheduler_handle handle{tbb::attach{}};
  WorkerHeaps heaps;
};

Lifetime::Lifetime() {
  huge_pages::advise_main_heap();
  handle_ = std::make_unique<Handle>();
}

Lifetime::~Lifetime() {
  // Waits for the workers; when something still holds the scheduler (a
  // pool call running on another thread) it gives up rather than hang.
  tbb::finalize(handle_->handle, std::nothrow);
}

}  // namespace quillbarrow::support::pool
