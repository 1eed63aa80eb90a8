/* The C library's calls that create, change or remove files and folders,
   taken over in the fuzz program so that each one is checked first
   (plenovar_check_write, in write_guard.cpp) and then made for real. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

void plenovar_check_write(const char* call, int dirfd, const char* path);

/* The C library's own function of that name, looked up once. */
#define REAL(name)                                                   \
  ({                                                                 \
    static __typeof__(&name) real;                                   \
    if (!real) real = (__typeof__(&name))real_function(#name);       \
    real;                                                            \
  })

static void* real_function(const char* name) {
  void* function = dlsym(RTLD_NEXT, name);
  if (!function) {
    fprintf(stderr, "write trap: no %s in the C library\n", name);
    abort();
  }
  return function;
}

static int opens_for_writing(int flags) {
  return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0;
}

static mode_t mode_argument(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, mode_t) : 0;
}

/* open, open64, openat and openat64: the mode argument is there only when
   the flags create a file. */
#define OPEN_AT_FDCWD(name)                                                  \
  int name(const char* path, int flags, ...) {                               \
    va_list arguments;                                                       \
    va_start(arguments, flags);                                              \
    mode_t mode = mode_argument(flags, arguments);                           \
    va_end(arguments);                                                       \
    if (opens_for_writing(flags)) plenovar_check_write(#name, AT_FDCWD, path); \
    return REAL(name)(path, flags, mode);                                    \
  }
#define OPEN_IN_FOLDER(name)                                                 \
  int name(int dirfd, const char* path, int flags, ...) {                    \
    va_list arguments;                                                       \
    va_start(arguments, flags);                                              \
    mode_t mode = mode_argument(flags, arguments);                           \
    va_end(arguments);                                                       \
    if (opens_for_writing(flags)) plenovar_check_write(#name, dirfd, path);  \
    return REAL(name)(dirfd, path, flags, mode);                             \
  }

OPEN_AT_FDCWD(open)
OPEN_AT_FDCWD(open64)
OPEN_IN_FOLDER(openat)
OPEN_IN_FOLDER(openat64)

int creat(const char* path, mode_t mode) {
  plenovar_check_write("creat", AT_FDCWD, path);
  return REAL(creat)(path, mode);
}

int creat64(const char* path, mode_t mode) {
  plenovar_check_write("creat64", AT_FDCWD, path);
  return REAL(creat64)(path, mode);
}

static int fopen_writes(const char* mode) { return mode && strpbrk(mode, "wa+") != NULL; }

FILE* fopen(const char* path, const char* mode) {
  if (fopen_writes(mode)) plenovar_check_write("fopen", AT_FDCWD, path);
  return REAL(fopen)(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  if (fopen_writes(mode)) plenovar_check_write("fopen64", AT_FDCWD, path);
  return REAL(fopen64)(path, mode);
}

int mkdir(const char* path, mode_t mode) {
  plenovar_check_write("mkdir", AT_FDCWD, path);
  return REAL(mkdir)(path, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode) {
  plenovar_check_write("mkdirat", dirfd, path);
  return REAL(mkdirat)(dirfd, path, mode);
}

int rename(const char* from, const char* to) {
  plenovar_check_write("rename", AT_FDCWD, from);
  plenovar_check_write("rename", AT_FDCWD, to);
  return REAL(rename)(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  plenovar_check_write("renameat", from_dir, from);
  plenovar_check_write("renameat", to_dir, to);
  return REAL(renameat)(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  plenovar_check_write("renameat2", from_dir, from);
  plenovar_check_write("renameat2", to_dir, to);
  return REAL(renameat2)(from_dir, from, to_dir, to, flags);
}

int unlink(const char* path) {
  plenovar_check_write("unlink", AT_FDCWD, path);
  return REAL(unlink)(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
  plenovar_check_write("unlinkat", dirfd, path);
  return REAL(unlinkat)(dirfd, path, flags);
}

int rmdir(const char* path) {
  plenovar_check_write("rmdir", AT_FDCWD, path);
  return REAL(rmdir)(path);
}

int remove(const char* path) {
  plenovar_check_write("remove", AT_FDCWD, path);
  return REAL(remove)(path);
}

int truncate(const char* path, off_t length) {
  plenovar_check_write("truncate", AT_FDCWD, path);
  return REAL(truncate)(path, length);
}

int symlink(const char* target, const char* path) {
  plenovar_check_write("symlink", AT_FDCWD, path);
  return REAL(symlink)(target, path);
}

int link(const char* from, const char* to) {
  plenovar_check_write("link", AT_FDCWD, to);
  return REAL(link)(from, to);
}
