// For the program linked statically, C library included: glib's user-database lookups
// (g_get_home_dir and the like, which neither the program nor libchafa calls) find no entry.
// The C library's own lookups would load its name-service modules at run time, which only work
// with the very version the program was linked with; with these none is linked in. Built into
// the program only where it is linked statically.
#include <pwd.h>

#include <cstddef>

extern "C" {

passwd* getpwuid(uid_t) { return nullptr; }

int getpwuid_r(uid_t, passwd*, char*, std::size_t, passwd** result) {
  *result = nullptr;
  return 0;
}

int getpwnam_r(const char*, passwd*, char*, std::size_t, passwd** result) {
  *result = nullptr;
  return 0;
}

}  // extern "C"
