// Times the large JSON documents against the human report on a generated
// TypeScript monorepo of 8,000 files with 161 tangles
// (bench/synthetic_workspace.h): the cycle search, then each output form
// written the way its command writes it to standard output. Every run is a
// child process of its own, so the peak memory it reports is its own.
//
// Per form: the document's size; the median wall and processor time of the
// writing step and its throughput on one core; how far the writing step
// raised the resident memory above what the model and the circles already
// took; and the peak of the whole run (model, circles and writing).
//
// Usage: json_output_bench [repetitions] [output file]
//   The output file defaults to /dev/null, which leaves only the writer's
//   own cost; a file on disk adds the disk's.

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/synthetic_workspace.h"
#include "cli/fd_stream.h"
#include "cli/scan.h"
#include "cli/validation/circles.h"
#include "cli/validation/validate.h"
#include "core/validation/circles.h"
#include "core/validation/view.h"

namespace {

using namespace quillbarrow;
namespace circles = core::validation::circles;
using Clock = std::chrono::steady_clock;

// Counts what passes through on its way to `target`, in blocks as large as
// the program's own output buffer.
class CountingBuf final : public std::streambuf {
 public:
  explicit CountingBuf(std::streambuf& target) : target_(target) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }
  std::size_t count() const { return count_ + static_cast<std::size_t>(pptr() - pbase()); }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    if (size <= epptr() - pptr()) {
      std::memcpy(pptr(), data, static_cast<std::size_t>(size));
      pbump(static_cast<int>(size));
      return size;
    }
    if (!drain()) return 0;
    count_ += static_cast<std::size_t>(size);
    return target_.sputn(data, size);
  }
  int sync() override { return drain() && target_.pubsync() == 0 ? 0 : -1; }

 private:
  bool drain() {
    const std::streamsize pending = pptr() - pbase();
    count_ += static_cast<std::size_t>(pending);
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return target_.sputn(buffer_.data(), pending) == pending;
  }

  std::streambuf& target_;
  std::array<char, 65536> buffer_{};
  std::size_t count_ = 0;
};

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM").
double status_bytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::atof(line.c_str() + prefix.size()) * 1024.0;
  }
  return 0;
}

// Starts a new peak at the present resident size.
void reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

struct Run {
  double search_ms = 0;
  double search_growth = 0;  // bytes the search raised the peak by
  double write_ms = 0;
  double write_cpu_ms = 0;
  double write_growth = 0;  // bytes the writing step raised the peak by
  double whole_peak = 0;    // the run's peak, model and circles included
  double size = 0;
  std::size_t circles = 0;
  std::size_t loops = 0;
};

// The circles are the writing step's to use up, as a command's are.
using WriteStep = std::function<void(std::ostream&, circles::CircleValidationResult&)>;

// One run in a child process: the cycle search when the form needs it, then
// the writing step into `output`.
Run run_in_child(const core::Workspace& workspace, bool search, const WriteStep& write, const std::string& output) {
  int channel[2];
  if (::pipe(channel) != 0) std::abort();
  const pid_t child = ::fork();
  if (child < 0) std::abort();
  if (child == 0) {
    ::close(channel[0]);
    Run run;
    circles::CircleValidationResult found;
    if (search) {
      reset_peak();
      const double before = status_bytes("VmRSS");
      const Clock::time_point start = Clock::now();
      found = circles::find_circular_deps(workspace);
      run.search_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      run.search_growth = status_bytes("VmHWM") - before;
      run.circles = found.circles.size();
      for (const auto& circle : found.circles) run.loops += circle.cycles.size();
    }
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::abort();
    {
      cli::FdStreamBuf fd_buffer(fd, true);
      CountingBuf counting(fd_buffer);
      std::ostream out(&counting);
      reset_peak();
      const double before = status_bytes("VmRSS");
      const Clock::time_point start = Clock::now();
      const double cpu_start = bench::thread_cpu_ms();
      write(out, found);
      out.flush();
      run.write_cpu_ms = bench::thread_cpu_ms() - cpu_start;
      run.write_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      run.write_growth = status_bytes("VmHWM") - before;
      run.size = static_cast<double>(counting.count());
      if (!out) std::abort();
    }
    ::close(fd);
    run.whole_peak = status_bytes("VmHWM");
    if (::write(channel[1], &run, sizeof run) != static_cast<ssize_t>(sizeof run)) std::abort();
    ::_exit(0);
  }
  ::close(channel[1]);
  Run run;
  const ssize_t got = ::read(channel[0], &run, sizeof run);
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (got != static_cast<ssize_t>(sizeof run) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "a benchmark run failed\n");
    std::exit(1);
  }
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Form {
  const char* name;
  bool search;
  WriteStep write;
};

struct Summary {
  double search_ms = 0;
  double write_ms = 0;
  double whole_peak = 0;
  std::size_t circles = 0;
  std::size_t loops = 0;
};

Summary measure(const core::Workspace& workspace, const Form& form, int repetitions, const std::string& output) {
  std::vector<Run> runs;
  for (int i = 0; i < repetitions; ++i) runs.push_back(run_in_child(workspace, form.search, form.write, output));
  const Run& first = runs.front();
  auto med = [&](double Run::*field) {
    std::vector<double> values;
    for (const Run& run : runs) values.push_back(run.*field);
    return median(values);
  };
  const double mb = 1e6;
  const double write_ms = med(&Run::write_ms);
  const double cpu_ms = med(&Run::write_cpu_ms);
  fmt::print("{:<34} {:>9.2f} MB {:>9.1f} ms {:>9.1f} ms cpu {:>8.1f} MB/s {:>+9.1f} MB {:>8.1f} MB\n", form.name,
             first.size / mb, write_ms, cpu_ms, cpu_ms > 0 ? first.size / mb / (cpu_ms / 1e3) : 0.0,
             med(&Run::write_growth) / mb, med(&Run::whole_peak) / mb);
  return Summary{form.search ? med(&Run::search_ms) : 0.0, write_ms, med(&Run::whole_peak), first.circles,
                 first.loops};
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string output = argc > 2 ? argv[2] : "/dev/null";
  const bench::SyntheticWorkspace model = bench::make_typescript_monorepo();
  const core::Workspace& workspace = model.workspace;

  namespace cv = cli::validation;
  const std::vector<Form> forms = {
      {"check-circles --pretty", true,
       [](std::ostream& out, const auto& found) {
         cv::circles::print_circular_dependency_header(out, false);
         cv::circles::display_circular_dependency_result(out, false, found.circles, std::chrono::milliseconds(1234));
       }},
      {"check-circles (markdown)", true,
       [](std::ostream& out, const auto& found) {
         out << core::validation::view::render_circles_markdown(found);
       }},
      {"check-circles --format json", true,
       [](std::ostream& out, const auto& found) { cv::circles::print_circles_json(out, found.circles); }},
      {"validate --format json", true,
       [](std::ostream& out, auto& found) { cv::print_validation_json(out, {{}, std::move(found.circles)}); }},
      {"scan", false, [&](std::ostream& out, const auto&) { cli::scan::print_scan_json(out, workspace, false); }},
      {"scan --format json-pretty", false,
       [&](std::ostream& out, const auto&) { cli::scan::print_scan_json(out, workspace, true); }},
  };

  fmt::print("workspace: {} packages, {} files, {} references; output to {}\n", workspace.roots.size(), model.modules,
             model.references, output);
  fmt::print("medians of {} runs, each in a child process; MB/s over the writing step's processor time\n",
             repetitions);
  fmt::print("{:<34} {:>12} {:>12} {:>16} {:>13} {:>12} {:>11}\n", "form (writing step)", "size", "wall", "cpu",
             "throughput", "step peak", "run peak");
  std::vector<Summary> summaries;
  for (const Form& form : forms) summaries.push_back(measure(workspace, form, repetitions, output));
  const Summary& human = summaries[0];
  const Summary& json = summaries[2];
  fmt::print("cycle search: {:.1f} ms, {} circles, {} loops\n", human.search_ms, human.circles, human.loops);
  fmt::print("check-circles JSON / human report: search and writing {:.2f}x the time, run peak {:.2f}x\n",
             (json.search_ms + json.write_ms) / (human.search_ms + human.write_ms), json.whole_peak / human.whole_peak);
  return 0;
}
