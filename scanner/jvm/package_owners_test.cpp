#include "scanner/jvm/package_owners.h"

#include <gtest/gtest.h>

namespace quillbarrow::scanner::jvm {
namespace {

using Form = PackageOwners::Form;

TEST(PackageOwners, LongestDeclaredNameOnASegmentBoundaryWins) {
  PackageOwners owners;
  owners.declare("com.acme.model", "core");
  owners.declare("com.acme", "app");
  owners.declare("com.acme.model", "other");  // by list order, core keeps it
  owners.declare("Shop.Api.Orders", "Shop.Api");

  struct Case {
    std::string_view import;
    std::optional<std::string_view> owner;
  };
  const Case cases[] = {
      {"com.acme.model.User", "core"},
      {"com.acme.model", "core"},
      {"com.acme.app.Main", "app"},
      {"com.acme.modelx.User", "app"},                    // "model" only at a segment boundary
      {"com.google.common.collect.Lists", std::nullopt},  // prefixes of declared names are not declared
      {"com", "core"},                                    // a package below it is declared
      {"Shop.Web", "Shop.Api"},  // class Web of package Shop, declared only beneath
      {"Shop.Api.Orders.Create", "Shop.Api"},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(owners.owner_of(c.import), c.owner) << c.import;
}

// Modules app, api, event, base, dual, mid, user, tests: user depends on
// mid, mid on dual. Each case imports from one module.
TEST(PackageOwners, TheImporterChoosesAmongTheDeclarers) {
  PackageOwners owners({"app", "api", "event", "base", "dual", "mid", "user", "tests"}, {{}, {}, {}, {}, {}, {4}, {5}, {}});
  owners.declare("com.x", 0);
  owners.declare("com.x.model", 1);
  owners.declare_name("com.x.model", "Api", 1);
  owners.declare("com.x.model", 2);
  owners.declare_name("com.x.model", "TypeWrapper", 2);
  for (std::size_t module : {3, 4}) {
    owners.declare("com.x.shared", module);
    owners.declare_name("com.x.shared", "Helper", module);
  }
  owners.declare_name("com.x.shared", "helper", 4);
  owners.declare("com.x.feature.api", 2);  // a namespace: no source file
  owners.declare("com.x.impl.users", 6);
  owners.declare("com.x.only", 7, true);
  owners.declare("com.x.only", 6, true);
  owners.declare_name("com.x.shared", "Fixture", 7, true);
  owners.declare_name("com.x.model", "TypeWrapper", 7, true);

  struct Case {
    std::string_view import;
    std::size_t importer;
    std::optional<std::string_view> owner;
    Form form = Form::Import;
  };
  const Case cases[] = {
      {"com.x.model.TypeWrapper", 2, "event"},                // its own class in a split package
      {"com.x.model.TypeWrapper", 0, "event"},                // the one module declaring the class
      {"com.x.model.TypeWrapper.Inner", 0, "event"},          // a nested class
      {"com.x.model.Generated", 2, "event"},                  // no declarer of the class: its own package
      {"com.x.model.Generated", 0, "api"},                    // else list order
      {"com.x.model", 2, "event"},                            // a wildcard
      {"com.x.shared.Helper", 6, "dual"},                     // depended on through mid
      {"com.x.shared.Helper", 0, "base"},                     // depended on by neither
      {"com.x.shared.helper", 0, "dual"},                     // a top-level function
      {"com.x.shared.Fixture", 0, "tests"},                   // declared in test code alone
      {"com.x.model.TypeWrapper", 7, "event"},                // main code before test code
      {"com.x.only.Thing", 0, "user"},                        // test code alone, list order
      {"com.x.feature.api.R", 0, "event"},                    // a generated class of a namespace
      {"com.x.feature.api.ui.Screen", 0, "event"},            // below a namespace
      {"com.x.impl", 0, "user", Form::Namespace},             // declared beneath only
      {"com.x.impl.Users", 0, "user"},                        // a class of an undeclared package beneath
      {"com.x.other.Thing", 0, "app"},                        // the longest declared ancestor
      {"com.y.Thing", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const ImportingModule importer(owners, c.importer);
    EXPECT_EQ(owners.owner_of(c.import, c.form, &importer), c.owner) << c.import << " from " << c.importer;
  }
}

// Modules core, api, common, server, grpc, client, lib, plain: api depends on
// common, grpc on lib, client on server; client's tests also on grpc; lib's
// build read only outside dependencies; plain's build read none. core holds
// a shaded copy below io.grpc; server declares the ancestor of generated
// code, grpc and lib declare the split package com.acme.split.
TEST(PackageOwners, AGuessedOwnerMustBeInSightOfTheImportersBuild) {
  PackageOwners owners({"core", "api", "common", "server", "grpc", "client", "lib", "plain"},
                       {{}, {2}, {}, {}, {6}, {3}, {}, {}}, {{}, {}, {}, {}, {}, {4}, {}, {}},
                       {false, true, false, false, true, true, true, false});
  owners.declare("io.grpc.netty.shaded.io.netty", 0);
  owners.declare("com.acme", 3);
  owners.declare_name("com.acme", "Server", 3);
  owners.declare("com.acme.split", 6);
  owners.declare("com.acme.split", 4);
  owners.declare_name("com.acme.split", "Shared", 4);
  owners.declare("com.acme.lib", 6);

  struct Case {
    std::string_view import;
    std::size_t importer;
    bool test;
    std::optional<std::string_view> owner;
    Form form = Form::Import;
  };
  const Case cases[] = {
      {"io.grpc.ManagedChannel", 1, false, std::nullopt},  // a package below, out of sight: a library's
      {"io.grpc.ManagedChannel", 0, false, "core"},        // its own shaded copy
      {"io.grpc.ManagedChannel", 7, false, "core"},        // a build that read no dependencies: as before
      {"io.grpc", 1, false, std::nullopt, Form::Namespace},
      {"com.acme.proto.Msg", 4, false, std::nullopt},      // the ancestor, out of sight
      {"com.acme.proto.Msg", 5, false, "server"},          // the ancestor, depended on
      {"com.acme.Server", 4, false, "server"},             // a declared class needs no sight
      {"com.acme.split.Gen", 6, false, "lib"},             // itself, though grpc comes first in the list
      {"com.acme.split.Gen", 1, false, std::nullopt},      // neither declarer in sight
      {"com.acme.split.Gen", 5, false, "server"},          // main code: the test-scope grpc is out of sight
      {"com.acme.lib.Gen", 5, false, "server"},            // main code: lib unseen, the ancestor in sight
      {"com.acme.split.Gen", 5, true, "grpc"},             // test code: its test-scope dependency
      {"com.acme.lib.Gen", 5, true, "lib"},                // through grpc's main dependency
      {"com.acme.lib.Gen", 4, true, "lib"},
      {"com.acme.split.Other", 7, false, "grpc"},          // as before: list order
      {"com.acme.split", 1, false, "grpc"},                // a wildcard of a declared package
      {"com.acme.split.Shared", 1, false, "grpc"},         // a declared class
  };
  for (const Case& c : cases) {
    const ImportingModule importer(owners, c.importer, c.test);
    EXPECT_EQ(owners.owner_of(c.import, c.form, &importer), c.owner)
        << c.import << " from " << c.importer << (c.test ? " (test)" : "");
  }
}

}  // namespace
}  // namespace quillbarrow::scanner::jvm
