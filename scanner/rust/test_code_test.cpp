/*
 * Table test of cfg_requires_test: whitespace, inner attributes, nested all() and commas inside
 * strings still count as test-only, while any(), not(), a feature named test, a longer option
 * name, cfg_attr and #[test] do not.
 */
#include "scanner/rust/test_code.h"

#include <gtest/gtest.h>

namespace quillbarrow::scanner::rust::test_code {
namespace {

TEST(CfgRequiresTest, Table) {
  const std::pair<const char*, bool> cases[] = {
      {"#[cfg(test)]", true},
      {"#[ cfg ( test ) ]", true},
      {"#![cfg(test)]", true},
      {"#[cfg(all(test, feature = \"a,b\"))]", true},
      {"#[cfg(all(unix, all(test, windows)))]", true},
      {"#[cfg(any(test, unix))]", false},
      {"#[cfg(not(test))]", false},
      {"#[cfg(feature = \"test\")]", false},
      {"#[cfg(testing)]", false},
      {"#[cfg_attr(test, derive(Debug))]", false},
      {"#[test]", false},
  };
  for (const auto& [attribute, expected] : cases) EXPECT_EQ(cfg_requires_test(attribute), expected) << attribute;
}

}  // namespace
}  // namespace quillbarrow::scanner::rust::test_code
