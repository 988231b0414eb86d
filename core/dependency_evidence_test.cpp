/*
 * Tests evidence collection end to end on workspaces built with the model builder. The cases cover
 * grouping, ordering and dropping repeats in the markdown page, the outputs for one reference and
 * for none in both markdown and JSON, the missing location key of a manifest reference, and a
 * table of endpoint prefixes. That table covers matching without the package segment and the
 * "_"/"-" spelling of package names. Each check compares the whole output text, so any change of
 * wording in to_markdown or in the codec shows up here.
 */
#include "core/dependency_evidence.h"

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "core/dependency_evidence_json.h"
#include "testkit/model_builder.h"

namespace quillbarrow::core::dependency_evidence {
namespace {

using testkit::at;
using testkit::ModelBuilder;
using testkit::ref;

// References written with "core_lib" to the workspace package "core-lib":
// a manifest dependency, a statement importing two names, a line importing
// from two modules, a repeated reference, the same key with two statements,
// and statements that are blank or empty.
Workspace evidence_fixture() {
  // Two references (Query and Conn) share this location, so the page prints them on one bullet
  // with the items sorted. The blanks around the statement are trimmed on the page.
  const SourceLocation line3 = at("src/home.ts", 3, "  import { Query, Conn } from 'core_lib/db';  ");
  // Three items on this line point at two targets, db and api. Because sorting is by item before
  // target, they come out as three bullets in the order A, B, C.
  const SourceLocation line5 = at("src/home.ts", 5, "import stuff;");
  const SourceLocation line7 = at("src/home.ts", 7, "import X;");
  // S1 and s2 share a file and a line but differ in statement. The key order puts s2 between the
  // two s1 references, so no repeat is adjacent and all three Y references stay. The bullet shows
  // only the first statement, s1.
  const SourceLocation s1 = at("src/other.ts", 9, "s1");
  const SourceLocation s2 = at("src/other.ts", 9, "s2");
  return ModelBuilder()
      .block("core-lib::db")
      .block("core-lib::api")
      .uses("web", ref("core_lib", std::nullopt, "core_lib"))
      .uses("web::pages::other", ref("core_lib", "db", "W", at("src/other.ts", 12, "")))
      .uses("web::pages::other", ref("core_lib", "db", "Z", at("src/other.ts", 11, " \t ")))
      .uses("web::pages::other", ref("core_lib", "db", "Y", s1))
      .uses("web::pages::other", ref("core_lib", "db", "Y", s2))
      .uses("web::pages::other", ref("core_lib", "db", "Y", s1))
      .uses("web::pages::home", ref("core_lib", "db", "Query", line3))
      .uses("web::pages::home", ref("core_lib", "db", "Conn", line3))
      .uses("web::pages::home", ref("core_lib", "db", "C", line5))
      .uses("web::pages::home", ref("core_lib", "api", "B", line5))
      .uses("web::pages::home", ref("core_lib", "db", "A", line5))
      .uses("web::pages::home", ref("core_lib", "db", "X", line7))
      .uses("web::pages::home", ref("core_lib", "db", "X", line7))
      .uses("web::pages::home", ref("elsewhere", "db", "Nope", line7))
      .build();
}

TEST(DependencyEvidence, GroupedSortedAndDeduplicated) {
  const DependencyEvidence evidence = collect_dependency_evidence(evidence_fixture(), {"web"}, {"core-lib"});
  EXPECT_EQ(evidence.references.size(), 12u);
  EXPECT_EQ(evidence.to_markdown(),
            "# Dependency evidence: web → core-lib\n"
            "\n12 reference(s) from 2 file(s).\n\n"
            "- web → core-lib: `core_lib`\n"
            "- src/home.ts:3 → core-lib::db: `Conn`, `Query`\n"
            "  `import { Query, Conn } from 'core_lib/db';`\n"
            "- src/home.ts:5 → core-lib::db: `A`\n"
            "  `import stuff;`\n"
            "- src/home.ts:5 → core-lib::api: `B`\n"
            "  `import stuff;`\n"
            "- src/home.ts:5 → core-lib::db: `C`\n"
            "  `import stuff;`\n"
            "- src/home.ts:7 → core-lib::db: `X`\n"
            "  `import X;`\n"
            "- src/other.ts:9 → core-lib::db: `Y`, `Y`, `Y`\n"
            "  `s1`\n"
            "- src/other.ts:11 → core-lib::db: `Z`\n"
            "  ``\n"
            "- src/other.ts:12 → core-lib::db: `W`\n");
}

TEST(DependencyEvidence, OneReferenceAndNone) {
  const Workspace ws = ModelBuilder()
                           .block("core::db")
                           .uses("web::a", ref("core", "db", "Conn", at("src/a.ts", 2, "use core::db::Conn;")))
                           .build();
  // The two-segment from endpoint matches the block web::a exactly, and the to endpoint "core" is
  // a prefix of core::db.
  const DependencyEvidence one = collect_dependency_evidence(ws, {"web", "a"}, {"core"});
  EXPECT_EQ(one.to_markdown(),
            "# Dependency evidence: web::a → core\n"
            "\n1 reference(s) from 1 file(s).\n\n"
            "- src/a.ts:2 → core::db: `Conn`\n"
            "  `use core::db::Conn;`\n");
  // The location object's keys come from the workspace JSON descriptors pulled in by the evidence
  // descriptors.
  EXPECT_EQ(codec::write_json_pretty(one), R"({
  "from": "web::a",
  "to": "core",
  "references": [
    {
      "source": "web::a",
      "target": "core::db",
      "item": "Conn",
      "location": {
        "file": "src/a.ts",
        "line": 2,
        "statement": "use core::db::Conn;"
      }
    }
  ]
})");

  // The reverse direction has no references. The page then gives the explanatory sentence instead
  // of a count, and the JSON keeps an empty references array.
  const DependencyEvidence none = collect_dependency_evidence(ws, {"core"}, {"web"});
  EXPECT_EQ(none.to_markdown(),
            "# Dependency evidence: core → web\n"
            "\nNo references found. Either the dependency does not exist, or the endpoints did not match "
            "any scanned module (endpoints are `pkg::module` prefixes; the package segment may be omitted).\n");
  EXPECT_EQ(codec::write_json_pretty(none), "{\n  \"from\": \"core\",\n  \"to\": \"web\",\n  \"references\": []\n}");
}

TEST(DependencyEvidence, UnlocatedReferenceHasNoLocationKey) {
  // Empty endpoints are prefixes of every path, so everything matches.
  const Workspace ws = ModelBuilder().block("core").uses("web", ref("core", std::nullopt, "core")).build();
  EXPECT_EQ(codec::write_json_compact(collect_dependency_evidence(ws, {}, {})),
            R"({"from":"","to":"","references":[{"source":"web","target":"core","item":"core"}]})");
}

// Endpoints are segment prefixes of the node path, or of the node path
// without its package; segments compare as exact bytes.
TEST(DependencyEvidence, EndpointMatching) {
  // The package api::handler has a name that also appears as a module segment under web. The
  // package web-app carries a dash so that its "_" spelling can be tested.
  const Workspace ws = ModelBuilder()
                           .block("core::db")
                           .imports("web::api::client", "core::db")
                           .imports("api::handler", "core::db")  // a package named like a module
                           .imports("web-app::api", "core::db")
                           .build();
  struct Case {
    SegmentList from;
    SegmentList to;
    std::vector<std::string> sources;
  };
  // {"api"} matches api::handler through its package segment, and matches web::api::client and
  // web-app::api once their package segment is left out. {"eb"} fails because segments compare
  // whole, not as substrings. "Web-app" fails because only "-" and "_" are made alike, not letter
  // case. A to endpoint longer than every target path matches nothing.
  const Case cases[] = {
      {{"web"}, {"core"}, {"web::api::client"}},
      {{"web", "api"}, {"core", "db"}, {"web::api::client"}},
      {{"api"}, {"db"}, {"api::handler", "web-app::api", "web::api::client"}},
      {{"api", "client"}, {}, {"web::api::client"}},
      {{}, {"core", "db"}, {"api::handler", "web-app::api", "web::api::client"}},
      {{"eb"}, {}, {}},
      // The package segment spelt with "_" for "-" (case kept), as every command takes it.
      {{"web_app"}, {}, {"web-app::api"}},
      {{"Web-app"}, {}, {}},
      {{"web"}, {"core", "db", "x"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> sources;
    for (const EvidenceReference& reference : collect_dependency_evidence(ws, c.from, c.to).references) {
      sources.push_back(reference.source);
    }
    // Sorting makes the comparison ignore the order in which the evidence lists its references.
    std::sort(sources.begin(), sources.end());
    EXPECT_EQ(sources, c.sources) << testing::PrintToString(c.from) << " -> " << testing::PrintToString(c.to);
  }
}

}  // namespace
}  // namespace quillbarrow::core::dependency_evidence
