#pragma once
// libcurl, opened on first use rather than linked: only the usage event and
// upload need it, and every other run would pay for mapping it and the
// libraries it depends on at start.
//
// The functions are called through the table as they would be called
// directly: curl->curl_easy_init().

#include <string>

#include <curl/curl.h>

#include "support/result.h"

namespace quillbarrow::cli::curl_library {

// Every libcurl function the program calls, deleters included.
struct Functions {
  decltype(&::curl_global_init) curl_global_init = nullptr;
  decltype(&::curl_easy_init) curl_easy_init = nullptr;
  decltype(&::curl_easy_setopt) curl_easy_setopt = nullptr;
  decltype(&::curl_easy_perform) curl_easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) curl_easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) curl_easy_strerror = nullptr;
  decltype(&::curl_easy_cleanup) curl_easy_cleanup = nullptr;
  decltype(&::curl_slist_append) curl_slist_append = nullptr;
  decltype(&::curl_slist_free_all) curl_slist_free_all = nullptr;
  decltype(&::curl_url) curl_url = nullptr;
  decltype(&::curl_url_set) curl_url_set = nullptr;
  decltype(&::curl_url_get) curl_url_get = nullptr;
  decltype(&::curl_url_strerror) curl_url_strerror = nullptr;
  decltype(&::curl_url_cleanup) curl_url_cleanup = nullptr;
  decltype(&::curl_free) curl_free = nullptr;
};

// Opens the library `file_name`, finds every function and initialises
// libcurl. The error names what is missing: "libcurl cannot be loaded: …".
support::Result<Functions> load(const std::string& file_name);

// The libcurl the program was built against, loaded by the first call and
// kept, success or error, for the rest of the process.
const support::Result<Functions>& functions();

}  // namespace quillbarrow::cli::curl_library
