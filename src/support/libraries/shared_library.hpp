#pragma once
// Binding the entry points of a library loaded on first use: loaded once,
// each name looked up in it and its dependencies, usable only when every
// name was found. The library stays loaded for the life of the process.

#include <dlfcn.h>

namespace brindlemoor::support {

class SharedLibraryBinder {
 public:
  explicit SharedLibraryBinder(const char* soname) : handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}

  template <class Entry>
  void operator()(Entry& entry, const char* name) {
    entry = handle_ != nullptr ? reinterpret_cast<Entry>(::dlsym(handle_, name)) : nullptr;
    complete_ = complete_ && entry != nullptr;
  }
  bool complete() const { return handle_ != nullptr && complete_; }

 private:
  void* handle_;
  bool complete_ = true;
};

}  // namespace brindlemoor::support
