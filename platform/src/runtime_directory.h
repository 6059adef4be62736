// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <memory>
#include <string>

namespace velnor::platform::detail {

// A private runtime directory under `parent`, mode 0700, named for the process that owns it
// ("velnor-runtime-<pid>-XXXXXX") and locked by it for as long as it runs, so that a later start
// can tell what was left behind from what is still in use. Removed, with what the toolkit put in
// it, when destroyed, and also when the process leaves by exit() without unwinding, as the
// toolkit does when it loses its display.
class RuntimeDirectory {
 public:
  // Null when the directory cannot be made or locked.
  static std::unique_ptr<RuntimeDirectory> create(const QString& parent);
  ~RuntimeDirectory();
  RuntimeDirectory(const RuntimeDirectory&) = delete;
  RuntimeDirectory& operator=(const RuntimeDirectory&) = delete;

  const QString& path() const { return path_; }

 private:
  RuntimeDirectory(std::string native_path, int lock_fd);

  std::string native_path_;
  QString path_;
  int lock_fd_;
};

// Removes the directory of the RuntimeDirectory that lives, if one does, ahead of its
// destruction: for a process about to end without unwinding or exit().
void remove_live_runtime_directory();

// Removes the runtime directories under `parent` that processes of this user left behind: those
// named for a process that no longer exists and that no process holds locked. A directory of
// another user, a symbolic link, a live process's directory or a name of another form is kept.
void remove_stale_runtime_directories(const QString& parent);

}  // namespace velnor::platform::detail
