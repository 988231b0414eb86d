/*
 * Checks that a statement text keeps at most kStatementLimit bytes, cut on a character boundary
 * and followed by an ellipsis. It also checks that copies share one allocation even across
 * threads, that the text builds and compares like a string, and that documents write and read the
 * kept text.
 */
#include "core/statement_text.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "core/workspace.h"
#include "core/workspace_json.h"

namespace quillbarrow::core {
namespace {

const std::string kEllipsis = "…";

TEST(StatementText, LongTextsAreCutAtACharacterBoundary) {
  const std::string a1024(1024, 'a');
  struct Case {
    std::string text;
    std::string kept;
  };
  // A multibyte character that would cross the limit is dropped whole: 1023 a's then é (2 bytes)
  // would need 1025 bytes, so 1023 are kept. 1021 a's then → end exactly at 1024, so the arrow
  // stays.
  const Case cases[] = {
      {"", ""},
      {"import a from 'a';", "import a from 'a';"},
      {a1024, a1024},
      {a1024 + "b", a1024 + kEllipsis},
      {std::string(1023, 'a') + "é" + "b", std::string(1023, 'a') + kEllipsis},   // 2-byte character at 1023
      {std::string(1022, 'a') + "→" + "b", std::string(1022, 'a') + kEllipsis},   // 3-byte character at 1022
      {std::string(1021, 'a') + "😀" + "b", std::string(1021, 'a') + kEllipsis},  // 4-byte character at 1021
      {std::string(1021, 'a') + "→" + "b", std::string(1021, 'a') + "→" + kEllipsis},
      {std::string(1020, 'a') + std::string(8, '\x80'), std::string(1020, 'a') + "\x80" + kEllipsis},  // invalid
      {std::string(200'000, 'x'), std::string(1024, 'x') + kEllipsis},
  };
  for (const Case& c : cases) {
    const StatementText text(c.text);
    EXPECT_EQ(text.view(), c.kept) << c.text.size();
    // A cut text read back (the validation document is) stays as it is.
    EXPECT_EQ(StatementText(text.view()), c.kept) << c.text.size();
    // Texts that the references of one statement share are cut the same way.
    std::string shared = c.text;
    cut_long_text(shared);
    EXPECT_EQ(shared, c.kept) << c.text.size();
    cut_long_text(shared);
    EXPECT_EQ(shared, c.kept) << c.text.size();
    // A reference cuts its package and module path the same way.
    const DependencyReference reference(c.text, c.text, c.text);
    EXPECT_EQ(reference.package, c.kept) << c.text.size();
    EXPECT_EQ(reference.module_path, c.kept) << c.text.size();
    EXPECT_EQ(reference.item, c.text) << c.text.size();  // one per name: kept whole
  }
}

TEST(StatementText, CopiesShareOneText) {
  const std::string long_text = "import { " + std::string(5000, 'n') + " } from './x';";
  const SourceLocation location{"src/a.ts", 1, long_text};
  // All 1000 copies point at the location's one block.
  std::vector<SourceLocation> copies(1000, location);
  for (const SourceLocation& copy : copies) EXPECT_TRUE(copy.statement.shares_with(location.statement));

  // Copies made and dropped on many threads at once keep the count right.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10'000; ++i) {
        StatementText copy = location.statement;
        StatementText moved = std::move(copy);
        // The source is over the limit, so every copy holds the cut size, 1024 plus 3 bytes.
        EXPECT_EQ(moved.size(), kStatementLimit + kEllipsis.size());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Dropping the copies leaves the location's count above zero, so its text stays readable.
  copies.clear();
  EXPECT_EQ(location.statement.view().substr(0, 9), "import { ");
}

TEST(StatementText, BuildsAndComparesLikeAText) {
  const std::string owned = "use a;";
  const std::string_view view = owned;
  const SourceLocation from_string{"f", 1, owned};
  const SourceLocation from_view{"f", 1, view};
  const SourceLocation from_literal{"f", 1, "use a;"};
  EXPECT_EQ(from_string, from_view);
  EXPECT_EQ(from_view, from_literal);
  EXPECT_TRUE(from_literal.statement == "use a;");
  EXPECT_TRUE(from_literal.statement == owned);
  EXPECT_TRUE(from_literal.statement == view);
  EXPECT_TRUE("use a;" == from_literal.statement);
  EXPECT_FALSE(from_literal.statement == "use b;");
  const std::string_view converted = from_literal.statement;
  EXPECT_EQ(converted, "use a;");
  EXPECT_TRUE(StatementText().empty());
  // An empty text allocates nothing, so it equals the default.
  EXPECT_EQ(StatementText(""), StatementText());
}

TEST(StatementText, DocumentsWriteAndReadTheKeptText) {
  const std::string long_text(2000, 's');
  const SourceLocation location{"a.php", 4, long_text};
  const std::string written = codec::write_json_compact(location);
  // The compact document holds the cut text, not the 2000 source bytes.
  EXPECT_EQ(written, R"({"file":"a.php","line":4,"statement":")" + std::string(1024, 's') + kEllipsis + "\"}");

  auto read = codec::read_json<SourceLocation>(written);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, location);
  // The positional form is read into a location whose long text is cut when built, so it equals
  // the original.
  auto read_long = codec::read_json<SourceLocation>(R"(["a.php", 4, ")" + long_text + "\"]");
  ASSERT_TRUE(read_long) << read_long.error().message;
  EXPECT_EQ(read_long->statement, location.statement);
}

}  // namespace
}  // namespace quillbarrow::core
