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
      {"com", "core"},                                    // a namespace below it is declared
      {"Shop", "Shop.Api"},
      {"Shop.Api.Orders.Create", "Shop.Api"},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(owners.owner_of(c.import, Form::Namespace), c.owner) << c.import;
}

// Modules app, api, event, base, dual, mid, user, tests, fix, res: user
// depends on mid, mid on dual, app on api, event and res; tests' test code
// on fix, whose test fixtures declare Fixture; the builds of app and base
// also compute dependencies. Each case imports from one module, in its main
// code or its test code.
TEST(PackageOwners, AnImportIsOwnedOnlyByWhatTheImportersCompilationSees) {
  PackageOwners owners({"app", "api", "event", "base", "dual", "mid", "user", "tests", "fix", "res"},
                       {{1, 2, 9}, {}, {}, {}, {}, {4}, {5}, {}, {}, {}}, {{}, {}, {}, {}, {}, {}, {}, {8}, {}, {}},
                       std::vector<bool>(10, true), {true, false, false, true});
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
  owners.declare("com.x.only", 6, true);
  owners.declare_name("com.x.only", "Thing", 6, true);
  owners.declare_name("com.x.shared", "Fixture", 8, true, true);
  owners.declare_name("com.x.shared", "Hidden", 8, true);
  owners.declare_name("com.x.fix", "Main", 8);
  owners.declare_name("com.x.model", "TypeWrapper", 7, true);
  owners.declare("com.x.res", 2);              // declared by a file; the namespace is another module's
  owners.declare_namespace("com.x.res", 9);
  owners.declare("com.x.plain", 1);            // no namespace known: the declaring module's
  owners.declare_generated("com.x.proto", 1);  // generated from .proto sources

  struct Case {
    std::string_view import;
    std::size_t importer;
    bool test;
    std::optional<std::string_view> owner;
  };
  const Case cases[] = {
      {"com.x.model.TypeWrapper", 2, false, "event"},             // its own class in a split package
      {"com.x.model.TypeWrapper", 0, false, "event"},             // the one module declaring the class
      {"com.x.model.TypeWrapper.Inner", 0, false, "event"},       // a nested class
      {"com.x.model.TypeWrapper", 3, false, "event"},             // out of sight of a build that computes some
      {"com.x.model.TypeWrapper", 4, false, std::nullopt},        // out of sight of a build read whole
      {"com.x.model.Generated", 2, false, std::nullopt},          // declared by no file: a library's
      {"com.x.model", 2, false, "event"},                         // a wildcard
      {"com.x.model", 0, false, "api"},                           // a wildcard, list order among those seen
      {"com.x.shared.Helper", 6, false, "dual"},                  // depended on through mid
      {"com.x.shared.helper", 6, false, "dual"},                  // a top-level function
      {"com.x.shared.Helper", 0, false, "base"},                  // neither in sight, computed: list order
      {"com.x.shared.Helper", 1, false, std::nullopt},            // neither in sight, read whole
      {"com.x.model.TypeWrapper", 7, true, "tests"},              // its own test code
      {"com.x.only.Thing", 6, false, std::nullopt},               // main code sees no test code
      {"com.x.only.Thing", 6, true, "user"},
      {"com.x.shared.Fixture", 7, true, "fix"},                   // test fixtures of a test dependency
      {"com.x.shared.Hidden", 7, true, std::nullopt},             // but not its tests
      {"com.x.shared.Fixture", 7, false, std::nullopt},           // main code sees no test code
      {"com.x.fix.Main", 7, false, std::nullopt},                 // only its test scope reaches fix
      {"com.x.fix.Main", 7, true, "fix"},
      {"com.x.res.R", 0, false, "res"},                           // R by namespace first
      {"com.x.res.R.string", 0, false, "res"},
      {"com.x.res.BuildConfig", 2, false, std::nullopt},          // the namespace's module out of sight
      {"com.x.plain.R", 0, false, "api"},                         // by a declared package
      {"com.x.plain.Other", 0, false, std::nullopt},
      {"com.x.proto.Request", 0, false, "api"},
      {"com.x.proto.Service.Reply", 0, false, "api"},
      {"com.x.proto.Request", 3, false, std::nullopt},
      {"com.y.Thing", 0, false, std::nullopt},
  };
  for (const Case& c : cases) {
    const ImportingModule importer(owners, c.importer, c.test);
    EXPECT_EQ(owners.owner_of(c.import, Form::Import, &importer), c.owner)
        << c.import << " from " << c.importer << (c.test ? " (test)" : "");
  }
  // An importer whose build read no dependencies sees every module's main
  // code.
  PackageOwners unread({"a", "b"});
  unread.declare_name("p", "C", 1);
  unread.declare_name("p", "T", 1, true);
  const ImportingModule a(unread, 0);
  EXPECT_EQ(unread.owner_of("p.C", Form::Import, &a), "b");
  EXPECT_EQ(unread.owner_of("p.T", Form::Import, &a), std::nullopt);
}

TEST(PackageOwners, NamesOfItsOwnPackageAFileSeesFromOtherModules) {
  PackageOwners owners({"app", "lib", "far", "tests"}, {{1}, {}, {}, {}}, {{}, {}, {}, {}}, {true, true, true, true});
  owners.declare("p", 0);
  owners.declare_name("p", "Own", 0);
  owners.declare_name("p", "Both", 0);
  owners.declare("p", 1);
  owners.declare_name("p", "Both", 1);
  owners.declare_name("p", "Shared", 1);
  owners.declare_name("p", "helper", 1);
  owners.declare("p.sub", 1);
  owners.declare_name("p.sub", "Deeper", 1);
  owners.declare("p", 2);
  owners.declare_name("p", "Far", 2);
  owners.declare("p", 3, true);
  owners.declare_name("p", "InTests", 3, true);
  const std::vector<std::pair<std::string, std::string_view>> expected = {{"Shared", "lib"}, {"helper", "lib"}};
  EXPECT_EQ(owners.names_from_elsewhere("p", ImportingModule(owners, 0)), expected);
  EXPECT_TRUE(owners.names_from_elsewhere("p", ImportingModule(owners, 2)).empty());
  EXPECT_TRUE(owners.names_from_elsewhere("q", ImportingModule(owners, 0)).empty());
}

// Modules core, api, common, server, grpc, client, lib, plain: api depends on
// common, grpc on lib, client on server; client's tests also on grpc; lib's
// build read only outside dependencies; plain's build read none. core holds
// a shaded copy below io.grpc; server declares the ancestor of generated
// code, grpc and lib declare the split package com.acme.split.
TEST(PackageOwners, AGuessedNamespaceOwnerMustBeInSightOfTheImportersBuild) {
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
      {"io.grpc", 1, false, std::nullopt, Form::Namespace},  // a namespace below, out of sight: a library's
      {"io.grpc", 0, false, "core", Form::Namespace},        // its own shaded copy
      {"io.grpc", 7, false, "core", Form::Namespace},        // a build that read no dependencies: as before
      {"com.acme.proto", 4, false, std::nullopt, Form::Namespace},  // the ancestor, out of sight
      {"com.acme.proto", 5, false, "server", Form::Namespace},      // the ancestor, depended on
      {"com.acme.split", 1, false, "grpc", Form::Namespace},        // a declared namespace needs no sight
      {"com.acme.split.gen", 6, false, "lib", Form::Namespace},     // itself, though grpc comes first
      {"com.acme.split.gen", 1, false, std::nullopt, Form::Namespace},
      {"com.acme.split.gen", 5, false, "server", Form::Namespace},  // test-scope grpc out of sight
      {"com.acme.split.gen", 5, true, "grpc", Form::Namespace},     // test code: its test-scope dependency
      {"com.acme.lib.gen", 5, true, "lib", Form::Namespace},        // through grpc's main dependency
      {"com.acme.split.other", 7, false, "grpc", Form::Namespace},  // as before: list order
  };
  for (const Case& c : cases) {
    const ImportingModule importer(owners, c.importer, c.test);
    EXPECT_EQ(owners.owner_of(c.import, c.form, &importer), c.owner)
        << c.import << " from " << c.importer << (c.test ? " (test)" : "");
  }
}

}  // namespace
}  // namespace quillbarrow::scanner::jvm
