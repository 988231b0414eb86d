#pragma once
// For tests only: starts tests/e2e/loopback_server.py, a throw-away HTTP
// server on 127.0.0.1, and reads back what it received. The server exits by
// itself after the given number of requests or its lifetime.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/text.h"
#include "testkit/temp_dir.h"

extern char** environ;

namespace quillbarrow::cli::testing {

struct ServerOptions {
  int status = 200;
  std::string body = {};
  bool silent = false;
  bool endless = false;
  int header_bytes = 0;
  int requests = 1;
  double lifetime_seconds = 5.0;
};

class LoopbackServer {
 public:
  explicit LoopbackServer(const ServerOptions& options) {
    const std::string script = testkit::source_path("tests/e2e/loopback_server.py").string();
    record_ = (dir_.path() / "requests.jsonl").string();
    std::vector<std::string> args = {"python3", script, record_, "--status", std::to_string(options.status),
                                     "--body", options.body, "--requests", std::to_string(options.requests),
                                     "--lifetime", std::to_string(options.lifetime_seconds)};
    if (options.silent) args.push_back("--silent");
    if (options.endless) args.push_back("--endless");
    if (options.header_bytes > 0) {
      args.push_back("--header-bytes");
      args.push_back(std::to_string(options.header_bytes));
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    const int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    stdout_fd_ = fds[0];
    if (rc != 0) throw std::runtime_error("cannot start python3");
    const std::string port = read_line();
    if (port.empty()) throw std::runtime_error("loopback server reported no port");
    port_ = port;
  }

  ~LoopbackServer() {
    if (pid_ > 0) finish();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string url(std::string_view path) const { return "http://127.0.0.1:" + port_ + std::string(path); }

  // Waits until the server has exited by itself.
  void finish() {
    std::string line;
    while (!(line = read_line()).empty()) {
      if (line.starts_with("connections ")) connections_ = std::stoi(line.substr(12));
    }
    close(stdout_fd_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  // Valid after finish().
  int connections() const { return connections_; }
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> out;
    const std::string text = testkit::read_file(record_);
    for (std::string_view line : support::text::lines(text)) {
      out.push_back(nlohmann::json::parse(line));
    }
    return out;
  }

 private:
  std::string read_line() {
    std::string line;
    char c = 0;
    while (read(stdout_fd_, &c, 1) == 1) {
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }

  testkit::TempDir dir_;
  std::string record_;
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  std::string port_;
  int connections_ = -1;
};

// The value of the first header called `name` (case-insensitive ASCII), or
// "<absent>".
inline std::string header(const nlohmann::json& request, std::string_view name) {
  for (const auto& pair : request["headers"]) {
    const std::string key = pair[0].get<std::string>();
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          const auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
          return lower(a) == lower(b);
        })) {
      return pair[1].get<std::string>();
    }
  }
  return "<absent>";
}

}  // namespace quillbarrow::cli::testing
