/*
 * Runs git in a given directory as a child process without a shell, failing the calling test when
 * git cannot be started or exits non-zero.
 */
#include "testkit/git.h"

#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

extern char** environ;

namespace quillbarrow::testkit {

void git(const std::filesystem::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"git", "-C", dir.string()});
  std::vector<char*> argv;
  // argv points into the strings of `args`, which stays alive and unchanged until after waitpid.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawnp(&pid, "git", nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  std::string command;
  for (const std::string& a : args) command += (command.empty() ? "" : " ") + a;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << " failed";
}

}  // namespace quillbarrow::testkit
