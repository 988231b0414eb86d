#pragma once
// The one way command handlers scan: the workspace as the command line names
// it, analysed, and the scan then left to the process's end rather than
// freed (see Io::keep_until_exit).

#include <type_traits>
#include <utility>

#include "analysis/error.h"
#include "analysis/scan.h"
#include "cli/context.h"

namespace quillbarrow::cli {

namespace detail {
template <typename T>
struct Analysed {
  using type = T;
};
template <typename T>
struct Analysed<::quillbarrow::analysis::AnalysisResult<T>> {
  using type = T;
};
}  // namespace detail

// `analyse(scan)` on the workspace scanned with the command line's language
// and ignore entries; the scan's or the analysis's error when either fails.
template <typename Analyse>
auto analyse_workspace(CommandContext& ctx, Analyse&& analyse)
    -> ::quillbarrow::analysis::AnalysisResult<
        typename detail::Analysed<std::invoke_result_t<Analyse&, const ::quillbarrow::analysis::ScanContext&>>::type> {
  ::quillbarrow::analysis::AnalysisResult<::quillbarrow::analysis::ScanContext> scanned =
      ::quillbarrow::analysis::scan::load_and_scan(ctx.resolved_path, ctx.language, ctx.ignore, ctx.io.keep_until_exit);
  if (!scanned) return scanned.take_error();
  auto report = analyse(std::as_const(*scanned));
  leave_to_exit(ctx.io, std::move(*scanned));
  return report;
}

}  // namespace quillbarrow::cli
