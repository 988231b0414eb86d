#include "cli/upload/hosting_url.h"

#include <gtest/gtest.h>

namespace quillbarrow::cli::upload::hosting_url {
namespace {

struct Recognised {
  std::string url;
  Provider provider;
  std::optional<std::string> owner;
  std::string project;
};

TEST(HostingUrl, RecognisesEachProviderInEachForm) {
  const std::vector<Recognised> cases = {
      // GitHub
      {"https://github.com/octo/hello.git", Provider::GitHub, "octo", "hello"},
      {"https://github.com/octo/hello", Provider::GitHub, "octo", "hello"},
      {"https://github.com/octo/hello/", Provider::GitHub, "octo", "hello"},
      {"http://www.github.com/octo/hello.git", Provider::GitHub, "octo", "hello"},
      {"https://user:secret@github.com/octo/hello.git", Provider::GitHub, "octo", "hello"},
      {"HTTPS://GitHub.COM/Octo/Hello.git", Provider::GitHub, "Octo", "Hello"},
      {"ssh://git@github.com/octo/hello.git", Provider::GitHub, "octo", "hello"},
      {"ssh://git@ssh.github.com:443/octo/hello.git", Provider::GitHub, "octo", "hello"},
      {"git+ssh://git@github.com/octo/hello.git", Provider::GitHub, "octo", "hello"},
      {"git://github.com/octo/hello.git", Provider::GitHub, "octo", "hello"},
      {"git@github.com:octo/hello.git", Provider::GitHub, "octo", "hello"},
      {"git@github.com:/octo/hello.git", Provider::GitHub, "octo", "hello"},
      {"github.com:octo/hello", Provider::GitHub, "octo", "hello"},
      {"https://github.com/octo/my%20repo.git", Provider::GitHub, "octo", "my repo"},
      {"https://github.com/octo/hello.git.git", Provider::GitHub, "octo", "hello.git"},
      {"https://github.com/octo/hello.git?ref=x#top", Provider::GitHub, "octo", "hello"},
      // GitLab, with nested groups
      {"https://gitlab.com/group/project.git", Provider::GitLab, "group", "project"},
      {"http://gitlab.com/group/sub/project.git", Provider::GitLab, "group/sub", "project"},
      {"ssh://git@gitlab.com/group/project.git", Provider::GitLab, "group", "project"},
      {"git://gitlab.com/group/project.git", Provider::GitLab, "group", "project"},
      {"git@gitlab.com:group/sub/project.git", Provider::GitLab, "group/sub", "project"},
      // Bitbucket
      {"https://someone@bitbucket.org/team/repo.git", Provider::Bitbucket, "team", "repo"},
      {"ssh://git@bitbucket.org/team/repo.git", Provider::Bitbucket, "team", "repo"},
      {"git://bitbucket.org/team/repo.git", Provider::Bitbucket, "team", "repo"},
      {"git@bitbucket.org:team/repo.git", Provider::Bitbucket, "team", "repo"},
      // Gist: the owner only when the URL names one
      {"https://gist.github.com/0123abcd.git", Provider::Gist, std::nullopt, "0123abcd"},
      {"https://gist.github.com/octo/0123abcd", Provider::Gist, "octo", "0123abcd"},
      {"ssh://git@gist.github.com/0123abcd.git", Provider::Gist, std::nullopt, "0123abcd"},
      {"git://gist.github.com/0123abcd.git", Provider::Gist, std::nullopt, "0123abcd"},
      {"git@gist.github.com:0123abcd.git", Provider::Gist, std::nullopt, "0123abcd"},
  };
  for (const Recognised& c : cases) {
    support::Result<HostedRepository> parsed = parse(c.url);
    ASSERT_TRUE(parsed.ok()) << c.url << ": " << parsed.error().message;
    EXPECT_EQ(*parsed, (HostedRepository{c.provider, c.owner, c.project})) << c.url;
  }
}

TEST(HostingUrl, FailsWithItsThreeMessages) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "Failed to parse URL"},
      {"not a url", "Failed to parse URL"},
      {"/srv/git/hello.git", "Failed to parse URL"},
      {"../hello", "Failed to parse URL"},
      {"https:///octo/hello", "Failed to parse URL"},
      {"ssh://git@github.com:octo/hello.git", "Failed to parse URL"},
      {"https://github.com/octo/hello\n", "Failed to parse URL"},
      {"https://github.com/octo/hel%zzlo", "Failed to parse percent-encoded URI component"},
      {"https://github.com/octo/hello%2", "Failed to parse percent-encoded URI component"},
      {"https://github.com/oc%2Fto/hello", "Failed to parse percent-encoded URI component"},
      {"https://github.com/octo/%ff", "Failed to parse percent-encoded URI component"},
      {"https://example.com/octo/hello.git", "Failed to recognize URL"},
      {"git@git.example.com:octo/hello.git", "Failed to recognize URL"},
      {"https://github.com.evil.example/octo/hello", "Failed to recognize URL"},
      {"ftp://github.com/octo/hello", "Failed to recognize URL"},
      {"https://github.com/octo", "Failed to recognize URL"},
      {"https://github.com/octo/hello/tree/main", "Failed to recognize URL"},
      {"https://github.com//hello", "Failed to recognize URL"},
      {"https://github.com/octo/.git", "Failed to recognize URL"},
      {"https://gitlab.com/project", "Failed to recognize URL"},
      {"https://gist.github.com/", "Failed to recognize URL"},
  };
  for (const auto& [url, message] : cases) {
    support::Result<HostedRepository> parsed = parse(url);
    ASSERT_FALSE(parsed.ok()) << url;
    EXPECT_EQ(parsed.error().message, message) << url;
  }
}

}  // namespace
}  // namespace quillbarrow::cli::upload::hosting_url
