#pragma once
// A Gradle build the Java and Kotlin module scanner tests share, to show
// which module owns an import: modules app, core and lib, where app declares
// packages only in its eleventh and twelfth files (one of them declared by
// lib as well), core's test declares a package of lib, and core's file Uses
// imports those packages, an outside library whose first segment is named
// like app, and its own package. Test-only.

#include <string>
#include <string_view>

#include "support/text.h"
#include "testkit/blocks.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::jvm::fixture {

// `block` with the locations of its references and its children's dropped,
// for tests of which module owns an import.
inline core::BuildingBlock without_locations(core::BuildingBlock block) {
  for (core::DependencyReference& reference : block.dependencies) reference.location.reset();
  for (core::BuildingBlock& child : block.children) child = without_locations(std::move(child));
  return block;
}

// How one language spells the build and its sources.
struct Dialect {
  std::string_view settings_file;
  std::string_view include;  // the include statement of app, core and lib
  std::string_view build_file;
  std::string_view main_root;
  std::string_view test_root;
  std::string_view extension;
  std::string_view end;  // what ends a statement
};

inline void write_owner_workspace(const testkit::TempDir& dir, const Dialect& d) {
  dir.write(d.settings_file, std::string(d.include) + "\n");
  for (const char* module : {"app", "core", "lib"}) dir.write(std::string(module) + "/" + std::string(d.build_file), "");
  auto source = [&](std::string_view module, std::string_view root, std::string_view file, std::string_view package,
                    std::string_view imports = "") {
    const std::string_view name = file.substr(file.rfind('/') + 1);
    dir.write(std::string(module) + "/" + std::string(root) + "/" + std::string(file) + std::string(d.extension),
              "package " + std::string(package) + std::string(d.end) + "\n" + std::string(imports) + "class " +
                  std::string(name) + " {}\n");
  };
  // Ten files in byte order come first.
  for (int i = 0; i < 10; ++i) source("app", d.main_root, "a/F" + std::to_string(i), "com.acme.app");
  source("app", d.main_root, "z/Late", "com.acme.late");
  source("app", d.main_root, "z/Shared", "com.acme.shared");
  source("lib", d.main_root, "Lib", "com.acme.shared");
  source("lib", d.main_root, "Helper", "com.acme.lib");
  source("core", d.test_root, "HelperTest", "com.acme.lib");
  std::string imports;
  for (const char* import :
       {"com.acme.late.Late", "com.acme.shared.Util", "com.acme.lib.Helper", "app.cash.turbine.Turbine",
        "com.acme.model.Own"}) {
    imports += "import " + std::string(import) + std::string(d.end) + "\n";
  }
  source("core", d.main_root, "com/acme/model/Uses", "com.acme.model", imports);
}

// What each import of Uses gives: owners come from every file of every
// module (core's build reads no dependencies, so it sees them all), never
// from another module's test code; a class no file declares is a library's,
// whatever package it lies in; a module's name owns nothing.
inline constexpr testkit::ImportCase kOwnerCases[] = {
    {"declared only in the eleventh file", "app com::acme::late::Late Late", "com::acme::late::Late"},
    {"a class no file declares, in a package two declare", "", "com::acme::shared::Util"},
    {"a test in another module's package", "lib com::acme::lib::Helper Helper", "com::acme::lib::Helper"},
    {"a module named like a segment", "", "app::cash::turbine::Turbine"},
    {"a class no file declares, in its own package", "", "com::acme::model::Own"},
};

// A Gradle build of modules api, event, base, dual, mid-tier, user, app,
// feature and legacy, in that order, where the import to own is declared by
// more than one module or by none: api and event both declare com.x.model,
// base and dual both declare class com.x.shared.Helper (user depends on
// mid-tier through its type-safe accessor, mid-tier on dual), app declares
// the ancestor com.x of two Android modules, feature (namespace in its build
// script) and legacy (package in its manifest), whose own R and BuildConfig
// classes no source declares.
inline void write_split_workspace(const testkit::TempDir& dir, const Dialect& d) {
  dir.write(d.settings_file,
            "include(\":api\", \":event\", \":base\", \":dual\", \":mid-tier\", \":user\", \":app\", \":feature\", "
            "\":legacy\")\n");
  auto build = [&](std::string_view module, std::string_view script) {
    dir.write(std::string(module) + "/" + std::string(d.build_file), std::string(script));
  };
  for (const char* module : {"api", "event", "base", "dual", "app", "legacy"}) build(module, "");
  build("mid-tier", "dependencies {\n    implementation(project(\":dual\"))\n}\n");
  build("user", "dependencies {\n    implementation(projects.midTier)\n}\n");
  build("feature", "android {\n    namespace = \"com.x.feature.api\"\n}\n");
  dir.write("legacy/src/main/AndroidManifest.xml",
            "<manifest xmlns:android=\"http://schemas.android.com/apk/res/android\"\n    package=\"com.x.legacy\">\n"
            "</manifest>\n");
  auto source = [&](std::string_view module, std::string_view package, std::string_view name,
                    std::string_view import = "") {
    std::string text = "package " + std::string(package) + std::string(d.end) + "\n";
    if (!import.empty()) text += "import " + std::string(import) + std::string(d.end) + "\n";
    text += "class " + std::string(name) + " {}\n";
    dir.write(std::string(module) + "/" + std::string(d.main_root) + "/" + support::text::replace_all(package, ".", "/") + "/" +
                  std::string(name) + std::string(d.extension),
              text);
  };
  source("api", "com.x.model", "Api");
  source("event", "com.x.model", "TypeWrapper");
  source("event", "com.x.event", "Event", "com.x.model.TypeWrapper");
  source("base", "com.x.shared", "Helper");
  source("dual", "com.x.shared", "Helper");
  source("mid-tier", "com.x.mid", "Mid");
  source("user", "com.x.user", "User", "com.x.shared.Helper");
  source("app", "com.x", "App");
  source("feature", "com.x.feature.api.ui", "Screen", "com.x.feature.api.R");
  source("legacy", "com.x.legacy.ui", "Old", "com.x.legacy.BuildConfig");
}

// The importing file (its module, package path and name) and what its one
// import gives.
struct SplitCase {
  std::string_view module;
  std::string_view file;
  testkit::ImportCase expected;
};
inline constexpr SplitCase kSplitCases[] = {
    {"event", "com/x/event/Event",
     {"a split package: the module's own class", "event com::x::model::TypeWrapper TypeWrapper",
      "com::x::model::TypeWrapper"}},
    {"user", "com/x/user/User",
     {"a class of two modules: the one depended on", "dual com::x::shared::Helper Helper", "com::x::shared::Helper"}},
    {"feature", "com/x/feature/api/ui/Screen",
     {"R of the build script's namespace", "feature com::x::feature::api::R R", "com::x::feature::api::R"}},
    {"legacy", "com/x/legacy/ui/Old",
     {"BuildConfig of the manifest's package", "legacy com::x::legacy::BuildConfig BuildConfig",
      "com::x::legacy::BuildConfig"}},
};

}  // namespace quillbarrow::scanner::jvm::fixture
