#include "scanner/php/class_names.h"

#include <string>
#include <vector>

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillbarrow::scanner::php::class_names {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// "use|code NAME @LINE" per name, uses first.
std::vector<std::string> names_of(std::string_view source) {
  const syntax::Tree tree = syntax::parse(syntax::Grammar::Php, source);
  const FileNames names = read_file_names(tree, source);
  std::vector<std::string> out;
  for (const UseClause& use : names.uses) {
    const char* kind = use.kind == Imported::Class ? "use" : use.kind == Imported::Function ? "use function" : "use const";
    out.push_back(fmt::format("{} {} @{}", kind, use.name, use.line));
  }
  for (const CodeName& code : names.code) out.push_back(fmt::format("code {} @{}", code.name, code.line));
  return out;
}

struct NamesCase {
  std::string_view source;
  std::vector<std::string> expected;
};

// Each `use` clause names what PHP imports: a grouped one joins the group's
// prefix, a leading "\" is dropped, `function` and `const` stand on the
// declaration or on a clause.
TEST(ReadFileNames, UseClausesAsPhpImportsThem) {
  const NamesCase cases[] = {
      {"<?php namespace N;\nuse App\\A\\{X, Z};", {"use App\\A\\X @2", "use App\\A\\Z @2"}},
      {"<?php namespace N;\nuse App\\{A\\X as X2, B\\Y};", {"use App\\A\\X @2", "use App\\B\\Y @2"}},
      {"<?php namespace N;\nuse App\\A\\{X as X4};", {"use App\\A\\X @2"}},
      {"<?php namespace N;\nuse App\\{\n  A,\n  B\\C,\n};", {"use App\\A @2", "use App\\B\\C @2"}},
      {"<?php namespace N;\nuse Single;\nuse \\Lead\\X, Other\\Y as Z;",
       {"use Single @2", "use Lead\\X @3", "use Other\\Y @3"}},
      {"<?php namespace N;\nuse function App\\f;\nuse const App\\C;\nuse App\\{function g, const D, E};",
       {"use function App\\f @2", "use const App\\C @3", "use function App\\g @4", "use const App\\D @4",
        "use App\\E @4"}},
      {"<?php namespace N;\nuse function App\\{f, g};", {"use function App\\f @2", "use function App\\g @2"}},
  };
  for (const NamesCase& c : cases) EXPECT_EQ(names_of(c.source), c.expected) << c.source;
}

// Names in code, each made fully qualified as PHP does: a leading "\" is
// written in full, `namespace\` is the current namespace, the first segment
// goes through the imports (any letter case) and else the current
// namespace. One per class at its first use; a class a `use` line imports
// has that line, and the names PHP reserves are none.
TEST(ReadFileNames, NamesInCodeAsPhpResolvesThem) {
  const NamesCase cases[] = {
      {"<?php\nnamespace App\\Web;\nuse App\\Models\\User;\nuse App\\Models as M;\n"
       "class Page extends Base implements \\Countable, Shown {\n"
       "  use HasId, \\App\\Traits\\Named;\n"
       "  public function f(User $u, ?Form $f, A|B $ab, self $s, int $i): static {\n"
       "    new user();\n"
       "    new M\\Post();\n"
       "    new namespace\\Sub\\Widget();\n"
       "    Helper::run(); Config::LIMIT; Registry::$items; Kernel::class;\n"
       "    if ($x instanceof Shown) {}\n"
       "    try {} catch (NotFound | \\RuntimeException $e) {}\n"
       "    static::x(); self::y(); parent::z(); new static(); new self();\n"
       "    new Base();\n"
       "    return $this;\n"
       "  }\n"
       "  private Cache $cache;\n"
       "}\n",
       {"use App\\Models\\User @3", "use App\\Models @4", "code App\\Web\\Base @5", "code Countable @5",
        "code App\\Web\\Shown @5", "code App\\Web\\HasId @6", "code App\\Traits\\Named @6",
        "code App\\Web\\Form @7", "code App\\Web\\A @7", "code App\\Web\\B @7", "code App\\Models\\Post @9",
        "code App\\Web\\Sub\\Widget @10", "code App\\Web\\Helper @11", "code App\\Web\\Config @11",
        "code App\\Web\\Registry @11", "code App\\Web\\Kernel @11", "code App\\Web\\NotFound @13",
        "code RuntimeException @13", "code App\\Web\\Cache @18"}},
      // Without a namespace names are global; each namespace has its own
      // imports.
      {"<?php\nnew Plain();\nnamespace A;\nuse X\\Y;\nnew Y();\nnamespace B;\nnew Y();\n",
       {"use X\\Y @4", "code Plain @2", "code B\\Y @7"}},
      {"<?php namespace A { use X\\Y as Z; new Z(); } namespace B { new Z(); }", {"use X\\Y @1", "code B\\Z @1"}},
      {"<?php namespace A;\nfunction f(): void { strlen('x'); foo(); $x->bar(); }\n", {}},
  };
  for (const NamesCase& c : cases) EXPECT_EQ(names_of(c.source), c.expected) << c.source;
}

TEST(ReadFileNames, DeclaredClassesAndTheStatementOfFirstUse) {
  const std::string_view source =
      "<?php\nnamespace App;\nclass A {}\ninterface I {}\ntrait T {}\nenum E {}\nnamespace Other;\n"
      "final class B {\n  public function f() {\n      return new \\App\\A();\n  }\n}\n";
  const syntax::Tree tree = syntax::parse(syntax::Grammar::Php, source);
  const FileNames names = read_file_names(tree, source);
  EXPECT_THAT(names.declared, ElementsAre("App\\A", "App\\I", "App\\T", "App\\E", "Other\\B"));
  ASSERT_EQ(names.code.size(), 1u);
  EXPECT_EQ(names.code[0].statement, "return new \\App\\A();");
  EXPECT_THAT(read_file_names(syntax::parse(syntax::Grammar::Php, "<?php\n"), "<?php\n").code, IsEmpty());
}

TEST(ResolveWrittenName, FollowsPhpsRules) {
  const std::unordered_map<std::string, std::string> imports = {{"user", "App\\Models\\User"}, {"m", "App\\Models"}};
  struct Case {
    std::string_view written;
    std::string_view namespace_name;
    std::string_view expected;
  };
  const Case cases[] = {
      {"\\X\\Y", "N", "X\\Y"},          {"USER", "N", "App\\Models\\User"}, {"M\\Post", "N", "App\\Models\\Post"},
      {"User\\Sub", "N", "App\\Models\\User\\Sub"}, {"Other\\C", "N", "N\\Other\\C"}, {"C", "", "C"},
      {"namespace\\C", "N\\M", "N\\M\\C"}, {"Namespace\\C", "", "C"}, {"Self", "N", ""},
      {"parent", "N", ""},              {"iterable", "N", ""},               {"Iterator", "N", "N\\Iterator"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_written_name(c.written, c.namespace_name, imports), c.expected) << c.written;
  }
}

}  // namespace
}  // namespace quillbarrow::scanner::php::class_names
