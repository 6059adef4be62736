// SPDX-License-Identifier: Apache-2.0
#include "runtime_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace velnor::platform::detail {
namespace {

constexpr std::string_view kPrefix = "velnor-runtime-";

// The directory to remove should the process leave by exit(), which runs no destructor of it.
std::string* g_removed_at_exit = nullptr;

void remove_tree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

void remove_at_exit() { remove_live_runtime_directory(); }

// The owner's process id in a name "velnor-runtime-<pid>-<suffix>"; 0 for a name of another form.
pid_t owner_of(std::string_view name) {
  if (!name.starts_with(kPrefix)) return 0;
  name.remove_prefix(kPrefix.size());
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || pid <= 0 || end == name.data() + name.size() || *end != '-' ||
      end + 1 == name.data() + name.size()) {
    return 0;
  }
  return pid;
}

bool process_exists(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

std::unique_ptr<RuntimeDirectory> RuntimeDirectory::create(const QString& parent) {
  std::string path = QFile::encodeName(parent).toStdString() + '/' + std::string(kPrefix) +
                     std::to_string(getpid()) + "-XXXXXX";
  if (mkdtemp(path.data()) == nullptr) return nullptr;  // mode 0700, as a runtime directory must be
  // Until the lock is taken, the process id in the name keeps a sweep of another start away.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (fd >= 0) close(fd);
    rmdir(path.c_str());
    return nullptr;
  }
  static const bool registered = std::atexit(remove_at_exit) == 0;
  (void)registered;
  return std::unique_ptr<RuntimeDirectory>(new RuntimeDirectory(std::move(path), fd));
}

RuntimeDirectory::RuntimeDirectory(std::string native_path, int lock_fd)
    : native_path_(std::move(native_path)),
      path_(QFile::decodeName(native_path_.c_str())),
      lock_fd_(lock_fd) {
  g_removed_at_exit = &native_path_;
}

RuntimeDirectory::~RuntimeDirectory() {
  if (g_removed_at_exit == &native_path_) g_removed_at_exit = nullptr;
  remove_tree(native_path_);
  close(lock_fd_);
}

void remove_live_runtime_directory() {
  if (g_removed_at_exit != nullptr) remove_tree(*g_removed_at_exit);
}

void remove_stale_runtime_directories(const QString& parent) {
  const QByteArray parent_path = QFile::encodeName(parent);
  DIR* entries = opendir(parent_path.constData());
  if (entries == nullptr) return;
  const int parent_fd = dirfd(entries);
  while (const dirent* entry = readdir(entries)) {
    const pid_t owner = owner_of(entry->d_name);
    if (owner == 0 || process_exists(owner)) continue;
    // O_NOFOLLOW and the owner check: only a real directory of this user is taken.
    const int fd =
        openat(parent_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat status {};
    // A lock still held is an owner that lives where this process cannot see its id (in another
    // pid namespace).
    if (fstat(fd, &status) == 0 && status.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0) {
      remove_tree(parent_path.toStdString() + '/' + entry->d_name);
    }
    close(fd);
  }
  closedir(entries);
}

}  // namespace velnor::platform::detail
