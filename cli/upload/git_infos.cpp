#include "cli/upload/git_infos.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <git2.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "cli/upload/git_library.h"
#include "cli/upload/hosting_url.h"
#include "support/text.h"

namespace quillbarrow::cli::upload::git_infos {
namespace {

std::string_view class_name(int klass) {
  static constexpr std::array<std::string_view, 36> kNames = {
      "None",    "NoMemory",  "Os",         "Invalid",  "Reference", "Zlib",   "Repository", "Config",
      "Regex",   "Odb",       "Index",      "Object",   "Net",       "Tag",    "Tree",       "Indexer",
      "Ssl",     "Submodule", "Thread",     "Stash",    "Checkout",  "FetchHead", "Merge",   "Ssh",
      "Filter",  "Revert",    "Callback",   "CherryPick", "Describe", "Rebase", "Filesystem", "Patch",
      "Worktree", "Sha",      "Http",       "Internal"};
  if (klass < 0 || static_cast<std::size_t>(klass) >= kNames.size()) return "Unknown";
  return kNames[static_cast<std::size_t>(klass)];
}

std::string_view code_name(int code) {
  switch (code) {
    case GIT_OK: return "Ok";
    case GIT_ERROR: return "GenericError";
    case GIT_ENOTFOUND: return "NotFound";
    case GIT_EEXISTS: return "Exists";
    case GIT_EAMBIGUOUS: return "Ambiguous";
    case GIT_EBUFS: return "BufSize";
    case GIT_EUSER: return "User";
    case GIT_EBAREREPO: return "BareRepo";
    case GIT_EUNBORNBRANCH: return "UnbornBranch";
    case GIT_EUNMERGED: return "Unmerged";
    case GIT_ENONFASTFORWARD: return "NotFastForward";
    case GIT_EINVALIDSPEC: return "InvalidSpec";
    case GIT_ECONFLICT: return "Conflict";
    case GIT_ELOCKED: return "Locked";
    case GIT_EMODIFIED: return "Modified";
    case GIT_EAUTH: return "Auth";
    case GIT_ECERTIFICATE: return "Certificate";
    case GIT_EAPPLIED: return "Applied";
    case GIT_EPEEL: return "Peel";
    case GIT_EEOF: return "Eof";
    case GIT_EINVALID: return "Invalid";
    case GIT_EUNCOMMITTED: return "Uncommitted";
    case GIT_EDIRECTORY: return "Directory";
    case GIT_EMERGECONFLICT: return "MergeConflict";
    case GIT_PASSTHROUGH: return "PassThrough";
    case GIT_ITEROVER: return "IterOver";
    case GIT_RETRY: return "Retry";
    case GIT_EMISMATCH: return "HashsumMismatch";
    case GIT_EINDEXDIRTY: return "IndexDirty";
    case GIT_EAPPLYFAIL: return "ApplyFail";
    case GIT_EOWNER: return "Owner";
    default: return "Unknown";
  }
}

// libgit2 1.5 never frees the PCRE2 match data of a config key that does not
// match while it lists or looks up remotes: a few bytes per call, not ours to
// fix, but enough to fail every leak-checked run.
template <typename Fn>
int with_library_leaks(Fn&& call) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler known_library_leak;
#endif
  return call();
}

support::Error libgit2_error(int code) { return support::Error{libgit2_error_text(code)}; }

std::string_view strip_dot_git(std::string_view s) {
  if (s.ends_with(".git")) s.remove_suffix(4);
  return s;
}

// Where the authority's userinfo lies in "scheme://userinfo@host…", as
// [begin, end) of the userinfo without the "@"; nothing when there is none.
std::optional<std::pair<std::size_t, std::size_t>> userinfo_span(std::string_view url) {
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  const std::size_t begin = sep + 3;
  const std::size_t end = std::min(url.find_first_of("/?#", begin), url.size());
  const std::size_t at = url.substr(begin, end - begin).rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  return std::pair{begin, begin + at};
}

std::string without_userinfo(std::string_view url) {
  const auto span = userinfo_span(url);
  if (!span) return std::string(url);
  return std::string(url.substr(0, span->first)) + std::string(url.substr(span->second + 1));
}

std::string without_password(std::string_view url) {
  const auto span = userinfo_span(url);
  if (!span) return std::string(url);
  const std::size_t colon = url.substr(span->first, span->second - span->first).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, span->first + colon)) + std::string(url.substr(span->second));
}

}  // namespace

std::string libgit2_error_text(int code) {
  const support::Result<git_library::Functions>& git = git_library::functions();
  const git_error* last = git ? git->git_error_last() : nullptr;
  std::string text = last != nullptr && last->message != nullptr ? last->message : "unknown libgit2 error";
  const int klass = last != nullptr ? last->klass : GIT_ERROR_NONE;
  // libgit2 1.5 reports a repository owned by another user as a missing
  // safe.directory setting, which sends users looking in the wrong place.
  if (code == GIT_EOWNER || (klass == GIT_ERROR_CONFIG && text.find("'safe.directory'") != std::string::npos)) {
    text = "the git repository is owned by another user and not trusted by git's safe.directory setting";
  }
  if (klass != GIT_ERROR_NONE) text += fmt::format("; class={} ({})", class_name(klass), klass);
  if (code != GIT_ERROR) text += fmt::format("; code={} ({})", code_name(code), code);
  // libgit2 messages may quote paths or config values byte for byte.
  return support::text::lossy_utf8(text);
}

std::string convert_to_https_url(std::string_view whole) {
  // A query or fragment can carry a token ("?token=…"), never a part of the
  // repository's place.
  const std::string_view url = whole.substr(0, whole.find_first_of("?#"));
  if (url.starts_with("git@")) {
    if (const std::size_t colon = url.find(':'); colon != std::string_view::npos) {
      return fmt::format("https://{}/{}", url.substr(4, colon - 4), strip_dot_git(url.substr(colon + 1)));
    }
  }
  if (url.starts_with("https://")) return without_userinfo(strip_dot_git(url));
  if (url.starts_with("http://")) {
    const std::string https = support::text::replace_all(url, "http://", "https://");
    return without_userinfo(strip_dot_git(https));
  }
  return without_password(url);
}

support::Result<GitRepositoryInfo> extract_git_info(const std::filesystem::path& path) {
  const support::Result<git_library::Functions>& loaded = git_library::functions();
  if (!loaded) return loaded.error();
  const git_library::Functions& git = *loaded;

  git_repository* raw_repo = nullptr;
  if (int rc = git.git_repository_open_ext(&raw_repo, path.c_str(), 0, nullptr); rc < 0) return libgit2_error(rc);
  std::unique_ptr<git_repository, decltype(git.git_repository_free)> repo(raw_repo, git.git_repository_free);

  git_strarray raw_names{};
  if (int rc = with_library_leaks([&] { return git.git_remote_list(&raw_names, repo.get()); }); rc < 0) {
    return libgit2_error(rc);
  }
  std::unique_ptr<git_strarray, decltype(git.git_strarray_free)> names_owner(&raw_names, git.git_strarray_free);
  std::vector<std::string> names(raw_names.strings, raw_names.strings + raw_names.count);
  std::sort(names.begin(), names.end(), support::text::byte_less);
  names.erase(std::unique(names.begin(), names.end()), names.end());
  const std::string name = names.empty() ? "origin" : names.front();

  git_remote* raw_remote = nullptr;
  if (int rc = with_library_leaks([&] { return git.git_remote_lookup(&raw_remote, repo.get(), name.c_str()); });
      rc < 0) {
    return libgit2_error(rc);
  }
  std::unique_ptr<git_remote, decltype(git.git_remote_free)> remote(raw_remote, git.git_remote_free);

  const char* raw_url = git.git_remote_url(remote.get());
  if (raw_url == nullptr || !support::text::is_valid_utf8(raw_url)) {
    return support::Error{"No remote URL found in Git repository"};
  }
  const std::string url = raw_url;

  support::Result<hosting_url::HostedRepository> hosted = hosting_url::parse(url);
  if (!hosted) return hosted.take_error();
  if (!hosted->owner) return support::Error{"Could not extract repository owner from Git remote URL"};
  return GitRepositoryInfo{std::move(*hosted->owner), std::move(hosted->project), convert_to_https_url(url)};
}

}  // namespace quillbarrow::cli::upload::git_infos
