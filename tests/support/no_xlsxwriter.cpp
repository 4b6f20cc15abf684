// no_xlsxwriter.cpp - preloaded by the tests, it makes a program find no
// libxlsxwriter at run time, as on a machine without it: dlopen of that
// library fails, every other one loads as ever.
#include <dlfcn.h>

#include <cstring>

extern "C" void* dlopen(const char* file, int mode) {
  using Open = void* (*)(const char*, int);
  static const Open real = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "dlopen"));
  if (file != nullptr && std::strstr(file, "xlsxwriter") != nullptr) return nullptr;
  return real(file, mode);
}
