#include "cli/config_commands.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "cli/command_testing.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::cli::config {
namespace {

using testing::run_quillbarrow;
using testkit::read_file;

TEST(ReadConfig, PrintsNullIndentedJsonOrFailsWith3) {
  testkit::TempDir dir;
  const std::string path = dir.path().string();
  EXPECT_EQ(run_quillbarrow({"-p", path, "read-config"}).out, "null\n");

  dir.write("quillbarrow.yml", "ignore_paths: [dist]\nlayers:\n  - name: ui\n");
  const testing::RunOutcome found = run_quillbarrow({"-p", path, "read-config"});
  EXPECT_EQ(found.code, 0);
  EXPECT_EQ(found.out, "{\n  \"layers\": [\n    {\n      \"name\": \"ui\"\n    }\n  ],\n"
                       "  \"ignore_paths\": [\n    \"dist\"\n  ]\n}\n");

  dir.write("quillbarrow.yaml", "layers: [");
  const testing::RunOutcome broken = run_quillbarrow({"-p", path, "read-config"});
  EXPECT_EQ(broken.code, 3);
  EXPECT_EQ(broken.out, "");
  EXPECT_EQ(broken.err.rfind("ERROR Failed to load configuration: ", 0), 0u) << broken.err;
}

struct WriteCase {
  std::string name;
  std::vector<std::string> args;  // after "-p <dir>"
  std::string existing;           // quillbarrow.json written first when not empty
  int code;
  std::string out;  // {DIR} stands for the directory
  std::string err;
  std::string written_file;  // relative; its expected contents follow
  std::string written;
};

std::string expand(std::string text, const std::string& dir) {
  for (std::size_t at = text.find("{DIR}"); at != std::string::npos; at = text.find("{DIR}", at + dir.size())) {
    text.replace(at, 5, dir);
  }
  return text;
}

TEST(WriteConfig, ChecksInOrderAndWritesTheChosenFile) {
  const std::vector<WriteCase> cases = {
      {"format checked before init", {"write-config", "--init", "-f", "xml"}, "", 3, "",
       "ERROR Unknown format: 'xml'. Use 'yaml' or 'json'\n", "", ""},
      {"init ignores the format and --config",
       {"write-config", "--init", "-f", "json", "-c", "{\"layers\": []}"}, "", 0,
       "{\"path\":\"{DIR}/quillbarrow.yaml\"}\n", " INFO Created default configuration at: {DIR}/quillbarrow.yaml\n",
       "quillbarrow.yaml", "{}\n"},
      {"init never replaces a configuration", {"write-config", "--init"}, "{\"rules\": []}", 2, "",
       "ERROR Failed to create default configuration: {DIR}/quillbarrow.json already exists\n", "quillbarrow.json",
       "{\"rules\": []}"},
      {"neither init nor config", {"write-config", "-f", "json"}, "", 3, "",
       "ERROR Either --init or --config must be provided\n", "", ""},
      {"config must be a configuration", {"write-config", "-c", "{\"layers\": 1}"}, "", 3, "",
       "ERROR Failed to parse configuration JSON: invalid type: integer `1`, expected a sequence at line 1 column "
       "12\n",
       "", ""},
      {"unknown keys are dropped", {"write-config", "-c", R"({"layers": [{"name": "ui"}], "colour": "red"})"}, "",
       0, "{\"path\":\"{DIR}/quillbarrow.yaml\"}\n", " INFO Saved configuration to: {DIR}/quillbarrow.yaml\n",
       "quillbarrow.yaml", "layers:\n- name: ui\n"},
      {"json into a directory", {"write-config", "-f", "JSON", "-c", R"({"ignore_paths": ["dist"]})"}, "", 0,
       "{\"path\":\"{DIR}/quillbarrow.json\"}\n", " INFO Saved configuration to: {DIR}/quillbarrow.json\n",
       "quillbarrow.json", "{\n  \"ignore_paths\": [\n    \"dist\"\n  ]\n}"},
  };
  for (const WriteCase& c : cases) {
    testkit::TempDir dir;
    const std::string path = dir.path().string();
    if (!c.existing.empty()) dir.write("quillbarrow.json", c.existing);
    std::vector<std::string> args = {"-p", path};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const testing::RunOutcome run = run_quillbarrow(args);
    EXPECT_EQ(run.code, c.code) << c.name;
    EXPECT_EQ(run.out, expand(c.out, path)) << c.name;
    EXPECT_EQ(run.err, expand(c.err, path)) << c.name;
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
    if (c.written_file.empty()) {
      EXPECT_EQ(files, 0u) << c.name;
    } else {
      EXPECT_EQ(files, 1u) << c.name;
      EXPECT_EQ(read_file(dir.path() / c.written_file), c.written) << c.name;
    }
  }
}

TEST(WriteConfig, FilePathIsWrittenInTheChosenFormatAndQuietPrintsOnlyThePath) {
  testkit::TempDir dir;
  const std::string target = (dir.path() / "rules.txt").string();
  const testing::RunOutcome run =
      run_quillbarrow({"-q", "-p", target, "write-config", "-f", "json", "-c", R"({"layers": [{"name": "ui"}]})"});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "{\"path\":\"" + target + "\"}\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_file(target), "{\n  \"layers\": [\n    {\n      \"name\": \"ui\"\n    }\n  ]\n}");
}

TEST(WriteConfig, SaveFailureIs2) {
  testkit::TempDir dir;
  const std::string target = (dir.path() / "missing" / "quillbarrow.yaml").string();
  const testing::RunOutcome run = run_quillbarrow({"-p", target, "write-config", "-c", "{}"});
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("ERROR Failed to save configuration: ", 0), 0u) << run.err;
}

}  // namespace
}  // namespace quillbarrow::cli::config
