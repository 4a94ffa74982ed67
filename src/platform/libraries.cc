#include "platform/libraries.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <map>

#include "platform/files.h"

namespace rukal {
namespace {

struct Loaded {
  void* dl = nullptr;
  std::string path;
  int uses = 0;
};

std::map<ModuleHandle, Loaded>& loaded() {
  static std::map<ModuleHandle, Loaded> libraries;
  return libraries;
}

ModuleHandle nextHandle = 0x10000000;
ModuleHandle resourceModule = 0;

// The folder of the running executable ("" when it cannot be told).
std::string programFolder() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  buffer[n] = '\0';
  return folderName(buffer);
}

void* openFile(const std::string& path) { return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

// dlopen of the first place that holds the library; sets `path` to where it was found.
void* openByBareName(const std::string& name, std::string& path) {
  for (const std::string& folder : {programFolder(), currentFolder()}) {
    if (folder.empty()) continue;
    std::string candidate = joinPath(folder, name);
    if (!fileExists(candidate)) continue;
    candidate = resolveFile(candidate);
    if (void* dl = openFile(candidate)) {
      path = candidate;
      return dl;
    }
  }
  // The system's search: LD_LIBRARY_PATH, the loader's cache and its default folders.
  if (void* dl = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    path = name;
    return dl;
  }
  return nullptr;
}

}  // namespace

ModuleHandle LoadLibrary(const std::string& name) {
  // A name with a folder separator would make dlopen read any path; only bare names
  // are looked up, as the program passes them.
  if (name.empty() || name.find('/') != std::string::npos) return 0;
  std::string path;
  void* dl = openByBareName(name, path);
  if (!dl) return 0;
  for (auto& [handle, library] : loaded()) {
    if (library.dl == dl) {
      // dlopen counted one more use of the same object; keep the counts together.
      ::dlclose(dl);
      ++library.uses;
      return handle;
    }
  }
  ModuleHandle handle = nextHandle++;
  loaded()[handle] = Loaded{dl, path, 1};
  return handle;
}

void FreeLibrary(ModuleHandle handle) {
  auto it = loaded().find(handle);
  if (it == loaded().end()) return;
  if (--it->second.uses > 0) return;
  ::dlclose(it->second.dl);
  loaded().erase(it);
}

void* libraryEntry(ModuleHandle handle, const std::string& name) {
  auto it = loaded().find(handle);
  if (it == loaded().end()) return nullptr;
  return ::dlsym(it->second.dl, name.c_str());
}

std::string libraryPath(ModuleHandle handle) {
  auto it = loaded().find(handle);
  return it == loaded().end() ? std::string() : it->second.path;
}

ModuleHandle SETRESOURCES(const std::string& name) {
  resourceModule = LoadLibrary(name);
  return resourceModule;
}

ModuleHandle GETRESOURCES() { return resourceModule != 0 ? resourceModule : kProgramModule; }

void resetResources() { resourceModule = 0; }

}  // namespace rukal
