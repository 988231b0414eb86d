#pragma once
// For tests only: starts tests/e2e/loopback_server.py, a throw-away HTTP
// server on 127.0.0.1, and reads back what it received. finish() tells the
// server that the test is done; it then waits for the requests the test
// expects, so no test depends on how fast the server or the client runs.

#include <fcntl.h>
#include <signal.h>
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

// The build names the interpreter (see the top CMakeLists.txt).
#ifndef QB_PYTHON
#define QB_PYTHON "python3"
#endif

namespace quillbarrow::cli::testing {

struct ServerOptions {
  int status = 200;
  std::string body = {};
  // Never answer: each connection is held until finish().
  bool silent = false;
  bool endless = false;
  // Send one byte of the body every this many seconds, without end (0: no).
  double drip_seconds = 0;
  int header_bytes = 0;
  // Requests finish() waits for (0: none are expected).
  int requests = 1;
  // Bounds only a server whose expected requests never come.
  double lifetime_seconds = 60.0;
};

class LoopbackServer {
 public:
  explicit LoopbackServer(const ServerOptions& options) {
    const std::string script = testkit::source_path("tests/e2e/loopback_server.py").string();
    record_ = (dir_.path() / "requests.jsonl").string();
    std::vector<std::string> args = {QB_PYTHON, script, record_, "--status", std::to_string(options.status),
                                     "--body", options.body, "--requests", std::to_string(options.requests),
                                     "--lifetime", std::to_string(options.lifetime_seconds)};
    if (options.silent) args.push_back("--silent");
    if (options.endless) args.push_back("--endless");
    if (options.drip_seconds > 0) {
      args.push_back("--drip");
      args.push_back(std::to_string(options.drip_seconds));
    }
    if (options.header_bytes > 0) {
      args.push_back("--header-bytes");
      args.push_back(std::to_string(options.header_bytes));
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Both pipes close on exec on our side, so no other child of the test
    // keeps the server's standard input open past finish().
    int out[2];
    int in[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (pipe2(in, O_CLOEXEC) != 0) {
      close(out[0]);
      close(out[1]);
      throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int rc = posix_spawnp(&pid_, QB_PYTHON, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    stdin_fd_ = in[1];
    stdout_fd_ = out[0];
    if (rc != 0) {
      pid_ = -1;
      close_pipes();
      throw std::runtime_error("cannot start " QB_PYTHON);
    }
    const std::string port = read_line();
    if (port.empty()) {
      stop();
      throw std::runtime_error("loopback server reported no port");
    }
    port_ = port;
  }

  // A test that ends before finish() (a failed assertion) stops the server
  // without waiting for its requests.
  ~LoopbackServer() { stop(); }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string url(std::string_view path) const { return "http://127.0.0.1:" + port_ + std::string(path); }

  // Call once the requests of the test have been made: waits until the server
  // has recorded the expected number of requests, then until it has exited.
  void finish() {
    if (pid_ <= 0) return;
    close(stdin_fd_);
    stdin_fd_ = -1;
    std::string line;
    while (!(line = read_line()).empty()) {
      if (line.starts_with("connections ")) connections_ = std::stoi(line.substr(12));
    }
    close_pipes();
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

  void close_pipes() {
    if (stdin_fd_ >= 0) close(stdin_fd_);
    if (stdout_fd_ >= 0) close(stdout_fd_);
    stdin_fd_ = stdout_fd_ = -1;
  }

  void stop() {
    close_pipes();
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  testkit::TempDir dir_;
  std::string record_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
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
