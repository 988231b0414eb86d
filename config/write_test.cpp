/*
 * Exercises the configuration writer against real files in a temporary directory. It covers
 * formats chosen by extension or by argument, replacement through symbolic links, failures that
 * leave targets untouched, pipes and read-only files written or refused in place, ownership kept
 * by a superuser's write, and exclusive creation of the default file. The directory listing is
 * compared after a case, so a stray temporary file shows.
 */
#include "config/write.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "config/read.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::config::write {
namespace {

namespace stdfs = std::filesystem;
using testkit::read_file;
using testkit::TempDir;

// A record with one layer and nothing else, whose YAML is just its layers list.
ConfigFile with_layer(const char* name) {
  ConfigFile config;
  config.layers = {core::Layer{name, {}, {}}};
  return config;
}

// Every entry of the directory, so a left-over temporary file shows.
std::vector<std::string> entries(const stdfs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  // Sorted, because a directory's iteration order is unspecified.
  std::sort(names.begin(), names.end());
  return names;
}

using Names = std::vector<std::string>;

TEST(SaveConfig, FormatFollowsTheExtension) {
  TempDir dir;
  ASSERT_TRUE(save_config(with_layer("a"), dir.path() / "c.yml").ok());
  ASSERT_TRUE(save_config(with_layer("a"), dir.path() / "c.json").ok());
  EXPECT_EQ(read_file(dir.path() / "c.yml"), "layers:\n- name: a\n");
  // The .yml file gets YAML, and the .json file gets indented JSON without a final line break.
  EXPECT_EQ(read_file(dir.path() / "c.json"), "{\n  \"layers\": [\n    {\n      \"name\": \"a\"\n    }\n  ]\n}");

  EXPECT_EQ(save_config({}, dir.path() / "x.toml").error().message,
            "Unknown config format: 'toml'. Use .yaml or .json");
  // A path with no extension is reported as format 'none'.
  EXPECT_EQ(save_config({}, dir.path() / "x").error().message, "Unknown config format: 'none'. Use .yaml or .json");
  // With the parent missing, the temporary file cannot be created, so the error is the operating
  // system's message for it.
  EXPECT_EQ(save_config({}, dir.path() / "missing" / "c.yaml").error().message,
            "No such file or directory (os error 2)");
  EXPECT_EQ(entries(dir.path()), (Names{"c.json", "c.yml"}));
}

TEST(SaveConfig, ReplacesAtomicallyKeepingModeAndLinks) {
  TempDir dir;
  // The link is relative and points into a subdirectory, so it resolves against the link's own
  // directory, and mode 0640 must survive the rename.
  const stdfs::path real = dir.write("shared/real.yaml", "old\n");
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  const stdfs::path link = dir.path() / "quillbarrow.yaml";
  stdfs::create_symlink("shared/real.yaml", link);

  ASSERT_TRUE(save_config(with_layer("new"), link).ok());
  EXPECT_TRUE(stdfs::is_symlink(link));
  EXPECT_EQ(read_file(real), "layers:\n- name: new\n");
  struct stat status {};
  ASSERT_EQ(::stat(real.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640U);
  // The rename replaced the file the link ends at, leaving the link a link and no temporary beside
  // the real file.
  EXPECT_EQ(entries(dir.path() / "shared"), Names{"real.yaml"});

  // A failed write leaves the target as it was and no temporary behind.
  dir.mkdir("taken.yaml/inside");
  // A directory takes the rename path. The rename over it fails and the temporary is unlinked.
  EXPECT_EQ(save_config({}, dir.path() / "taken.yaml").error().message, "Is a directory (os error 21)");
  EXPECT_EQ(entries(dir.path()), (Names{"quillbarrow.yaml", "shared", "taken.yaml"}));

  // A link to itself is followed until the hop limit, ending in ELOOP.
  stdfs::create_symlink("loop.yaml", dir.path() / "loop.yaml");
  EXPECT_EQ(save_config({}, dir.path() / "loop.yaml").error().message,
            "Too many levels of symbolic links (os error 40)");
}

// The rename never takes away what a plain overwrite could not have changed:
// a file the user may not write, or something that is no file at all.
TEST(SaveConfig, LeavesReadOnlyFilesAndSpecialFilesInPlace) {
  TempDir dir;
  const stdfs::path fifo = dir.path() / "pipe.yaml";
  // The pipe is opened without blocking, so with no reader the open fails with ENXIO instead of
  // hanging.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // No reader: the open fails at once instead of waiting for one.
  EXPECT_EQ(save_config({}, fifo).error().message, "No such device or address (os error 6)");
  // With a reader the text goes down the pipe.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  stdfs::create_symlink("pipe.yaml", dir.path() / "piped.yaml");
  // Through a link, the pipe is still written in place, since a rename would replace the node
  // itself.
  EXPECT_TRUE(save_config(with_layer("p"), dir.path() / "piped.yaml").ok());
  char buffer[64] = {};
  const ssize_t got = ::read(reader, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0U), "layers:\n- name: p\n");
  ::close(reader);
  EXPECT_TRUE(stdfs::is_fifo(fifo));

  // The superuser may write anything, so only others see the refusal.
  if (::geteuid() != 0) {
    const stdfs::path kept = dir.write("kept.yaml", "layers: [{name: curated}]\n");
    ASSERT_EQ(::chmod(kept.c_str(), 0444), 0);
    // Refused before any temporary is made, because a rename would need only the directory's
    // permission.
    EXPECT_EQ(save_config({}, kept).error().message, "Permission denied (os error 13)");
    EXPECT_EQ(read_file(kept), "layers: [{name: curated}]\n");
  }
  // No temporary file is left behind.
  EXPECT_EQ(entries(dir.path()).size(), ::geteuid() != 0 ? 3U : 2U);
}

// A write by the superuser (a CI job, sudo) leaves a user's file the user's.
TEST(SaveConfig, KeepsOwnerAndGroupWhereAllowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser may give a file away";
  TempDir dir;
  const stdfs::path owned = dir.write("quillbarrow.yaml", "{}\n");
  // An owner and group other than root's, so the write must give the new file away.
  ASSERT_EQ(::chown(owned.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(owned.c_str(), 0604), 0);
  // The writer changes the owner before the mode, so the 0604 bits survive.
  ASSERT_TRUE(save_config(with_layer("ui"), owned).ok());
  struct stat status {};
  ASSERT_EQ(::stat(owned.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 65534U);
  EXPECT_EQ(status.st_gid, 65534U);
  EXPECT_EQ(status.st_mode & 07777, 0604U);
  EXPECT_EQ(read_file(owned), "layers:\n- name: ui\n");
}

TEST(SaveConfigToPath, DirectoryGetsTheDefaultNameAndFormatWinsOverExtension) {
  TempDir dir;
  const auto in_dir = save_config_to_path(with_layer("a"), dir.path(), ConfigFormat::Json);
  ASSERT_TRUE(in_dir.ok()) << in_dir.error().message;
  EXPECT_EQ(*in_dir, dir.path() / "quillbarrow.json");
  EXPECT_EQ(read::load_config_from_file(*in_dir)->layers.at(0).name, "a");

  // The given format wins over the .yaml extension: the file holds the JSON "{}" with no line
  // break.
  const auto named = save_config_to_path({}, dir.path() / "new.yaml", ConfigFormat::Json);
  ASSERT_TRUE(named.ok()) << named.error().message;
  EXPECT_EQ(*named, dir.path() / "new.yaml");
  EXPECT_EQ(read_file(*named), "{}");

  // Asked for YAML in the same directory, the default name takes the .yaml extension.
  const auto yaml_dir = save_config_to_path({}, dir.path(), ConfigFormat::Yaml);
  EXPECT_EQ(*yaml_dir, dir.path() / "quillbarrow.yaml");
  EXPECT_EQ(read_file(*yaml_dir), "{}\n");
}

TEST(CreateDefaultConfig, WritesTheEmptyMapping) {
  TempDir dir;
  const auto created = create_default_config(dir.path());
  ASSERT_TRUE(created.ok()) << created.error().message;
  EXPECT_EQ(*created, dir.path() / "quillbarrow.yaml");
  EXPECT_EQ(read_file(*created), "{}\n");
  EXPECT_EQ(entries(dir.path()), Names{"quillbarrow.yaml"});
}

TEST(CreateDefaultConfig, RefusesAnExistingConfiguration) {
  struct Case {
    Names present;
    std::string reported;
  };
  // When both .json and .yml exist, the .yml one is reported, as the file discovery would load.
  const Case cases[] = {
      {{"quillbarrow.yaml"}, "quillbarrow.yaml"},
      {{"quillbarrow.json", "quillbarrow.yml"}, "quillbarrow.yml"},
      {{"quillbarrow.json"}, "quillbarrow.json"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const std::string& name : c.present) dir.write(name, "layers: [{name: kept}]\n");
    EXPECT_EQ(create_default_config(dir.path()).error().message, (dir.path() / c.reported).string() + " already exists");
    for (const std::string& name : c.present) EXPECT_EQ(read_file(dir.path() / name), "layers: [{name: kept}]\n");
    // Nothing else appears: no temporary and no new file.
    EXPECT_EQ(entries(dir.path()), c.present);
  }
  // Discovery passes a dangling link over, but the exclusive create never
  // writes through it.
  TempDir dir;
  stdfs::create_symlink("elsewhere.yaml", dir.path() / "quillbarrow.yaml");
  // The dangling link makes the hard link fail with EEXIST, so nothing is written through it.
  EXPECT_EQ(create_default_config(dir.path()).error().message,
            (dir.path() / "quillbarrow.yaml").string() + " already exists");
  EXPECT_EQ(entries(dir.path()), Names{"quillbarrow.yaml"});
}

}  // namespace
}  // namespace quillbarrow::config::write
