// Times the cycle stage of check-circles, everything the command does after
// the scan (the cycle search, the markdown report and the JSON document),
// against the scan it follows, and counts the most heap the stage holds at
// once beside the scanned model (in a run of its own). The stage should grow
// with the workspace as the scan does: its time and its peak at most about
// 4x per 4x files.
//
// Without directories the workspaces are the generated Python monorepos of
// bench/python_workspace.h with 8, 32 and 128 packages (about 2,000, 8,000
// and 32,000 files), and the growth per 4x files is printed. With
// directories, each is scanned as `quillbarrow -p DIR` scans it. With
// --keep DIR the generated workspaces are written below DIR (py8, py32,
// py128) and left there, to time the program itself on them. With --once
// each directory is scanned once and the stage run once on one thread, for
// an instruction count of the stage alone: valgrind --tool=callgrind
// --instr-atstart=no --toggle-collect='*run_stage*' cycle_stage_bench 1
// --once DIR (the scan then runs without instrumentation).
//
// Usage: cycle_stage_bench [repetitions] [--keep DIR | --once DIR ... | directory ...]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <new>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>
#include <oneapi/tbb/global_control.h>
#include <unistd.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include "analysis/scan.h"
#include "bench/python_workspace.h"
#include "bench/scan_bench.h"
#include "cli/validation/circles.h"
#include "core/validation/circles.h"
#include "core/validation/view.h"

// The heap the stage holds: while `g_counting` is set, operator new adds
// each block's size to the live bytes and raises the peak, and operator
// delete takes it off again for the blocks counted so. Every block carries
// a header saying whether it was counted, so blocks made before counting
// began leave the figures alone; with counting off (as in the timed runs)
// nothing is shared between threads.
namespace {
std::atomic<bool> g_counting{false};
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

struct Header {
  std::size_t size;
  std::uint32_t offset;  // from the start of the block made by malloc
  std::uint32_t counted;
};
static_assert(sizeof(Header) == 16);

void* allocate(std::size_t n, std::size_t alignment, bool throws) {
  const std::size_t offset = std::max<std::size_t>(sizeof(Header), alignment);
  void* raw = alignment <= alignof(std::max_align_t)
                  ? std::malloc(n + offset)
                  : std::aligned_alloc(alignment, (n + offset + alignment - 1) / alignment * alignment);
  if (raw == nullptr) {
    if (throws) throw std::bad_alloc();
    return nullptr;
  }
  char* p = static_cast<char*>(raw) + offset;
  const bool counting = g_counting.load(std::memory_order_relaxed);
  new (p - sizeof(Header)) Header{n, static_cast<std::uint32_t>(offset), counting};
  if (counting) {
    const std::int64_t now = g_live.fetch_add(static_cast<std::int64_t>(n)) + static_cast<std::int64_t>(n);
    std::int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
  }
  return p;
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  const Header* header = reinterpret_cast<const Header*>(static_cast<char*>(p) - sizeof(Header));
  if (header->counted) g_live.fetch_sub(static_cast<std::int64_t>(header->size));
  std::free(static_cast<char*>(p) - header->offset);
}

// Counts the heap from construction on; peak() is the most held at once.
class HeapCount {
 public:
  HeapCount() {
    g_live.store(0);
    g_peak.store(0);
    g_counting.store(true);
  }
  ~HeapCount() { g_counting.store(false); }
  double peak_mb() const { return static_cast<double>(g_peak.load()) / 1e6; }
};
}  // namespace

void* operator new(std::size_t n) { return allocate(n, 0, true); }
void* operator new[](std::size_t n) { return allocate(n, 0, true); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a), true); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a), true); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0, false); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0, false); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace {

namespace stdfs = std::filesystem;
using namespace quillbarrow;
using Clock = std::chrono::steady_clock;

// Counts what is written and keeps none of it, as a pipe to a reader would.
class CountingBuf : public std::streambuf {
 public:
  std::size_t count() const { return count_; }

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) ++count_;
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    count_ += static_cast<std::size_t>(n);
    return n;
  }

 private:
  std::size_t count_ = 0;
};

struct Row {
  std::string label;
  std::size_t files = 0;
  double scan_ms = 0;
  double stage_ms = 0;
  double best_stage_ms = 0;  // the fastest run, the one the machine's other load disturbed least
  double stage_cpu_ms = 0;
  double search_ms = 0;    // of the stage: the cycle search
  double markdown_ms = 0;  // the markdown report; the rest is the JSON document
  double ratio = 0;  // median of the runs' stage / scan
  double peak_mb = 0;
  std::size_t circles = 0;
  std::size_t bytes = 0;
};

struct Stage {
  double search_ms = 0;
  double markdown_ms = 0;
  std::size_t circles = 0;
  std::size_t bytes = 0;  // of both documents
};

// As check_circles_scanned and the JSON form of check-circles, each step
// timed. Not inlined, so that an instruction count can be taken of it
// alone (see --once below).
[[gnu::noinline]] Stage run_stage(const core::Workspace& workspace) {
  Stage stage;
  const Clock::time_point start = Clock::now();
  namespace circles = core::validation::circles;
  const circles::CircleValidationResult found = circles::find_circular_deps(workspace);
  const Clock::time_point searched = Clock::now();
  stage.search_ms = std::chrono::duration<double, std::milli>(searched - start).count();
  const std::string markdown = core::validation::view::render_circles_markdown(found);
  stage.markdown_ms = std::chrono::duration<double, std::milli>(Clock::now() - searched).count();
  CountingBuf sink;
  std::ostream out(&sink);
  cli::validation::circles::print_circles_json(out, found.circles);
  out.flush();
  stage.circles = found.circles.size();
  stage.bytes = sink.count() + markdown.size();
  return stage;
}

double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

Row measure(const std::string& label, const stdfs::path& root, int repetitions) {
  Row row;
  row.label = label;
  std::vector<double> scans;
  std::vector<double> stages;
  std::vector<double> searches;
  std::vector<double> markdowns;
  std::vector<double> cpus;
  std::vector<double> ratios;
  for (int i = 0; i <= repetitions; ++i) {
    const Clock::time_point scan_start = Clock::now();
    analysis::AnalysisResult<analysis::ScanContext> scanned = analysis::scan::load_and_scan(root, {}, {});
    const double scan_ms = std::chrono::duration<double, std::milli>(Clock::now() - scan_start).count();
    if (!scanned) {
      fmt::print(stderr, "scan of {} failed: {}\n", root.string(), scanned.error().display());
      std::exit(1);
    }
    if (i == 0) {
      // The first run warms the caches and is not timed: it counts the
      // heap, on one thread so that no two packages' work overlap by chance.
      tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
      Stage stage;
      {
        const HeapCount heap;
        stage = run_stage(scanned->workspace);
        row.peak_mb = heap.peak_mb();
      }
      row.files = 0;
      for (const core::BuildingBlock* package : scanned->workspace.packages()) {
        row.files += bench::count_kind(*package, core::BuildingBlockKind::Module) +
                     bench::count_kind(*package, core::BuildingBlockKind::File);
      }
      row.circles = stage.circles;
      row.bytes = stage.bytes;
      continue;
    }
    const double cpu_start = bench::cpu_seconds();
    const Clock::time_point stage_start = Clock::now();
    const Stage stage = run_stage(scanned->workspace);
    const double stage_ms = std::chrono::duration<double, std::milli>(Clock::now() - stage_start).count();
    const double stage_cpu_ms = (bench::cpu_seconds() - cpu_start) * 1e3;
    scans.push_back(scan_ms);
    stages.push_back(stage_ms);
    searches.push_back(stage.search_ms);
    markdowns.push_back(stage.markdown_ms);
    cpus.push_back(stage_cpu_ms);
    ratios.push_back(stage_ms / scan_ms);
  }
  row.scan_ms = median(scans);
  row.stage_ms = median(stages);
  row.best_stage_ms = *std::min_element(stages.begin(), stages.end());
  row.search_ms = median(searches);
  row.markdown_ms = median(markdowns);
  row.stage_cpu_ms = median(cpus);
  row.ratio = median(ratios);
  return row;
}

void print_row(const Row& row) {
  fmt::print("{:<24} {:>7} {:>9.1f} {:>9.1f} {:>9.1f} {:>9.1f} {:>9.1f} {:>11.3f} {:>10.2f} {:>7} {:>10}\n", row.label,
             row.files, row.scan_ms, row.stage_ms, row.stage_cpu_ms, row.search_ms, row.markdown_ms, row.ratio,
             row.peak_mb, row.circles, row.bytes);
}

void print_heading(int repetitions) {
  fmt::print("medians of {} runs; stage: check-circles after the scan (search, markdown, JSON); peak: the most heap "
             "the stage held at once, on one thread\n",
             repetitions);
  fmt::print("{:<24} {:>7} {:>9} {:>9} {:>9} {:>9} {:>9} {:>11} {:>10} {:>7} {:>10}\n", "workspace", "files",
             "scan ms", "stage ms", "stage cpu", "search", "markdown", "stage/scan", "peak MB", "circles",
             "out bytes");
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  print_heading(repetitions);
  const bool keep = argc > 3 && std::string_view(argv[2]) == "--keep";
  if (argc > 3 && std::string_view(argv[2]) == "--once") {
    for (int i = 3; i < argc; ++i) {
      analysis::AnalysisResult<analysis::ScanContext> scanned = analysis::scan::load_and_scan(argv[i], {}, {});
      if (!scanned) return 1;
      tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
      const double start = thread_cpu_ms();
      const HeapCount heap;
      CALLGRIND_START_INSTRUMENTATION;
      const Stage stage = run_stage(scanned->workspace);
      CALLGRIND_STOP_INSTRUMENTATION;
      fmt::print("{}: {} circles, {} bytes, {:.1f} ms cpu, peak {:.2f} MB\n", argv[i], stage.circles, stage.bytes,
                 thread_cpu_ms() - start, heap.peak_mb());
    }
    return 0;
  }
  if (argc > 2 && !keep) {
    for (int i = 2; i < argc; ++i) print_row(measure(argv[i], argv[i], repetitions));
    return 0;
  }
  const stdfs::path base =
      keep ? stdfs::path(argv[3]) : stdfs::temp_directory_path() / fmt::format("qb-cycle-stage-{}", ::getpid());
  std::vector<Row> rows;
  for (const int packages : {8, 32, 128}) {
    const stdfs::path root = base / fmt::format("py{}", packages);
    stdfs::remove_all(root);
    std::vector<stdfs::path> files;
    bench::python_workspace::generate(root, packages, files);
    rows.push_back(measure(fmt::format("python, {} packages", packages), root, repetitions));
    print_row(rows.back());
    if (!keep) stdfs::remove_all(root);
  }
  if (!keep) stdfs::remove_all(base);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    fmt::print(
        "growth {} -> {} files ({:.2f}x): scan {:.2f}x, stage {:.2f}x (fastest runs {:.2f}x), stage cpu {:.2f}x, "
        "peak {:.2f}x\n",
        rows[i - 1].files, rows[i].files, static_cast<double>(rows[i].files) / static_cast<double>(rows[i - 1].files),
        rows[i].scan_ms / rows[i - 1].scan_ms, rows[i].stage_ms / rows[i - 1].stage_ms,
        rows[i].best_stage_ms / rows[i - 1].best_stage_ms, rows[i].stage_cpu_ms / rows[i - 1].stage_cpu_ms,
        rows[i].peak_mb / rows[i - 1].peak_mb);
  }
  return 0;
}
