#include "cli/upload/git_infos.h"

#include <gtest/gtest.h>

#include "testkit/git.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::cli::upload::git_infos {
namespace {

using testkit::git;

TEST(ConvertToHttpsUrl, FirstMatchingRuleWins) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"git@github.com:octo/hello.git", "https://github.com/octo/hello"},
      {"git@gitlab.com:group/sub/project", "https://gitlab.com/group/sub/project"},
      {"https://github.com/octo/hello.git", "https://github.com/octo/hello"},
      {"https://github.com/octo/hello.git.git", "https://github.com/octo/hello.git"},
      {"http://gitlab.com/group/project.git", "https://gitlab.com/group/project"},
      {"ssh://git@github.com/octo/hello.git", "ssh://git@github.com/octo/hello.git"},
      {"git://github.com/octo/hello.git", "git://github.com/octo/hello.git"},
      {"git@no-colon", "git@no-colon"},
      // Credentials are never part of the uploaded link.
      {"https://user:secret@github.com/octo/hello.git", "https://github.com/octo/hello"},
      {"https://ghp_token@github.com/octo/hello", "https://github.com/octo/hello"},
      {"http://user:secret@gitlab.com/group/project.git", "https://gitlab.com/group/project"},
      {"https://github.com/octo/a@b", "https://github.com/octo/a@b"},
      {"ssh://git:secret@github.com/octo/hello.git", "ssh://git@github.com/octo/hello.git"},
      {"https://github.com/octo/hello.git?token=ghp_x#readme", "https://github.com/octo/hello"},
      {"http://gitlab.com/group/project#frag", "https://gitlab.com/group/project"},
      {"ssh://git@github.com/octo/hello.git?token=x", "ssh://git@github.com/octo/hello.git"},
      {"git@github.com:octo/hello.git?token=x", "https://github.com/octo/hello"},
  };
  for (const auto& [url, link] : cases) EXPECT_EQ(convert_to_https_url(url), link) << url;
}

TEST(ExtractGitInfo, TakesTheFirstRemoteInByteOrderFromAnyDepth) {
  testkit::TempDir dir;
  git(dir.path(), {"init", "-q"});
  git(dir.path(), {"remote", "add", "origin", "git@github.com:octo/hello.git"});
  git(dir.path(), {"remote", "add", "fork", "http://gitlab.com/someone/hello-fork.git"});
  const std::filesystem::path nested = dir.mkdir("apps/web");

  support::Result<GitRepositoryInfo> info = extract_git_info(nested);
  ASSERT_TRUE(info.ok()) << info.error().message;
  EXPECT_EQ(*info, (GitRepositoryInfo{"someone", "hello-fork", "https://gitlab.com/someone/hello-fork"}));
}

TEST(ExtractGitInfo, RemoteUrlCases) {
  testkit::TempDir dir;
  git(dir.path(), {"init", "-q"});
  git(dir.path(), {"remote", "add", "origin", "placeholder"});
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://user:secret@github.com/octo/hello.git", "octo/hello https://github.com/octo/hello"},
      {"https://git.example.com/octo/hello.git", "error: Failed to recognize URL"},
      {"git@gist.github.com:0123abcd.git", "error: Could not extract repository owner from Git remote URL"},
      {"/srv/git/hello.git", "error: Failed to parse URL"},
  };
  for (const auto& [url, expected] : cases) {
    git(dir.path(), {"remote", "set-url", "origin", url});
    support::Result<GitRepositoryInfo> info = extract_git_info(dir.path());
    const std::string got =
        info ? info->owner + "/" + info->project + " " + info->https_url : "error: " + info.error().message;
    EXPECT_EQ(got, expected) << url;
  }

  // A remote that has only a push URL exists but has no URL.
  git(dir.path(), {"remote", "remove", "origin"});
  git(dir.path(), {"config", "remote.origin.pushurl", "git@github.com:octo/hello.git"});
  support::Result<GitRepositoryInfo> push_only = extract_git_info(dir.path());
  ASSERT_FALSE(push_only.ok());
  EXPECT_EQ(push_only.error().message, "No remote URL found in Git repository");
}

TEST(ExtractGitInfo, LibgitErrorsCarryClassAndCode) {
  testkit::TempDir dir;
  const std::filesystem::path repo = dir.mkdir("repo");
  git(repo, {"init", "-q"});
  support::Result<GitRepositoryInfo> no_remote = extract_git_info(repo);
  ASSERT_FALSE(no_remote.ok());
  EXPECT_EQ(no_remote.error().message, "remote 'origin' does not exist; class=Config (7); code=NotFound (-3)");

  const std::filesystem::path outside = dir.mkdir("outside");
  support::Result<GitRepositoryInfo> no_repo = extract_git_info(outside);
  ASSERT_FALSE(no_repo.ok());
  EXPECT_EQ(no_repo.error().message,
            "could not find repository from '" + outside.string() + "'; class=Repository (6); code=NotFound (-3)");
}

TEST(ExtractGitInfo, RepositoryOfAnotherUserIsRefusedWithAClearMessage) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the repository to another user";
  testkit::TempDir dir;
  git(dir.path(), {"init", "-q"});
  git(dir.path(), {"remote", "add", "origin", "git@github.com:octo/hello.git"});
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(lchown(dir.path().c_str(), 65534, 65534), 0);
  support::Result<GitRepositoryInfo> info = extract_git_info(dir.path());
  ASSERT_FALSE(info.ok());
  EXPECT_EQ(info.error().message,
            "the git repository is owned by another user and not trusted by git's safe.directory setting; "
            "class=Config (7); code=NotFound (-3)");
}

}  // namespace
}  // namespace quillbarrow::cli::upload::git_infos
