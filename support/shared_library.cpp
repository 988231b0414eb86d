#include "support/shared_library.h"

#include <dlfcn.h>

#include <string_view>

namespace quillbarrow::support {
namespace {

// dlerror's text belongs to the calling thread and lasts until its next dl
// call: it is copied at once.
std::string last_loader_error(std::string_view otherwise) {
  const char* text = dlerror();
  return text != nullptr ? std::string(text) : std::string(otherwise);
}

}  // namespace

Result<SharedLibrary> open_shared_library(const std::string& file_name) {
  void* handle = dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return Error{last_loader_error(file_name + ": cannot be opened")};
  return SharedLibrary{file_name, handle};
}

Result<void*> find_symbol(const SharedLibrary& library, const char* name) {
  dlerror();
  void* symbol = dlsym(library.handle, name);
  if (symbol == nullptr) return Error{last_loader_error(library.file_name + ": no symbol " + name)};
  return symbol;
}

}  // namespace quillbarrow::support
