/*
 * Checks Regex against its header's promises: compile errors, Unicode-aware classes and invalid
 * UTF-8 subjects, how find_all steps, numbered and named captures, the replacement syntax, a
 * megabyte-long lazy span, a backtracking-heavy pattern, and one Regex shared by many threads.
 */
#include "support/regex.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pool.h"

namespace quillbarrow::support {
namespace {

// A failed compile records a test failure, and then value() throws std::bad_variant_access from
// std::get, which ends the test.
Regex compiled(std::string_view pattern, std::uint32_t flags = Regex::None) {
  Result<Regex> regex = Regex::compile(pattern, flags);
  if (!regex.ok()) ADD_FAILURE() << regex.error().message;
  return std::move(regex).value();
}

// The texts are copied into strings so the result does not depend on the views inside each
// Captures.
std::vector<std::string> all_texts(const Regex& regex, std::string_view subject) {
  std::vector<std::string> out;
  for (const Captures& m : regex.find_all(subject)) out.emplace_back(m.text());
  return out;
}

TEST(Regex, CompileErrorsCarryPcreTextAndOffset) {
  EXPECT_EQ(Regex::compile("(ab").error().message, "missing closing parenthesis at offset 3");
  // Fails because the minimum 2 exceeds the maximum 1.
  EXPECT_FALSE(Regex::compile("a{2,1}").ok());
}

TEST(Regex, ClassesAreUnicodeAware) {
  // \w+ stops at the apostrophe, so the first match is "l".
  EXPECT_EQ(compiled(R"(\w+)").find("l'étape")->text(), "l");
  // Under Unicode properties, "é" and "ß" are word characters, so each word is matched whole.
  EXPECT_EQ(all_texts(compiled(R"(\w+)"), "étape Straße"), (std::vector<std::string>{"étape", "Straße"}));
  // U+00A0 (no-break space) counts as \s.
  EXPECT_TRUE(compiled(R"(^a\sb$)").is_match("a\u00A0b"));
  EXPECT_TRUE(compiled("ÉTÉ", Regex::CaseInsensitive).is_match("été"));
  // Invalid UTF-8 in a subject never matches but does not stop the search.
  EXPECT_EQ(compiled("b").find("a\xFF" "b")->start(), 2u);
  EXPECT_FALSE(compiled(".").is_match("\xFF"));
}

TEST(Regex, FindAllIsLeftToRightAndNonOverlapping) {
  struct Case { std::string_view pattern, subject; std::vector<std::string> matches; };
  for (const Case& c : {
           // "aa" in "aaaaa" matches at 0 and at 2; the last "a" alone does not match.
           Case{"aa", "aaaaa", {"aa", "aa"}},
           Case{"a*", "baaa", {"", "aaa", ""}},
           Case{"x*", "é", {"", ""}},  // an empty match steps a whole character
           Case{"a|ab", "ab", {"a"}},  // leftmost-first, not longest
           Case{R"(\d+)", "no digits", {}},
       }) {
    EXPECT_EQ(all_texts(compiled(c.pattern), c.subject), c.matches) << c.pattern;
  }
  // Starting at 1 skips the "a" at 0.
  EXPECT_EQ(compiled("a").find("aXa", 1)->start(), 2u);
}

TEST(Regex, CapturesNumberedAndNamed) {
  const Regex regex = compiled(R"((?<group>[\w.]+):(?<name>[\w-]+)(?::(\d+))?)");
  // Three groups plus group 0; the unnamed third group is index 3.
  EXPECT_EQ(regex.group_count(), 4u);
  EXPECT_EQ(regex.group_index("name"), 2u);
  EXPECT_EQ(regex.group_index("missing"), std::nullopt);
  const auto m = regex.find("use org.x:core-lib here");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text(), "org.x:core-lib");
  EXPECT_EQ(m->group(1), "org.x");
  EXPECT_EQ(m->named("name"), "core-lib");
  // No ":digits" follows "core-lib", so the optional group is unset.
  EXPECT_EQ(m->group(3), std::nullopt);  // optional group that took no part
  EXPECT_EQ(m->group(9), std::nullopt);
  EXPECT_EQ(m->named("nope"), std::nullopt);
  // The first match "a:b:1" fills group 3; the second match, "c:d", starts after it.
  const auto all = regex.find_all("a:b:1 c:d");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].group(3), "1");
  EXPECT_EQ(all[1].group(1), "c");
}

TEST(Regex, ReplaceFirst) {
  // In "[a=1, b=2]" the first match is "a=1", with key "a" and group 2 "1".
  const Regex regex = compiled(R"((?<key>\w+)=(\w+))");
  struct Case { std::string_view replacement, result; };
  for (const Case& c : {
           Case{"", "[, b=2]"},
           Case{"$2=$1", "[1=a, b=2]"},
           Case{"${key}!", "[a!, b=2]"},
           Case{"$key_x", "[, b=2]"},  // the longest name: "key_x" does not exist
           Case{"${key}_x", "[a_x, b=2]"},
           Case{"$$1", "[$1, b=2]"},
           Case{"$9|$", "[|$, b=2]"},
       }) {
    EXPECT_EQ(regex.replace_first("[a=1, b=2]", c.replacement), c.result) << c.replacement;
  }
  EXPECT_EQ(regex.replace_first("nothing here", "x"), "nothing here");
}

// A 1 MiB lazy span needs more than the default JIT stack.
TEST(Regex, LongLazySpanMatches) {
  const std::string body(1 << 20, 'x');
  const std::string pom = "<project><parent>" + body + "</parent><artifactId>app</artifactId></project>";
  const Regex parent = compiled(R"(<parent>[\s\S]*?</parent>)");
  const auto m = parent.find(pom);
  ASSERT_TRUE(m);
  // 17 is "<parent>" (8 bytes) plus "</parent>" (9 bytes).
  EXPECT_EQ(m->text().size(), body.size() + 17);
  EXPECT_EQ(parent.replace_first(pom, ""), "<project><artifactId>app</artifactId></project>");
}

TEST(Regex, CatastrophicBacktrackingEndsAsNoMatch) {
  const std::string subject = std::string(40, 'a') + "!";
  // There is no match either way; the test checks that the attempt returns rather than trying
  // every way 40 "a"s can split among nested groups.
  EXPECT_FALSE(compiled(R"((a+)+$)").is_match(subject));
  // With "!" in the pattern, the first attempt succeeds without backtracking.
  EXPECT_TRUE(compiled(R"((a+)+!)").is_match(subject));
}

TEST(Regex, OneCompiledRegexServesManyThreads) {
  const Regex regex = compiled(R"((\w+)@(\w+))");
  std::vector<std::string> subjects;
  for (int i = 0; i < 2'000; ++i) subjects.push_back("x user" + std::to_string(i) + "@host y");
  // Each call makes its own Matcher, so 2,000 concurrent finds share only the read-only compiled
  // code; the checks by index expect the results in subject order.
  const auto users = pool::parallel_map(subjects, [&](const std::string& s) {
    return std::string(*regex.find(s)->group(1));
  });
  for (int i = 0; i < 2'000; ++i) ASSERT_EQ(users[static_cast<std::size_t>(i)], "user" + std::to_string(i));
}

}  // namespace
}  // namespace quillbarrow::support
