#include "scanner/php/module_scanner.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/line_count.h"
#include "scanner/syntax.h"
#include "support/log.h"
#include "testkit/golden.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::php::module_scanner {
namespace {

using core::BuildingBlock;
using core::DependencyReference;
using testkit::TempDir;
using ::testing::ElementsAre;

// One line per block, indented by depth: name, path and line count ("-" when
// absent). Compact enough to state a whole module tree in a test.
void outline_into(const BuildingBlock& block, int depth, std::string& out) {
  out += fmt::format("{:{}}{} [{}] {}\n", "", depth * 2, block.name, block.path,
                     block.loc ? std::to_string(*block.loc) : "-");
  for (const BuildingBlock& child : block.children) outline_into(child, depth + 1, out);
}

std::string outline(const ScanResult& scanned) {
  if (!scanned) return "error: " + scanned.error().message;
  std::string out;
  for (const BuildingBlock& block : scanned.value()) outline_into(block, 0, out);
  return out;
}

std::string composer(std::string_view psr4_members) {
  return fmt::format(R"({{"name": "acme/blog", "autoload": {{"psr-4": {{{}}}}}}})", psr4_members);
}

std::string php_file(std::string_view namespace_name, std::string_view uses = "") {
  return fmt::format("<?php\nnamespace {};\n\n{}\nclass C {{}}\n", namespace_name, uses);
}

// The block reached from `blocks` through the given names.
const BuildingBlock* find(const std::vector<BuildingBlock>& blocks, std::vector<std::string_view> names) {
  const std::vector<BuildingBlock>* level = &blocks;
  const BuildingBlock* found = nullptr;
  for (std::string_view name : names) {
    found = nullptr;
    for (const BuildingBlock& block : *level) {
      if (block.name == name) {
        found = &block;
        break;
      }
    }
    if (found == nullptr) return nullptr;
    level = &found->children;
  }
  return found;
}

std::vector<std::string> module_paths(const BuildingBlock& block) {
  std::vector<std::string> out;
  for (const DependencyReference& reference : block.dependencies) {
    out.push_back(reference.package + " " + reference.module_path.value_or("<none>"));
  }
  return out;
}

// --- resolution -------------------------------------------------------------

struct ResolveCase {
  std::string_view name;
  std::string_view namespace_name;
  bool include_external;
  std::string_view expected;  // "package module_path", or "" for nothing
};

TEST(ResolveUseName, FollowsPrefixThenOwnNamespaceThenExternal) {
  const PrefixDirectoryMap prefixes = {
      .directories = {{"App", {"src"}}, {"App\\Web", {"src/Web"}}, {"Lib", {"lib/"}}, {"Root", {""}}}};
  const ResolveCase cases[] = {
      {"App\\Models\\User", "App\\Web", false, "blog src::Models::User"},
      {"\\App\\Models\\User", "App\\Web", false, "blog src::Models::User"},
      {"App\\Web\\Kernel", "X", false, "blog src::Web::Kernel"},  // the longer prefix wins
      {"App\\Web", "X", false, "blog src::Web"},
      {"App", "X", false, "blog src"},
      {"Lib\\Util", "X", false, "blog lib::Util"},  // trailing "/" of the directory dropped
      {"Root", "X", false, "blog ."},
      {"Root\\A\\B", "X", false, "blog A::B"},
      {"app\\Models\\User", "X", false, ""},  // prefixes are case-sensitive
      {"Acme\\Models\\User", "Acme\\Web\\Controllers", false, "blog Acme::Models::User"},
      {"Acme\\Models\\User", "\\Acme\\Web", false, ""},  // the namespace's first piece is empty
      {"Acme", "Acme", false, ""},                       // one segment never matches the own namespace
      {"Vendor\\Lib\\Thing", "Acme", false, ""},
      {"Vendor\\Lib\\Thing", "Acme", true, "unknown Vendor::Lib::Thing"},
      {"Vendor", "Acme", true, "unknown Vendor"},
      {"\\\\", "Acme", true, ""},
  };
  for (const ResolveCase& c : cases) {
    auto reference = resolve_use_name(c.name, c.namespace_name, "blog", prefixes, c.include_external);
    const std::string actual =
        reference ? reference->package + " " + reference->module_path.value_or("<none>") : std::string();
    EXPECT_EQ(actual, c.expected) << c.name << " in " << c.namespace_name;
    if (reference) {
      EXPECT_EQ(reference->item, "");
      EXPECT_FALSE(reference->location.has_value());
    }
  }
}

// --- parsing ----------------------------------------------------------------

std::vector<DependencyReference> extract(std::string_view source, bool include_external = true,
                                         const PrefixDirectoryMap& prefixes = {}) {
  auto tree = parse_php(source);
  if (!tree) return {};
  auto namespace_name = extract_namespace_from_tree(*tree, source);
  if (!namespace_name) return {};
  ScanConfig config;
  config.include_external = include_external;
  return extract_use_statements_from_tree(*tree, source, "src/A.php", *namespace_name, "blog", prefixes, config);
}

TEST(ExtractUseStatements, GroupedDeclarationCapturesQualifiedClausesWithoutTheGroupPrefix) {
  const std::string_view source =
      "<?php\nnamespace App\\Http;\n\nuse App\\{\n    Models\\Post,\n    Single,\n    Http\\Kernel as K\n};\n";
  const auto references = extract(source);
  ASSERT_EQ(references.size(), 2u);
  EXPECT_EQ(references[0].module_path, "Models::Post");
  EXPECT_EQ(references[1].module_path, "Http::Kernel");
  const std::string statement = "use App\\{\n    Models\\Post,\n    Single,\n    Http\\Kernel as K\n};";
  for (const DependencyReference& reference : references) {
    EXPECT_EQ(reference.package, "unknown");
    EXPECT_EQ(reference.location, (core::SourceLocation{"src/A.php", 4, statement}));
  }
}

TEST(ExtractUseStatements, ClausesOfOneDeclarationShareOneCutText) {
  std::string source = "<?php\nnamespace App;\nuse ";
  for (int i = 0; i < 5'000; ++i) source += (i > 0 ? ", Vendor\\C" : "Vendor\\C") + std::to_string(i);
  source += ";\n";
  const auto references = extract(source);
  ASSERT_EQ(references.size(), 5'000u);
  const core::StatementText& first = references.front().location->statement;
  EXPECT_EQ(first.view(), source.substr(21, core::kStatementLimit) + "…");
  for (const DependencyReference& reference : references) {
    EXPECT_TRUE(reference.location->statement.shares_with(first));
  }
}

TEST(ExtractUseStatements, ReadsEveryFormOfUseInSourceOrder) {
  const std::string_view source =
      "<html><body><?= $x ?></body></html>\n"
      "<?php\n"
      "namespace App\\Web;\n"
      "use App\\Models\\User;\n"
      "use App\\Models\\User as U2;\n"
      "use Single;\n"
      "use function App\\Support\\helper;\n"
      "use const App\\Support\\LIMIT;\n"
      "use \\Vendor\\Pkg\\Thing, Other\\Two;\n"
      "namespace Lib;\n"
      "use Lib\\Late;\n";
  std::vector<std::string> found;
  for (const DependencyReference& reference : extract(source, false, {.directories = {{"App", {"src"}}}})) {
    found.push_back(fmt::format("{} {} @{}", reference.package, *reference.module_path, reference.location->line));
  }
  // Only the first namespace counts, so Lib\Late is not the file's own.
  // A function or a constant is imported from its namespace.
  EXPECT_THAT(found, ElementsAre("blog src::Models::User @4", "blog src::Models::User @5", "blog src::Support @7",
                                 "blog src::Support @8"));
}

TEST(ExtractNamespace, TakesTheFirstDeclarationOrNothing) {
  const std::string_view two = "<?php namespace A\\B; class X {} namespace C; class Y {}";
  auto tree = parse_php(two);
  ASSERT_TRUE(tree);
  EXPECT_EQ(extract_namespace_from_tree(*tree, two), "A\\B");

  const std::string_view none = "<?php\nuse App\\Models\\User;\nclass X {}\n";
  tree = parse_php(none);
  ASSERT_TRUE(tree);
  EXPECT_EQ(extract_namespace_from_tree(*tree, none), std::nullopt);
}

// The imports of a file as the namespace and use-declaration queries find
// them over the whole tree: what the keyword walk and the head must give.
std::vector<DependencyReference> by_queries(std::string_view source, const ScanConfig& config) {
  static const syntax::Query namespaces(syntax::Grammar::Php,
                                        "(namespace_definition name: (namespace_name) @namespace)");
  static const syntax::Query declarations(syntax::Grammar::Php, "(namespace_use_declaration) @use_decl");
  static const syntax::Query clauses(syntax::Grammar::Php, "(namespace_use_clause (qualified_name) @use_name)");
  const syntax::Tree tree = syntax::parse(syntax::Grammar::Php, source);
  const std::vector<syntax::Match> found = namespaces.matches(tree.root(), source);
  // A file without a namespace reads its names as fully qualified.
  const std::string_view namespace_name = found.empty() ? "" : tree.text(found.front().first("namespace"));
  std::vector<DependencyReference> out;
  for (const syntax::Match& declaration : declarations.matches(tree.root(), source)) {
    const TSNode node = declaration.first("use_decl");
    for (const syntax::Match& clause : clauses.matches(node, source)) {
      auto reference = resolve_use_name(tree.text(clause.first("use_name")), namespace_name, "blog", {},
                                        config.include_external);
      if (!reference) continue;
      out.push_back(DependencyReference::with_location(
          std::move(*reference), core::SourceLocation{"src/A.php", syntax::node_line(node), tree.text(node)}));
    }
  }
  return out;
}

std::vector<std::string> shown(const std::vector<DependencyReference>& references) {
  std::vector<std::string> out;
  for (const DependencyReference& r : references) {
    out.push_back(fmt::format("{} {} @{} {}", r.package, r.module_path.value_or("-"), r.location->line,
                              r.location->statement.view()));
  }
  return out;
}

// The keyword walk and the head find what the queries find over the whole
// tree: `use` in classes, closures, functions, braced namespaces, any letter
// case, strings, comments and HTML, syntax errors before and after.
TEST(ExtractFileDependencies, KeywordWalkAndHeadGiveWhatTheQueriesGive) {
  std::string body;
  for (int i = 0; i < 30; ++i) {
    body += "    public function run" + std::to_string(i) + "(array $items): int\n    {\n";
    body += "        $total = 0;\n        foreach ($items as $item) { $total += \\strlen($item); }\n";
    body += "        return $total;\n    }\n";
  }
  const std::string klass = "class C\n{\n" + body + "}\n";
  const std::string sources[] = {
      "<?php\nnamespace App;\nuse A\\B;\nuse C\\D as E, F\\G;\n\n" + klass,
      "<?php\nnamespace App;\nuse A\\B;\n\nclass C\n{\n    use T\\Trait1;\n    use Trait2;\n" + body + "}\n",
      "<?php\nnamespace App;\nuse A\\B;\n$f = function () use ($x) { return \\strlen($x); };\n" + klass,
      "<?php\nnamespace A { use X\\Y; }\nnamespace B { use Z\\W; " + klass + " }\n",
      "<?php\nnamespace A;\nfunction f() { use X\\Y; }\n" + klass + "function g() { use Late\\Inside; }\n",
      "<?PHP\nNAMESPACE App;\nUSE A\\B;\nUse C\\D;\n" + klass,
      "<?php\nnamespace A;\n?>text<?phpuse X\\Y;\n" + klass,
      "<?php\nnamespace A;\n$x = 0xAuse B\\C;\n" + klass,
      "<html><?php namespace A; use B\\C; ?><p>use D\\E;</p><?php use F\\G;\n" + klass,
      "<?php\nnamespace A;\nuse B\\C;\n$s = <<<EOT\nuse D\\E;\nEOT;\n" + klass,
      "<?php\nnamespace A;\nfunction ( {\nuse B\\C;\n" + klass,
      "<?php\nnamespace A;\nuse B\\C;\n) }\n" + klass,
      "<?php\nnamespace A;\nuse B\\C\n" + klass,
      "<?php\nuse B\\C;\n" + klass,
      "<?php\nnamespace A;\n" + klass,
      "<?php\nnamespace A;\n// use X\\Y;\n/* use Z\\W; */\n# use Q\\R;\nuse B\\C;\n" + klass,
      "<?php\n" + klass + "namespace Late;\nuse X\\Y;\n",
      "<?php\nnamespace A;\nuse B\\C;\n$obj->use();\nFoo::use();\nfunction use_it() {}\n" + klass,
      "<?php\nnamespace A;\nuse B\\{C\\D, E};\n" + klass + "namespace Other;\nuse F\\G;\n",
  };
  ScanConfig config;
  config.include_external = true;
  for (const std::string& source : sources) {
    const std::vector<std::string> expected = shown(by_queries(source, config));
    for (const bool whole : {true, false}) {
      EXPECT_EQ(shown(extract_file_dependencies(source, "src/A.php", "blog", {}, config, "A.php", whole)), expected)
          << (whole ? "whole: " : "head: ") << source.substr(0, 80);
    }
  }
}

// --- counting and merging -----------------------------------------------------

TEST(MergeNestedModules, MergesByNameRecursivelyAndAddsLineCounts) {
  auto module = [](std::string name, std::optional<std::uint64_t> loc, std::vector<BuildingBlock> children = {}) {
    BuildingBlock block = BuildingBlock::with_path(name, "p/" + name, core::BuildingBlockKind::Module,
                                                   core::Language::Php);
    block.loc = loc;
    block.children = std::move(children);
    return block;
  };
  std::vector<BuildingBlock> blocks;
  blocks.push_back(module("php", std::nullopt, {module("Old", 3)}));
  merge_nested_modules(blocks, module("php", std::nullopt, {module("App", 5), module("Old", 2)}));
  merge_nested_modules(blocks, module("js", 1));
  std::string out;
  for (const BuildingBlock& block : blocks) outline_into(block, 0, out);
  EXPECT_EQ(out,
            "php [p/php] 0\n"
            "  Old [p/Old] 5\n"
            "  App [p/App] 5\n"
            "js [p/js] 1\n");
  EXPECT_EQ(scanner::calculate_module_loc_recursive(blocks[0]), 10u);
}


// --- whole workspaces -------------------------------------------------------------

ScanResult scan_fixture(std::string_view name, const ScanConfig& config = {}) {
  return PhpScanner().scan_workspace(testkit::source_path(fmt::format("scanner/php/testdata/{}", name)), config);
}

TEST(PhpScanner, ScansTheBlogExampleAndResolvesItsImports) {
  const ScanResult scanned = scan_fixture("blog");
  EXPECT_EQ(outline(scanned),
            "blog [] 36\n"
            "  src [src] 25\n"
            "    Models [src/Models] 8\n"
            "      User [src/Models/User.php] 8\n"
            "    Web [src/Web] 17\n"
            "      Controller [src/Web/Controller] 17\n"
            "        UserController [src/Web/Controller/UserController.php] 17\n"
            "  tests [tests] 11\n"
            "    UserTest [tests/UserTest.php] 11\n");
  const BuildingBlock* controller = find(*scanned, {"blog", "src", "Web", "Controller", "UserController"});
  ASSERT_NE(controller, nullptr);
  EXPECT_THAT(module_paths(*controller), ElementsAre("blog src::Models::User", "blog src::Models::User",
                                                     "blog src::Web::Controller::BaseController"));
  EXPECT_EQ(controller->dependencies[1].location,
            (core::SourceLocation{"src/Web/Controller/UserController.php", 6, "use \\App\\Models\\User as Author;"}));
  // The module path of an import names the blocks below the package.
  EXPECT_NE(find(*scanned, {"blog", "src", "Models", "User"}), nullptr);

  ScanConfig external;
  external.include_external = true;
  const ScanResult with_external = scan_fixture("blog", external);
  controller = find(*with_external, {"blog", "src", "Web", "Controller", "UserController"});
  ASSERT_NE(controller, nullptr);
  EXPECT_THAT(module_paths(*controller),
              ElementsAre("blog src::Models::User", "blog src::Models::User",
                          "blog src::Web::Controller::BaseController", "unknown Psr::Log::LoggerInterface"));
}

TEST(PhpScanner, BlogExampleScansToTheSameDocumentEveryRun) {
  const std::vector<BuildingBlock> blocks =
      testkit::expect_stable_golden_scan([] { return scan_fixture("blog"); }, "scanner/php/testdata/blog.scan.json");
  ASSERT_EQ(blocks.size(), 1u);

  // The root is used as given; a relative one stores the same paths.
  const ScanResult relative = PhpScanner().scan_workspace(
      std::filesystem::relative(testkit::source_path("scanner/php/testdata/blog")), {});
  ASSERT_TRUE(relative);
  EXPECT_EQ(core::Workspace{*relative}.to_json_pretty(), core::Workspace{blocks}.to_json_pretty());
}

TEST(PhpScanner, OverlappingMappingsCountEveryFileOnce) {
  const ScanResult scanned = scan_fixture("overlap");
  EXPECT_EQ(outline(scanned),
            "shop [] 14\n"
            "  src [src] 14\n"
            "    Legacy [src/Legacy] 5\n"
            "      OldCart [src/Legacy/OldCart.php] 5\n"
            "    Web [src/Web] 9\n"
            "      CartPage [src/Web/CartPage.php] 9\n");
  const BuildingBlock* page = find(*scanned, {"shop", "src", "Web", "CartPage"});
  ASSERT_NE(page, nullptr);
  EXPECT_THAT(module_paths(*page), ElementsAre("shop src::Legacy::OldCart"));
}


ScanResult scan(const TempDir& dir, const ScanConfig& config = {}) { return scan_php_workspace(dir.path(), config); }

TEST(ScanPhpWorkspace, DeeperMappedDirectoriesHangBelowContainersAndWrappers) {
  TempDir dir;
  dir.write("composer.json", composer(R"("App\\": "lib/php/App/", "Lib\\": "src/Lib/", "Web\\": "src/App/")"));
  dir.write("lib/php/App/Models/User.php", php_file("App\\Models"));
  dir.write("src/App/Kernel.php", php_file("Web", "use App\\Models\\User;\nuse Lib\\Str;\nuse Web\\X\\Y;"));
  dir.write("src/Lib/Str.php", php_file("Lib"));
  const ScanResult scanned = scan(dir);
  EXPECT_EQ(outline(scanned),
            "blog [] 12\n"
            "  lib [lib] 3\n"
            "    php [lib/php] -\n"
            "      App [lib/php/App] 3\n"
            "        Models [lib/php/App/Models] 3\n"
            "          User [lib/php/App/Models/User.php] 3\n"
            "  src [src] 9\n"
            "    App [src/App] 6\n"
            "      Kernel [src/App/Kernel.php] 6\n"
            "    Lib [src/Lib] 3\n"
            "      Str [src/Lib/Str.php] 3\n");
  const BuildingBlock* kernel = find(*scanned, {"blog", "src", "App", "Kernel"});
  ASSERT_NE(kernel, nullptr);
  EXPECT_THAT(module_paths(*kernel),
              ElementsAre("blog lib::php::App::Models::User", "blog src::Lib::Str", "blog src::App::X::Y"));
}

TEST(ScanPhpWorkspace, OnlyPhpFilesOutsideExcludedDirectoriesBecomeModules) {
  TempDir dir;
  dir.write("composer.json", composer(R"("App\\": "src/", "Ven\\": "vendor/acme/src/", "Empty\\": "empty/")"));
  dir.write("src/Foo.PHP", php_file("App"));
  for (const char* skipped : {"src/Foo.php.bak", "src/Foo.phtml", "src/README.md", "src/.hidden.php",
                              "src/.git/G.php", "src/node_modules/N.php", "src/Assets/x.js", "empty/notes.txt"}) {
    dir.write(skipped, php_file("App"));
  }
  // Below a mapped directory, a source root, folders named like build
  // output or copies of dependencies are source.
  dir.write("src/build/B.php", php_file("App"));
  dir.write("src/Vendor/V.php", php_file("App"));
  dir.write("src/Blank/Only.php", "\n  \n");
  dir.write("vendor/acme/src/Pkg.php", php_file("Ven"));
  const ScanResult scanned = scan(dir);
  EXPECT_EQ(outline(scanned),
            "blog [] 12\n"
            "  empty [empty] -\n"
            "  src [src] 9\n"
            "    Blank [src/Blank] 0\n"
            "      Only [src/Blank/Only.php] 0\n"
            "    Foo [src/Foo.PHP] 3\n"
            "    Vendor [src/Vendor] 3\n"
            "      V [src/Vendor/V.php] 3\n"
            "    build [src/build] 3\n"
            "      B [src/build/B.php] 3\n"
            "  vendor [vendor] 3\n"
            "    acme [vendor/acme] -\n"
            "      src [vendor/acme/src] 3\n"
            "        Pkg [vendor/acme/src/Pkg.php] 3\n");

  ScanConfig ignoring;
  ignoring.ignore_paths = std::vector<std::string>{"vendor"};
  const ScanResult ignored = scan(dir, ignoring);
  const BuildingBlock* vendored = find(*ignored, {"blog", "vendor", "acme", "src"});
  ASSERT_NE(vendored, nullptr);
  EXPECT_TRUE(vendored->children.empty());
}

TEST(ScanPhpWorkspace, MappingBelowAnExcludedDirectoryOfAnotherMappingKeepsItsOwnModule) {
  TempDir dir;
  dir.write("composer.json", composer(R"("App\\": "src/", "Gen\\": "src/node_modules/Gen/")"));
  dir.write("src/A.php", php_file("App"));
  dir.write("src/node_modules/Gen/G.php", php_file("Gen"));
  EXPECT_EQ(outline(scan(dir)),
            "blog [] 6\n"
            "  src [src] 6\n"
            "    A [src/A.php] 3\n"
            "    node_modules [src/node_modules] -\n"
            "      Gen [src/node_modules/Gen] 3\n"
            "        G [src/node_modules/Gen/G.php] 3\n");
}

TEST(ScanPhpWorkspace, MappedDirectoryOutsideTheRootIsSkippedWithAWarning) {
  TempDir dir;
  dir.write("shared/S.php", php_file("Shared"));
  dir.write("ws/composer.json", composer(R"("App\\": "src/", "Shared\\": "../shared/")"));
  dir.write("ws/src/A.php", php_file("App", "use Shared\\S;"));
  support::log::Capture capture;
  const ScanResult scanned = scan_php_workspace(dir.path() / "ws", {});
  EXPECT_EQ(outline(scanned),
            "blog [] 4\n"
            "  src [src] 4\n"
            "    A [src/A.php] 4\n");
  EXPECT_THAT(capture.lines(), ElementsAre(fmt::format(" WARN Skipping {}/ws/../shared/ outside the workspace root",
                                                       dir.path().native())));
  EXPECT_TRUE(find(*scanned, {"blog", "src", "A"})->dependencies.empty());
}

TEST(ScanPhpWorkspace, FilesWithoutNamespaceReadFullyQualifiedNamesAndUnreadableTextGivesNone) {
  TempDir dir;
  dir.write("composer.json", composer(R"("App\\": "src/")"));
  dir.write("src/Plain.php",
            "<?php\nuse App\\Models\\User;\nuse function App\\Support\\label;\nuse Other\\Thing;\nclass Plain {}\n");
  dir.write("src/Latin1.php", "<?php\n// caf\xe9\n");
  dir.write("src/\xff.php", php_file("App", "use App\\X\\Y;"));
  const ScanResult scanned = scan(dir);
  EXPECT_EQ(outline(scanned),
            "blog [] 9\n"
            "  src [src] 9\n"
            "    Plain [src/Plain.php] 5\n"
            "    unknown [src/\xef\xbf\xbd.php] 4\n");
  EXPECT_THAT(module_paths(*find(*scanned, {"blog", "src", "Plain"})),
              ElementsAre("blog src::Models::User", "blog src::Support"));
  EXPECT_THAT(module_paths(*find(*scanned, {"blog", "src", "unknown"})), ElementsAre("blog src::X::Y"));
}

// A class file beside the directory of its namespace is a node apart, and
// an import of the class names it so.
TEST(ScanPhpWorkspace, AClassFileBesideItsNamesakeDirectory) {
  TempDir dir;
  dir.write("composer.json", composer(R"("App\\": "src/")"));
  dir.write("src/Panel.php", php_file("App", "use App\\Panel\\Concerns\\HasId;"));
  dir.write("src/Panel/Concerns/HasId.php", php_file("App\\Panel\\Concerns"));
  dir.write("src/Panel/Page.php", php_file("App\\Panel", "use App\\Panel;\nuse App\\Panel\\Concerns;"));
  const ScanResult scanned = scan(dir);
  EXPECT_EQ(outline(scanned),
            "blog [] 12\n"
            "  src [src] 12\n"
            "    Panel [src/Panel] 8\n"
            "      Concerns [src/Panel/Concerns] 3\n"
            "        HasId [src/Panel/Concerns/HasId.php] 3\n"
            "      Page [src/Panel/Page.php] 5\n"
            "    Panel.php [src/Panel.php] 4\n");
  EXPECT_THAT(module_paths(*find(*scanned, {"blog", "src", "Panel.php"})),
              ElementsAre("blog src::Panel::Concerns::HasId"));
  EXPECT_THAT(module_paths(*find(*scanned, {"blog", "src", "Panel", "Page"})),
              ElementsAre("blog src::Panel.php", "blog src::Panel::Concerns"));
}

TEST(ScanPhpWorkspace, RootAndNonStringMappingsGiveNoModulesButStillResolve) {
  TempDir dir;
  dir.write("composer.json", composer(R"("Root\\": "", "App": "gone/", "Lib\\": 5, "Etc\\": [{}])"));
  dir.write("src/A.php", php_file("App"));
  dir.write("B.php", php_file("Root"));
  const ScanResult scanned = scan(dir);
  EXPECT_EQ(outline(scanned), "blog [] -\n");

  // App, mapped to a directory that does not exist, stays mapped: imports
  // under it name a module without a block.
  const PrefixDirectoryMap prefixes = {.directories = {{"Root", {""}}, {"App", {"gone"}}}};
  auto reference = resolve_use_name("App\\X", "Root", "blog", prefixes, false);
  ASSERT_TRUE(reference);
  EXPECT_EQ(reference->module_path, "gone::X");
}

// A prefix mapped to a list of directories: each is a module, and an import
// resolves where the autoloader finds the class's file (the longest prefix
// first, its directories in order), else to the first directory of the
// longest prefix.
TEST(ScanPhpWorkspace, APrefixMappedToSeveralDirectoriesResolvesWhereTheClassIs) {
  TempDir dir;
  dir.write("composer.json",
            composer(R"("Acme\\Support\\": ["lib/Macroable/", "lib/Collections", "lib/Conditionable/"],
                        "Acme\\": "src/")"));
  dir.write("lib/Macroable/Traits/Macroable.php", php_file("Acme\\Support\\Traits"));
  dir.write("lib/Collections/Arr.php", php_file("Acme\\Support"));
  dir.write("lib/Conditionable/Traits/Conditionable.php", php_file("Acme\\Support\\Traits"));
  dir.write("src/Support/Arr.php", php_file("Acme\\Support"));
  dir.write("src/Support/Str.php", php_file("Acme\\Support"));
  dir.write("src/Http/Kernel.php", php_file("Acme\\Http",
                                            "use Acme\\Support\\Traits\\Conditionable;\n"
                                            "use Acme\\Support\\Arr;\n"
                                            "use Acme\\Support\\Str;\n"
                                            "use Acme\\Support\\Missing;\n"
                                            "use Acme\\Support;\n"
                                            "use Acme\\Http\\Kernel;\n"));
  const ScanResult scanned = scan(dir);
  EXPECT_EQ(outline(scanned),
            "blog [] 24\n"
            "  lib [lib] 9\n"
            "    Collections [lib/Collections] 3\n"
            "      Arr [lib/Collections/Arr.php] 3\n"
            "    Conditionable [lib/Conditionable] 3\n"
            "      Traits [lib/Conditionable/Traits] 3\n"
            "        Conditionable [lib/Conditionable/Traits/Conditionable.php] 3\n"
            "    Macroable [lib/Macroable] 3\n"
            "      Traits [lib/Macroable/Traits] 3\n"
            "        Macroable [lib/Macroable/Traits/Macroable.php] 3\n"
            "  src [src] 15\n"
            "    Http [src/Http] 9\n"
            "      Kernel [src/Http/Kernel.php] 9\n"
            "    Support [src/Support] 6\n"
            "      Arr [src/Support/Arr.php] 3\n"
            "      Str [src/Support/Str.php] 3\n");
  ASSERT_TRUE(scanned);
  EXPECT_THAT(module_paths(*find(*scanned, {"blog", "src", "Http", "Kernel"})),
              ElementsAre("blog lib::Conditionable::Traits::Conditionable", "blog lib::Collections::Arr",
                          "blog src::Support::Str", "blog lib::Macroable::Missing", "blog lib::Macroable",
                          "blog src::Http::Kernel"));
}

TEST(ScanPhpWorkspace, SymbolicLinkLoopsEnd) {
  TempDir dir;
  dir.write("composer.json", composer(R"("App\\": "src/")"));
  dir.write("src/Deep/A.php", php_file("App"));
  std::filesystem::create_directory_symlink("..", dir.path() / "src/Deep/up");
  std::filesystem::create_directory_symlink(dir.path().parent_path(), dir.path() / "src/out");
  support::log::Capture log;
  EXPECT_EQ(outline(scan(dir)),
            "blog [] 3\n"
            "  src [src] 3\n"
            "    Deep [src/Deep] 3\n"
            "      A [src/Deep/A.php] 3\n");
  EXPECT_THAT(log.lines(), ::testing::ElementsAre(" WARN Skipping " + (dir.path() / "src/out").string() +
                                                  " outside the workspace root"));
}

TEST(ScanPhpWorkspace, PackageFilterKeepsOnlyListedPackages) {
  TempDir dir;
  dir.write("composer.json", composer(R"("App\\": "src/")"));
  dir.write("src/A.php", php_file("App"));
  ScanConfig config;
  config.package_filter = std::vector<std::string>{"Blog", "other"};
  EXPECT_EQ(outline(scan(dir, config)), "");
  config.package_filter = std::vector<std::string>{"blog"};
  EXPECT_EQ(outline(scan(dir, config)), "blog [] 3\n  src [src] 3\n    A [src/A.php] 3\n");
}

// A mapped directory that cannot be listed ends the scan; one below it is
// left out with a WARN line. Running as root reads everything, so each scan
// runs in a child that gives up its privileges first.
TEST(ScanPhpWorkspaceDeathTest, UnreadableListingsFailAtTheTopAndAreLeftOutBelow) {
  namespace stdfs = std::filesystem;
  TempDir dir;
  dir.write("composer.json", composer(R"("App\\": "src/", "Lib\\": "lib/")"));
  dir.write("src/A.php", php_file("App"));
  dir.write("src/Locked/B.php", php_file("App"));
  dir.write("lib/C.php", php_file("Lib"));
  stdfs::permissions(dir.path(), stdfs::perms::owner_all | stdfs::perms::others_exec);
  // Listable by nobody but root.
  const auto unlistable = stdfs::perms::owner_exec | stdfs::perms::group_exec | stdfs::perms::others_exec;
  stdfs::permissions(dir.path() / "src/Locked", unlistable);

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto scan_unprivileged = [&] {
    testkit::as_nobody([&] {
      support::log::Capture log;
      std::cerr << "<" << outline(scan(dir)) << ">";
      for (const std::string& line : log.lines()) std::cerr << line << "|";
    });
    testkit::end_child(dir, 0);
  };
  EXPECT_EXIT(scan_unprivileged(), ::testing::ExitedWithCode(0),
              "<blog \\[\\] 6\n"
              "  lib \\[lib\\] 3\n    C \\[lib/C.php\\] 3\n"
              "  src \\[src\\] 3\n    A \\[src/A.php\\] 3\n>"
              " WARN Skipping /[^ ]*/src/Locked: Permission denied \\(os error 13\\)\\|");

  stdfs::permissions(dir.path() / "lib", unlistable);
  EXPECT_EXIT(scan_unprivileged(), ::testing::ExitedWithCode(0), "<error: Permission denied \\(os error 13\\)>");

  for (const char* locked : {"src/Locked", "lib"}) stdfs::permissions(dir.path() / locked, stdfs::perms::owner_all);
}

TEST(ScanPhpWorkspace, ManifestErrorsEndTheScan) {
  TempDir dir;
  dir.write("composer.lock", "{}");
  EXPECT_EQ(outline(scan(dir)), fmt::format("error: composer.json not found at {}/composer.json", dir.path().native()));
  dir.write("composer.json", composer(""));
  EXPECT_EQ(outline(scan(dir)), "error: No PSR-4 autoload mappings found in composer.json");
}

}  // namespace
}  // namespace quillbarrow::scanner::php::module_scanner
