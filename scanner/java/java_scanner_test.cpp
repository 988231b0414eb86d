#include "scanner/java/java_scanner.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log.h"
#include "testkit/blocks.h"
#include "testkit/golden.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::java {
namespace {

using core::BuildingBlock;
using core::BuildingBlockKind;
using ::testing::ElementsAre;
using testkit::find_block_of_kind;
using testkit::describe_all;

// Modules app, core and shared of a Gradle build: app depends on both and imports core's
// classes (one statically, one through a wildcard), a class of shared (a
// manifest dependency already), platform and outside packages, and has a
// test source.
TEST(JavaScanner, GoldenWorkspaceScansToTheCheckedInDocument) {
  const std::filesystem::path root = testkit::source_path("scanner/java/testdata/golden");
  support::log::Capture log;
  const std::vector<BuildingBlock> blocks = testkit::expect_stable_golden_scan(
      [&] { return JavaScanner().scan_workspace(root, ScanConfig{}); }, "scanner/java/testdata/golden-scan.json");
  EXPECT_THAT(log.lines(), ::testing::IsEmpty());

  // The points the document is there to show.
  ASSERT_EQ(blocks.size(), 3u);
  const BuildingBlock& app = blocks.front();
  EXPECT_THAT(describe_all(app.dependencies), ElementsAre("shared - shared", "core - core"));
  EXPECT_NE(find_block_of_kind(app.children, "app/src/main/java/com", BuildingBlockKind::Package), nullptr);
  EXPECT_NE(find_block_of_kind(app.children, "app/src/main/java/com/acme/app/util/Strings", BuildingBlockKind::Class),
            nullptr);
  const BuildingBlock* main =
      find_block_of_kind(app.children, "app/src/main/java/com/acme/app/Main", BuildingBlockKind::Class);
  ASSERT_NE(main, nullptr);
  EXPECT_THAT(describe_all(main->dependencies),
              ElementsAre("core com::acme::model::User User @app/src/main/java/com/acme/app/Main.java:4 "
                          "import com.acme.model.User;",
                          "core com::acme::model::Util::format format @app/src/main/java/com/acme/app/Main.java:5 "
                          "import static com.acme.model.Util.format;",
                          "shared com::acme::shared::Text Text @app/src/main/java/com/acme/app/Main.java:6 "
                          "import com.acme.shared.Text;"));
  const BuildingBlock* test =
      find_block_of_kind(app.children, "app/src/test/java/com/acme/app/MainTest", BuildingBlockKind::Class);
  ASSERT_NE(test, nullptr);
  EXPECT_THAT(describe_all(test->dependencies),
              ElementsAre("app com::acme::app::util::Strings Strings @app/src/test/java/com/acme/app/MainTest.java:3 "
                          "import com.acme.app.util.Strings;"));
}

}  // namespace
}  // namespace quillbarrow::scanner::java
