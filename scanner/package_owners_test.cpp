#include "scanner/package_owners.h"

#include <gtest/gtest.h>

namespace quillbarrow::scanner {
namespace {

TEST(PackageOwners, LongestDeclaredNameOnASegmentBoundaryWins) {
  PackageOwners owners;
  owners.declare("com.acme.model", "core");
  owners.declare("com.acme", "app");
  owners.declare("com.acme.model", "other");  // the first declaration keeps the name
  owners.declare("Shop.Api.Orders", "Shop.Api");

  struct Case {
    std::string_view import;
    std::optional<std::string_view> owner;
  };
  const Case cases[] = {
      {"com.acme.model.User", "core"},
      {"com.acme.model", "core"},
      {"com.acme.app.Main", "app"},
      {"com.acme.modelx.User", "app"},      // "model" only at a segment boundary
      {"com.google.common.collect.Lists", std::nullopt},  // prefixes of declared names are not declared
      {"com", std::nullopt},
      {"Shop.Web", std::nullopt},
      {"Shop.Api.Orders.Create", "Shop.Api"},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(owners.owner_of(c.import), c.owner) << c.import;
}

}  // namespace
}  // namespace quillbarrow::scanner
