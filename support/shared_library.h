#pragma once
// Libraries opened while the program runs rather than linked into it, so that
// a run which never needs them does not pay for mapping them (and all they
// depend on) at start. A library, once opened, stays open for the life of the
// process: the functions found in it may be kept anywhere.

#include <string>
#include <type_traits>
#include <utility>

#include "support/result.h"

namespace quillbarrow::support {

struct SharedLibrary {
  std::string file_name;
  void* handle = nullptr;
};

// Opens a library by file name ("libfoo.so.1"), searched for as the dynamic
// loader does, binding all its symbols now so that a broken one fails here.
// The error is the loader's one-line reason, which names the file.
Result<SharedLibrary> open_shared_library(const std::string& file_name);

// The address of the symbol `name`; an error when the library has none.
Result<void*> find_symbol(const SharedLibrary& library, const char* name);

// The slot of a table field named as the function it holds, so that neither
// name can drift from the other: QB_FUNCTION_SLOT(table, curl_easy_init).
#define QB_FUNCTION_SLOT(table, name) std::pair { &(table).name, #name }

// Opens the library `file_name` and fills each slot, a function pointer
// paired with the name of the symbol it stands for; stops at the first error.
// The slot's type must be the function's real type: nothing can check it here.
template <typename... Fns>
Status load_functions(const std::string& file_name, std::pair<Fns*, const char*>... slots) {
  Result<SharedLibrary> library = open_shared_library(file_name);
  if (!library) return library.take_error();
  Status found;
  const auto find_one = [&library](auto slot) -> Status {
    Result<void*> symbol = find_symbol(*library, slot.second);
    if (!symbol) return symbol.take_error();
    *slot.first = reinterpret_cast<std::remove_pointer_t<decltype(slot.first)>>(*symbol);
    return {};
  };
  (void)((found = find_one(slots)) && ...);
  return found;
}

}  // namespace quillbarrow::support
