// SPDX-License-Identifier: Apache-2.0
#include "report/report_target.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace velnor::cli {
namespace {

// As many links as the kernel follows in one path before it gives up with ELOOP.
constexpr int kMostLinks = 40;

// The name a chain of symbolic links ends at: the file they name, or the name a new file would
// take (a link may name a file yet to be made).
std::variant<std::filesystem::path, int> follow_links(std::filesystem::path path) {
  for (int hop = 0; hop < kMostLinks; ++hop) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
      if (errno == ENOENT) return path;
      return errno;
    }
    if (!S_ISLNK(status.st_mode)) return path;
    std::error_code error;
    const std::filesystem::path link = std::filesystem::read_symlink(path, error);
    if (error) return error.value();
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
  return ELOOP;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::variant<ReportTarget, int> find_report_target(const std::filesystem::path& path) {
  struct stat named {};
  if (stat(path.c_str(), &named) != 0) {
    if (errno != ENOENT) return errno;
    const auto followed = follow_links(path);
    if (const int* error = std::get_if<int>(&followed)) return *error;
    ReportTarget target;
    target.path = std::get<std::filesystem::path>(followed);
    return target;
  }
  if (S_ISDIR(named.st_mode)) return EISDIR;
  if (S_ISREG(named.st_mode) && named.st_nlink == 1) {
    // A link through /proc (/dev/stdout, /dev/fd/N) may name a file that no path reaches; such
    // a file is written into, as a shell would.
    const auto followed = follow_links(path);
    const auto* name = std::get_if<std::filesystem::path>(&followed);
    struct stat there {};
    if (name != nullptr && stat(name->c_str(), &there) == 0 && same_file(named, there)) {
      // A rename could replace a file this process may not write: it must be writable.
      if (faccessat(AT_FDCWD, name->c_str(), W_OK, AT_EACCESS) != 0) return errno;
      ReportTarget target;
      target.path = *name;
      target.existing = there;
      return target;
    }
  }
  const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat opened {};
  ReportTarget target;
  target.kind = ReportTarget::Kind::write;
  target.fd = fd;
  target.regular = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
  return target;
}

}  // namespace velnor::cli
