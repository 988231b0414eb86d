#pragma once
// How the Rust scanner reads a crate's file layout: where its sources are,
// which files count, how a file path becomes a module name or module path,
// how lines are counted, which modules a file declares and where a declared
// module's file lies. Pure functions of their arguments and the file system;
// none logs, and all may run on any thread at once.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/line_count.h"
#include "scanner/rust/source_reading.h"
#include "support/tree_listing.h"

namespace quillbarrow::scanner::rust::module_scanner {

// The crate's source directory: its directory named exactly "src", else the
// first directory in byte order whose name contains "src" (gensrc, src-old);
// none when there is neither. Links are not directories here.
std::optional<std::filesystem::path> find_source_directory(const std::filesystem::path& crate_directory,
                                                           const support::TreeListing& listing = *support::TreeListing::none());

// Whether a file is scanned: always with tests included; otherwise not
// test_*, *_test.rs, tests.rs (any letter case) nor anything with a "tests"
// directory in its path.
bool should_include_file(const std::filesystem::path& file, bool include_tests);

// The module name of a path relative to the source directory: the file name
// without ".rs", for a "mod.rs" the name of its directory (net/mod.rs gives
// net; a top-level mod.rs gives mod).
std::string path_to_module_name(std::string_view relative);

// The module path below the crate: net/wire.rs gives net::wire, net/mod.rs
// gives net, lib.rs gives lib.
std::string path_to_full_module_path(std::string_view relative);

// What a line count leaves out: blank lines and lines beginning with "//" or
// "/*".
inline constexpr std::string_view kLineComments[] = {"//", "/*"};
inline constexpr CommentRules kCommentRules{kLineComments, false};

// The names of the file's top-level `mod name;` declarations (with any
// visibility and attributes, also inside a macro invocation; a raw
// identifier without its "r#"), in order; none for a file that does not
// parse.
std::vector<std::string> extract_mod_declarations(std::string_view content);

// The file of `mod name;` declared in `declaring_file`, or none. Rust's own
// places come first: in a mod.rs, and in lib.rs or main.rs directly in the
// source directory, dir/name.rs then dir/name/mod.rs; in any other file
// foo.rs, dir/foo/name.rs then dir/foo/name/mod.rs. Then dir/name.rs,
// dir/name/mod.rs and (when dir/foo is a directory and foo is not "mod")
// dir/foo/name.rs. The first that exists and lies under the source
// directory wins. A file `known` holds is taken to exist without asking
// the file system, and `listing` is asked before it.
std::optional<std::filesystem::path> find_submodule_file(const std::filesystem::path& declaring_file,
                                                         std::string_view name,
                                                         const std::filesystem::path& source_directory,
                                                         const ParsedSources* known = nullptr,
                                                         const support::TreeListing& listing = *support::TreeListing::none());

// The root files of a crate's targets beyond the ".rs" files directly in
// its source directory (those are top-level modules already): the library's
// `[lib] path`, every src/bin/*.rs and src/bin/*/main.rs (unless
// `autobins = false`) and every `[[bin]] path`, in that order, each once
// and each an existing file; relative paths are taken from the crate
// directory. `source_directory` is the crate's, when it has one. Cargo's
// other targets (tests, benches, examples) are not among them. A manifest
// that cannot be read or parsed gives only the src/bin files.
std::vector<std::filesystem::path> find_target_roots(const std::filesystem::path& crate_directory,
                                                     const std::optional<std::filesystem::path>& source_directory,
                                                     const support::TreeListing& listing = *support::TreeListing::none());

// The root files of a crate's targets, library and binaries: `[lib] path`
// or src/lib.rs, src/main.rs, src/bin/*.rs and src/bin/*/main.rs (unless
// `autobins = false`), every `[[bin]] path`; each once, lexically normal,
// and each an existing file.
struct TargetRoots {
  // The roots not directly in the source directory, as find_target_roots
  // gives them.
  std::vector<std::filesystem::path> elsewhere;
  // The library's root, none without a library.
  std::optional<std::filesystem::path> library;
  // Every root, in the order above.
  std::vector<std::filesystem::path> all;
};
TargetRoots read_target_roots(const std::filesystem::path& crate_directory,
                              const std::optional<std::filesystem::path>& source_directory,
                              const support::TreeListing& listing = *support::TreeListing::none());

// The file of a `mod` declaration carrying #[path = "{path}"], as rustc
// takes it: relative to the declaring file's directory. None when it does
// not exist or lies outside the source directory.
std::optional<std::filesystem::path> find_path_attribute_file(const std::filesystem::path& declaring_file,
                                                              std::string_view path,
                                                              const std::filesystem::path& source_directory,
                                                              const ParsedSources* known = nullptr,
                                                              const support::TreeListing& listing = *support::TreeListing::none());

}  // namespace quillbarrow::scanner::rust::module_scanner
