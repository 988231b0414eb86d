// The token reader against the parse: every text must give the same names,
// lines and statements included, whether the reader is sure of it or leaves
// it to the parse.

#include "scanner/php/name_lexer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/fs.h"
#include "support/paths.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::php::name_lexer {
namespace {

namespace stdfs = std::filesystem;
using class_names::FileNames;

// Both readings of `source` agree; true when the reader was sure of it.
bool agree(std::string_view source, std::string_view what) {
  // The reader runs first and on its own, with no tree, as a scan would use it; the parse is made
  // whatever the reader returns, though it is only compared when the reader gave names.
  const std::optional<FileNames> lexed = lex_file_names(source);
  const syntax::Tree tree = syntax::parse(syntax::Grammar::Php, source);
  // When the reader is unsure it returns none and there is nothing to compare here; whether that
  // outcome was expected is judged by the caller from the return value, so a text left to the
  // parse never fails inside this function.
  if (lexed) {
    // Both sides go through class_names::listing, so any difference that listing shows fails the
    // case, and `what` names the file or the shape in the failure message.
    EXPECT_EQ(class_names::listing(*lexed), class_names::listing(class_names::read_file_names(tree, source))) << what;
  }
  return lexed.has_value();
}

// Every PHP file of the two corpora must be one the reader is sure of and reads like the parse: a
// file the reader leaves to the parse fails through the EXPECT_TRUE below, not only a file it
// reads differently.
TEST(NameLexer, TestCorporaReadAlikeWithoutParse) {
  std::size_t files = 0;
  for (const char* corpus : {"scanner/php/testdata", "tests/e2e"}) {
    // The walk descends into every subdirectory of each corpus; entries that are not regular files
    // with the extension php are passed over.
    for (const stdfs::directory_entry& entry : stdfs::recursive_directory_iterator(testkit::source_path(corpus))) {
      if (!entry.is_regular_file() || support::paths::extension(entry.path().native()) != "php") continue;
      const support::Result<std::string> text = support::fs::read_source(entry.path());
      // A file that cannot be read is skipped and not counted, so it neither passes nor fails on
      // its own; the count check after the loop still catches corpora that yield too few readable
      // files.
      if (!text) continue;
      ++files;
      EXPECT_TRUE(agree(*text, entry.path().native())) << entry.path();
    }
  }
  // Guards against a walk that found almost nothing, such as a wrong root: with ten or fewer files
  // the checks in the loop could pass with next to nothing tested.
  EXPECT_GT(files, 10u);
}

// One hand-written text, the name its failures are reported under, and the outcome the reader must
// give; when `lexed` is true its names must also match the parse.
struct Shape {
  const char* name;
  const char* text;
  bool lexed;  // the reader is expected to be sure of it
};

// The true cases cover forms the reader takes apart, from grouped uses and attributes to heredocs
// and text outside the tags; the false ones cover text it must give up on: unterminated literals
// and comments, unbalanced or mismatched nesting, bytes outside ASCII, and forms the language
// rejects but the grammar reads its own way. A false case must stay false: a reader that became
// sure of one fails even when its names match the parse.
const Shape kShapes[] = {
    {"namespaces, uses and declarations",
     "<?php\ndeclare(strict_types=1);\nnamespace App\\Web;\n\nuse App\\Models\\{User, Post as P};\n"
     "use function App\\Support\\{format, slug as s};\nuse const App\\LIMIT, App\\MAX;\nuse function a\\f, a\\g;\n"
     "use \\Lead\\X, Other\\Y as Z;\n\n#[Route('/'), \\Attr\\Cached(new Opt())]\n"
     "final class Page extends Base implements \\Countable, Shown\n{\n    use HasId, \\App\\Named { HasId::id insteadof Named; }\n"
     "    public const string|Label NAME = Label::X, OTHER = 2;\n    private ?Cache $cache = null;\n"
     "    public private(set) A&B $ab;\n    protected static (C&D)|null $dnf;\n\n"
     "    public function __construct(#[Inject] private readonly Dep $dep, int ...$rest) {}\n\n"
     "    public function f(User $u, ?Form &$f = new Form(), P|Q $pq): static|R\n    {\n"
     "        $x = new user(); new M\\Post(); new namespace\\Sub\\Widget(); new static(); new $class();\n"
     "        Helper::run(); Config::LIMIT; Registry::$items; Kernel::class; static::x(); parent::y();\n"
     "        if ($x instanceof Shown || $u->p instanceof \\Other\\T) {}\n"
     "        try {} catch (NotFound | \\RuntimeException $e) {} catch (Last) {}\n"
     "        $c = function (A $a) use ($x, &$y): B { return fn(C $c): D => new E(); };\n"
     "        format('x'); s(); \\strlen('y'); Sub\\deep(); namespace\\here(); isset($a); empty($b); die();\n"
     "        yield from gen(); list($a) = $b; $o->m(); $o?->n(); Cls::s(); strlen(...);\n"
     "        return match ($u) { A::B => exit(1), default => null };\n    }\n\n"
     "    abstract protected function g(): ?Ret;\n}\n\n"
     "interface Shown extends Base, \\Stringable { public function show(): string; }\n"
     "trait T { public function t(): void { exit(); } }\n"
     "enum Suit: string implements HasLabel { case Hearts = 'h'; const Wild = Suit::Hearts; }\n"
     "$anon = new class($x) extends Base implements I { public function f(T $t): U {} };\n"
     "function helper(): void { if (!function_exists('inner')) { function inner() {} } }\n"
     "const TOP = 1, NEXT = TOP + 1;\n",
     true},
    {"braced namespaces and the global one",
     "<?php\nnamespace A { use X\\Y as Z; new Z(); function fa() {} }\nnamespace { new Z(); const G = 1; f(); }\n", true},
    {"text outside the tags", "<html>\n<?php if ($a): ?>\n  <b><?= Foo::bar() ?></b>\n<?php endif; new A(); ?>\n</html>\n",
     true},
    {"a close tag inside strings and comments",
     "<?php\n$a = \"?>\"; $b = '?>'; $c = `ls ?>`;\n// a comment ends here ?> text <?php new A();\n# and here ?>\n<?php new B();\n",
     true},
    {"heredocs and nowdocs holding code",
     "<?php\nnamespace N;\n$x = <<<EOT\nuse Fake\\Thing;\nnew Fake(); {$a->b} ${c}\nEOT;\n$y = <<<'RAW'\n"
     "new Raw(); {$this->f(new Q)}\nRAW;\n$z = [<<<\"IND\"\n    indented\n    IND, new After()];\nuse Real\\Thing;\n",
     true},
    {"plain interpolation",
     "<?php\n$s = \"{$a->b} {$c['k']} $d[0] $e->f ${g} {$h->i($j, 'k', [1])} {$l[\"m\"]}\"; new A();\n", true},
    {"named arguments and a readonly anonymous class",
     "<?php\nf(class: $m::class, namespace: 'n', array: [A::B]);\n$c = new readonly class () extends Base {};\n", true},
    {"comments hide names", "<?php\n// new A();\n/* use B; new C(); */\n/** @var D */\n# new E();\nnew F();\n", true},
    {"a comment between new and the class", "<?php\n$a = new /* why */ Made();\n#[/* c */ Attr]\nclass C {}\n", true},
    {"a name and a qualified name apart", "<?php\nthrow w \\LogicException();\n", false},
    // Text the language rejects and the grammar reads its own way.
    {"a keyword joined to a name", "<?php\n$a = new\\DateTime();\n", false},
    {"a keyword where a class stands", "<?php\ntry {} catch (instanceof \\Throwable $e) {}\n", false},
    {"a statement's keyword inside an expression", "<?php\n$a = return (new A);\n", false},
    {"a dollar before white space", "<?php\n$ f();\n", false},
    {"attributes on every target",
     "<?php\nnamespace App;\n#[A]\nclass C {\n  #[B] public int $p;\n  #[Sub\\D(new Opt())] public const X = 1;\n"
     "  #[E] public function f(#[F] string $p) {}\n}\n#[G, H(1)]\nfunction g() {}\nenum En { #[I] case A; }\n"
     "$h = #[J] fn() => 1;\n$k = #[K] static function () {};\n",
     true},
    {"instanceof after a variable chain", "<?php\nif ($a->b[0]->c instanceof X || $a->{$b} instanceof Y) {}\n", true},
    {"instanceof after a member expression on a static call", "<?php\nif (A::b()->{$c} instanceof D) {}\n", false},
    {"statements after a closing and an opening tag",
     "<?php if ($a): ?>\n<p><?php if (isset($b)): ?>x<?php endif; ?></p>\n<?php endif; new A();\n", true},
    {"instanceof after an operand holding a class", "<?php\nif ((new A) instanceof B) {}\n", false},
    {"instanceof after a static call", "<?php\nif (A::make() instanceof B) {}\n", false},
    {"interpolation holding code", "<?php\n$s = \"{$this->f(new A)}\";\n", false},
    {"heredoc ending before other text", "<?php\n$s = <<<EOT\nx\nEOT . 'y';\n", false},
    {"unterminated string", "<?php\nnew A();\n$s = 'open\nnew B();\n", false},
    {"unterminated double-quoted string", "<?php\nnew A();\n$s = \"open\n", false},
    {"unterminated heredoc", "<?php\n$s = <<<EOT\nuse A;\n", false},
    {"unterminated comment", "<?php\nnew A();\n/* open\n", false},
    {"unbalanced braces", "<?php\nfunction f() {\n  new A();\n", false},
    {"a closing brace too many", "<?php\n}\nnew A();\n", false},
    {"mismatched brackets", "<?php\n$a = [1, 2);\n", false},
    {"property hooks", "<?php\nclass C { public string $s { get => 'x'; } }\n", false},
    {"readonly parameter without visibility", "<?php\nclass C { function __construct(readonly string $s) {} }\n", false},
    {"a name outside ASCII", "<?php\nnew Caf\xc3\xa9();\n", false},
    {"text that is not UTF-8", "<?php\n$s = 'caf\xe9';\nnew A();\n", false},
    {"halt compiler", "<?php\nnew A();\n__halt_compiler();\n}}} raw", false},
};

// A shape fails in two ways: names that differ from the parse, checked inside agree, or a reader
// that is sure where the shape expects it to leave the text to the parse, or the other way round.
TEST(NameLexer, ShapesReadAlikeOrAreLeftToTheParse) {
  for (const Shape& shape : kShapes) EXPECT_EQ(agree(shape.text, shape.name), shape.lexed) << shape.name;
}

// Nesting is followed without recursion: deep but balanced nesting is read,
// and deep nesting that does not close is left to the parse.
TEST(NameLexer, DeepNestingNeitherRecursesNorOverflows) {
  // Deep enough that following each level with a recursive call would put the call stack at risk,
  // which is what the reader's own stack avoids.
  constexpr std::size_t kDepth = 200000;
  std::string nested = "<?php\nfunction f() {\n";
  // A function body with 200000 balanced braces around a single `new A();`, so one name is
  // expected, found at the innermost level.
  nested += std::string(kDepth, '{') + "new A();" + std::string(kDepth, '}') + "\n}\n";
  const std::optional<FileNames> read = lex_file_names(nested);
  ASSERT_TRUE(read.has_value());
  // Exactly one entry in `code`, named A: the braces around it add no names of their own.
  ASSERT_EQ(read->code.size(), 1u);
  EXPECT_EQ(read->code[0].name, "A");
  // 200000 parentheses that never close must give none, not overflow.
  EXPECT_FALSE(lex_file_names("<?php\n" + std::string(kDepth, '(') + "\n").has_value());
  // 200000 '[' each met by ')': every pair is mismatched, and the reader must refuse this at any
  // depth, as in the shallow "mismatched brackets" shape.
  EXPECT_FALSE(lex_file_names("<?php\n" + std::string(kDepth, '[') + std::string(kDepth, ')') + "\n").has_value());
}

}  // namespace
}  // namespace quillbarrow::scanner::php::name_lexer
