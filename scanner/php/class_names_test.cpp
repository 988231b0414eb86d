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
  for (const CodeName& call : names.calls) {
    out.push_back(fmt::format("call {}{} @{}", call.name, call.falls_back ? " (or global)" : "", call.line));
  }
  for (const std::string& function : names.functions) out.push_back("function " + function);
  for (const std::string& constant : names.constants) out.push_back("const " + constant);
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
      // The word after `use` holds for every clause of a list.
      {"<?php namespace N;\nuse function A\\f, B\\g;\nuse const A\\C, B\\D;",
       {"use function A\\f @2", "use function B\\g @2", "use const A\\C @3", "use const B\\D @3"}},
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
      // A comment before the class created does not hide it.
      {"<?php\nnew /* why */ Made();\n", {"code Made @2"}},
      {"<?php\nnew Plain();\nnamespace A;\nuse X\\Y;\nnew Y();\nnamespace B;\nnew Y();\n",
       {"use X\\Y @4", "code Plain @2", "code B\\Y @7"}},
      {"<?php namespace A { use X\\Y as Z; new Z(); } namespace B { new Z(); }", {"use X\\Y @1", "code B\\Z @1"}},
  };
  for (const NamesCase& c : cases) EXPECT_EQ(names_of(c.source), c.expected) << c.source;
}

// Attributes name classes wherever they stand, grouped or one by one, with
// arguments or without.
TEST(ReadFileNames, AttributesAreClassNames) {
  const NamesCase cases[] = {
      {"<?php\nnamespace App;\nuse Attr\\Route;\n#[Route('/'), \\Attr\\Cached]\nclass C {\n"
       "  #[Inject] private ?Dep $d;\n  #[Sub\\Marker(new Opt())] public const X = 1;\n"
       "  #[Get] public function f(#[Sensitive] string $p) {}\n}\n#[Pure]\nfunction g() {}\n"
       "enum E { #[Label('a')] case A; }\n$h = #[Lazy] fn() => 1;\n",
       {"use Attr\\Route @3", "code Attr\\Cached @4", "code App\\Inject @6", "code App\\Dep @6",
        "code App\\Sub\\Marker @7", "code App\\Opt @7", "code App\\Get @8", "code App\\Sensitive @8", "code App\\Pure @10",
        "code App\\Label @12", "code App\\Lazy @13", "function App\\g"}},
  };
  for (const NamesCase& c : cases) EXPECT_EQ(names_of(c.source), c.expected) << c.source;
}

// Calls of functions by name: an unqualified one in a namespace is the
// namespace's function with the global one behind it; `use function`
// imports (per namespace, by alias) are their own references; qualified
// calls resolve as PHP resolves qualified names. Functions and constants
// declared outside classes are the file's; class constants are not.
TEST(ReadFileNames, FunctionCallsAndDeclarations) {
  const NamesCase cases[] = {
      {"<?php\nnamespace App;\nuse function Lib\\helper;\nuse function Lib\\other as alias;\nuse Lib\\Util;\n"
       "helper(); Alias(); local(); LOCAL(); \\Lib\\helper(); \\strlen('x');\n"
       "Util\\fmt(); namespace\\here(); Sub\\deep(); $f(); $o->m(); Cls::s();\n"
       "function local() { if (!function_exists('inner')) { function inner() {} } }\n"
       "const LIMIT = 1, MAX = 2;\nclass K { const NOT = 3; }\nenum En { const NOR = 4; }\n",
       {"use function Lib\\helper @3", "use function Lib\\other @4", "use Lib\\Util @5", "code App\\Cls @7",
        "call App\\local (or global) @6", "call strlen @6", "call Lib\\Util\\fmt @7", "call App\\here @7",
        "call App\\Sub\\deep @7", "call App\\function_exists (or global) @8", "function App\\local",
        "function App\\inner", "const App\\LIMIT", "const App\\MAX"}},
      {"<?php\nnamespace {\nfunction g() {}\ng();\n}\nnamespace B { use function A\\g; g(); }\nnamespace C { g(); }\n",
       {"use function A\\g @6", "call g @4", "call C\\g (or global) @7", "function g"}},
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
