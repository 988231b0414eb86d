#include "support/pool.h"

#include <oneapi/tbb/global_control.h>

namespace quillbarrow::support::pool {

struct Lifetime::Handle {
  tbb::task_scheduler_handle handle{tbb::attach{}};
};

Lifetime::Lifetime() : handle_(std::make_unique<Handle>()) {}

Lifetime::~Lifetime() {
  // Waits for the workers; when something still holds the scheduler (a
  // pool call running on another thread) it gives up rather than hang.
  tbb::finalize(handle_->handle, std::nothrow);
}

}  // namespace quillbarrow::support::pool
