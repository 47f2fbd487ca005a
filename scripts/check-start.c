/* Linked into every program of the sanitizer build (scripts/check), for the
 * reports of libraries outside the project.
 *
 * GCC's UndefinedBehaviorSanitizer runtime (libubsan) stands beside
 * AddressSanitizer's (libasan) with a report file of its own; at its start it
 * hands UBSAN_OPTIONS' log_path to __sanitizer_set_report_path, which the
 * dynamic linker resolves to libasan's copy, so its own reports still go to
 * the process's standard error, where the output of a program a test starts
 * is lost. SetUbsanLogPath gives libubsan's own copy the path before the
 * program's own static objects are made.
 *
 * Mesa's drivers (the software one under the tests' X server), which Qt's GLX
 * integration loads, are unloaded by libGLX_mesa when the display closes at
 * the end; what they left behind is then reported as leaked from an unknown
 * module, which no suppression can name. The dlclose below keeps a driver
 * loaded, so the leak check sees its name (scripts/lsan.supp). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>
#include <string.h>

__attribute__((constructor(101))) static void SetUbsanLogPath(void) {
  void* ubsan = dlopen("libubsan.so.1", RTLD_LAZY | RTLD_NOLOAD);
  if (ubsan == NULL) return;
  /* Looked up in the library's own handle: its definition, not libasan's. */
  void (*setReportPath)(const char*) = (void (*)(const char*))dlsym(ubsan, "__sanitizer_set_report_path");
  const char* options = getenv("UBSAN_OPTIONS");
  const char* key = "log_path=";
  const char* at = options;
  /* The option itself, not the end of another one's name. */
  while (at != NULL && (at = strstr(at, key)) != NULL && at != options && at[-1] != ':') ++at;
  if (setReportPath != NULL && at != NULL) {
    char path[4096];
    at += strlen(key);
    const size_t length = strcspn(at, ":");
    if (length > 0 && length < sizeof path) {
      memcpy(path, at, length);
      path[length] = '\0';
      setReportPath(path);
    }
  }
  dlclose(ubsan);
}

/* The executable's definition comes before libc's for every library. */
int dlclose(void* handle) {
  static int (*next)(void*) = NULL;
  if (next == NULL) next = (int (*)(void*))dlsym(RTLD_NEXT, "dlclose");
  struct link_map* map = NULL;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != NULL && map->l_name != NULL &&
      strstr(map->l_name, "/dri/") != NULL) {
    return 0;
  }
  return next(handle);
}
