#include "output_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "output.h"
#include "results_file.h"

bool output_name_writable(const char* path) {
  // A file made here is removed before any signal can end the run, so that none is left behind;
  // it is removed only while the name still names it.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  const int made = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
  const int create_errno = errno;
  if (made >= 0) {
    struct stat opened {};
    if (fstat(made, &opened) == 0 && path_names_file(path, opened.st_dev, opened.st_ino)) unlink(path);
    close(made);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (made >= 0) return true;
  if (create_errno != EEXIST) return false;
  struct stat named {};
  if (stat(path, &named) != 0) return false;
  if (S_ISFIFO(named.st_mode) || S_ISCHR(named.st_mode)) return faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
  const int existing = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (existing < 0) return false;
  close(existing);
  return true;
}

bool names_test_results_file(const char* path) {
  return test_results && test_results->fp && test_results->fp->is_named_by(path);
}
