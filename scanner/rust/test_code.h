#pragma once
// What of a crate cargo compiles only for its tests: the items behind
// `#[cfg(test)]`, and the references to the crates it lists for its tests
// alone.

#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "core/workspace.h"
#include "scanner/rust/source_reading.h"

namespace quillbarrow::scanner::rust::test_code {

// Marks test-only every reference below each crate to a crate that the
// crate's own manifest references name as test-only ([dev-dependencies]
// alone), the names compared with "-" read as "_".
void mark_dev_only_references(std::vector<core::BuildingBlock>& crates);

// Marks test-only every reference below a top-level module of a crate that
// a top-level file of the crate (its root, lib.rs or main.rs) declares
// only under `#[cfg(test)]`: `#[cfg(test)] mod tests;` in lib.rs makes
// src/tests.rs, a top-level module of its own in the model, test code.
// Files without a reading in `sources` declare nothing here.
void mark_test_declared_modules(std::vector<core::BuildingBlock>& crates,
                                const module_scanner::ParsedSources& sources);

// Whether an attribute's text (`#[cfg(test)]`, spaces anywhere) makes what it
// stands on compiled only for tests: a cfg whose predicate is `test`, or
// `all(…)` with such a predicate among its arguments. `any(test, …)` and
// `not(test)` do not.
bool cfg_requires_test(std::string_view attribute);
// The same for another cfg option: `doc` marks what only documentation
// builds compile, which a build never does.
bool cfg_requires(std::string_view attribute, std::string_view option);

// Whether one of the outer attributes from `first` up to (not including)
// `item`, its siblings, requires test.
bool attributes_require_test(TSNode first, TSNode item, std::string_view source);
bool attributes_require(TSNode first, TSNode item, std::string_view source, std::string_view option);

// Whether the node is an inner attribute `#![cfg(test)]`.
bool is_inner_test_attribute(TSNode node, std::string_view source);

}  // namespace quillbarrow::scanner::rust::test_code
