#include "cli/upload/hosting_url.h"

#include <array>
#include <initializer_list>
#include <vector>

#include "support/text.h"

namespace quillbarrow::cli::upload::hosting_url {
namespace {

const support::Error kParseError{"Failed to parse URL"};
const support::Error kPercentError{"Failed to parse percent-encoded URI component"};
const support::Error kRecognizeError{"Failed to recognize URL"};

constexpr std::array<std::string_view, 6> kSchemes = {"https", "http", "git", "ssh", "git+ssh", "ssh+git"};

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ).
bool is_scheme(std::string_view s) {
  if (s.empty() || !is_alpha(s.front())) return false;
  for (char c : s) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// A registered name (letters, digits, "-", ".", "_", "~") or a bracketed IP
// literal; enough to tell a host from garbage, the provider check does the rest.
bool is_host(std::string_view s) {
  if (s.empty()) return false;
  if (s.front() == '[') return s.size() > 2 && s.back() == ']';
  for (char c : s) {
    if (!is_alpha(c) && !is_digit(c) && c != '-' && c != '.' && c != '_' && c != '~') return false;
  }
  return true;
}

bool is_port(std::string_view s) {
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A decoded segment must still be one printable path segment: an escaped
// "/" or control character would change what the owner or project means.
support::Result<std::string> percent_decode(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] != '%') {
      out += segment[i];
      continue;
    }
    if (i + 2 >= segment.size()) return kPercentError;
    const int high = hex_value(segment[i + 1]);
    const int low = hex_value(segment[i + 2]);
    if (high < 0 || low < 0) return kPercentError;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (!support::text::is_valid_utf8(out)) return kPercentError;
  for (unsigned char c : out) {
    if (c < 0x20 || c == 0x7f || c == '/') return kPercentError;
  }
  return out;
}

struct Located {
  std::string host;  // lower case
  std::string_view path;
};

// Splits off the host and the path of either form; userinfo and port are
// checked and dropped.
support::Result<Located> locate(std::string_view url) {
  if (const std::size_t sep = url.find("://"); sep != std::string_view::npos && is_scheme(url.substr(0, sep))) {
    const std::string scheme = ascii_lower(url.substr(0, sep));
    bool known = false;
    for (std::string_view s : kSchemes) known = known || s == scheme;
    if (!known) return kRecognizeError;
    std::string_view rest = url.substr(sep + 3);
    rest = rest.substr(0, rest.find_first_of("?#"));
    const std::size_t path_start = rest.find('/');
    std::string_view authority = rest.substr(0, path_start);
    const std::string_view path = path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with('[')) {
      const std::size_t close = authority.find(']');
      if (close == std::string_view::npos) return kParseError;
      host = authority.substr(0, close + 1);
      const std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after.front() != ':') return kParseError;
        port = after.substr(1);
      }
    } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    if (!is_host(host) || !is_port(port)) return kParseError;
    return Located{ascii_lower(host), path};
  }

  // scp-like: no "/" before the first ":", so a local path never looks like one.
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return kParseError;
  std::string_view host = url.substr(0, colon);
  if (host.find('/') != std::string_view::npos) return kParseError;
  if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  if (!is_host(host) || host.front() == '[') return kParseError;
  return Located{ascii_lower(host), url.substr(colon + 1)};
}

bool is_one_of(std::string_view host, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (host == n) return true;
  }
  return false;
}

}  // namespace

support::Result<HostedRepository> parse(std::string_view url) {
  if (url.empty() || !support::text::is_valid_utf8(url)) return kParseError;
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return kParseError;
  }
  support::Result<Located> located = locate(url);
  if (!located) return located.take_error();

  std::string_view path = located->path;
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  std::vector<std::string> segments;
  if (!path.empty()) {
    for (std::string_view raw : support::text::split(path, "/")) {
      support::Result<std::string> decoded = percent_decode(raw);
      if (!decoded) return decoded.take_error();
      segments.push_back(std::move(*decoded));
    }
  }
  if (segments.empty()) return kRecognizeError;
  if (segments.back().ends_with(".git")) segments.back().resize(segments.back().size() - 4);
  for (const std::string& s : segments) {
    if (s.empty() || s == "." || s == "..") return kRecognizeError;
  }

  const std::string& host = located->host;
  HostedRepository repo;
  repo.project = segments.back();
  if (is_one_of(host, {"gist.github.com"})) {
    if (segments.size() > 2) return kRecognizeError;
    repo.provider = Provider::Gist;
    if (segments.size() == 2) repo.owner = segments[0];
    return repo;
  }
  if (is_one_of(host, {"github.com", "www.github.com", "ssh.github.com"})) {
    repo.provider = Provider::GitHub;
  } else if (is_one_of(host, {"bitbucket.org", "www.bitbucket.org", "altssh.bitbucket.org"})) {
    repo.provider = Provider::Bitbucket;
  } else if (is_one_of(host, {"gitlab.com", "www.gitlab.com", "altssh.gitlab.com"})) {
    // Groups nest on GitLab: the owner is the whole group path.
    if (segments.size() < 2) return kRecognizeError;
    repo.provider = Provider::GitLab;
    segments.pop_back();
    repo.owner = support::text::join(segments, "/");
    return repo;
  } else {
    return kRecognizeError;
  }
  if (segments.size() != 2) return kRecognizeError;
  repo.owner = segments[0];
  return repo;
}

}  // namespace quillbarrow::cli::upload::hosting_url
