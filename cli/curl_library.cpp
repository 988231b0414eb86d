#include "cli/curl_library.h"

#include <utility>

#include "support/shared_library.h"

namespace quillbarrow::cli::curl_library {

support::Result<Functions> load(const std::string& file_name) {
  Functions f;
  support::Status found = support::load_functions(
      file_name,
      QB_FUNCTION_SLOT(f, curl_global_init), QB_FUNCTION_SLOT(f, curl_easy_init),
      QB_FUNCTION_SLOT(f, curl_easy_setopt), QB_FUNCTION_SLOT(f, curl_easy_perform),
      QB_FUNCTION_SLOT(f, curl_easy_getinfo), QB_FUNCTION_SLOT(f, curl_easy_strerror),
      QB_FUNCTION_SLOT(f, curl_easy_cleanup), QB_FUNCTION_SLOT(f, curl_slist_append),
      QB_FUNCTION_SLOT(f, curl_slist_free_all), QB_FUNCTION_SLOT(f, curl_url), QB_FUNCTION_SLOT(f, curl_url_set),
      QB_FUNCTION_SLOT(f, curl_url_get), QB_FUNCTION_SLOT(f, curl_url_strerror),
      QB_FUNCTION_SLOT(f, curl_url_cleanup), QB_FUNCTION_SLOT(f, curl_free));
  if (!found) return support::fail("libcurl cannot be loaded: {}", found.error().message);
  // Never cleaned up: the process ends soon after its last request, and
  // another thread may still be inside libcurl.
  if (const CURLcode rc = f.curl_global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    return support::fail("libcurl cannot be initialised: {}", f.curl_easy_strerror(rc));
  }
  return f;
}

const support::Result<Functions>& functions() {
  static const support::Result<Functions> loaded = load(QB_CURL_LIBRARY);
  return loaded;
}

}  // namespace quillbarrow::cli::curl_library
