// SPDX-License-Identifier: Apache-2.0
#include "velnor/runner/report_spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "report/report_target.h"

namespace velnor::cli {

FileStreamBuffer::FileStreamBuffer(std::FILE* file) : file_(file) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

bool FileStreamBuffer::drain() {
  const auto count = static_cast<std::size_t>(pptr() - pbase());
  const bool written = count == 0 || std::fwrite(pbase(), 1, count, file_) == count;
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return written;
}

FileStreamBuffer::int_type FileStreamBuffer::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int FileStreamBuffer::sync() { return drain() && std::fflush(file_) == 0 ? 0 : -1; }

ReportSpool::ReportSpool(std::ostream& destination)
    : destination_(destination), file_(std::tmpfile()), buffer_(file_), held_(&buffer_) {}

ReportSpool::~ReportSpool() {
  if (file_ != nullptr) std::fclose(file_);
}

bool ReportSpool::deliver() {
  if (file_ == nullptr) return true;
  held_.flush();
  if (!held_ || std::ferror(file_) != 0) return false;
  std::rewind(file_);
  std::array<char, 1 << 16> chunk;
  while (const std::size_t count = std::fread(chunk.data(), 1, chunk.size(), file_)) {
    destination_.write(chunk.data(), static_cast<std::streamsize>(count));
  }
  return std::ferror(file_) == 0;
}

namespace {

// The name of the report's directory, "." for a bare file name.
std::filesystem::path directory_of(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

std::filesystem::path hidden_beside(const std::filesystem::path& path, const std::string& suffix) {
  std::string name = path.filename().string();
  name.insert(name.begin(), '.');
  name.append(suffix);
  return directory_of(path) / name;
}

}  // namespace

ReportFile::ReportFile(std::filesystem::path path) {
  auto found = find_report_target(path);
  if (const int* error = std::get_if<int>(&found)) {
    fail(*error);
    return;
  }
  ReportTarget& target = std::get<ReportTarget>(found);
  if (target.kind == ReportTarget::Kind::write) {
    open_to_write_into(target.fd, target.regular);
    return;
  }
  target_ = target.path;
  if (open_beside(target_, target.existing ? &*target.existing : nullptr)) return;
  // A file this process may write, in a directory where it may not make one: written into.
  const int error = errno;
  if (!target.existing || (error != EACCES && error != EPERM)) {
    fail(error);
    return;
  }
  const int fd = open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    fail(errno);
    return;
  }
  target_.clear();
  open_to_write_into(fd, true);
}

bool ReportFile::open_beside(const std::filesystem::path& target, const struct stat* existing) {
  int fd = open(directory_of(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
    // No unnamed files here: a hidden one, with the permissions a new file would get.
    std::string name = hidden_beside(target, ".XXXXXX").string();
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) {
      temporary_ = name;
      const mode_t mask = umask(0);
      umask(mask);
      fchmod(fd, 0666 & ~mask);
    }
  }
  if (fd < 0) return false;
  if (existing != nullptr) {
    // The report takes the old file's owner where this process may give it, then its mode,
    // which a change of owner may have cleared bits of.
    if (existing->st_uid != geteuid() || existing->st_gid != getegid()) {
      [[maybe_unused]] const int owned = fchown(fd, existing->st_uid, existing->st_gid);
    }
    fchmod(fd, existing->st_mode & 07777);
  }
  file_ = fdopen(fd, "w");
  if (file_ == nullptr) {
    const int error = errno;
    close(fd);
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
    errno = error;
    return false;
  }
  buffer_.emplace(file_);
  held_.rdbuf(&*buffer_);
  return true;
}

bool ReportFile::open_to_write_into(int fd, bool regular) {
  destination_ = fd;
  destination_regular_ = regular;
  // The report waits, unnamed, until it is complete; without such a file it goes straight in.
  file_ = std::tmpfile();
  if (file_ == nullptr) {
    straight_ = true;
    file_ = fdopen(dup(fd), "w");
    if (file_ == nullptr) return fail(errno);
    if (regular && ftruncate(fd, 0) != 0) return fail(errno);
  }
  buffer_.emplace(file_);
  held_.rdbuf(&*buffer_);
  return true;
}

ReportFile::~ReportFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!temporary_.empty()) unlink(temporary_.c_str());
  if (destination_ >= 0) close(destination_);
}

bool ReportFile::fail(int error) {
  problem_ = std::strerror(error);
  return false;
}

bool ReportFile::commit() {
  held_.flush();
  if (!held_ || std::fflush(file_) != 0 || std::ferror(file_) != 0)
    return fail(errno ? errno : EIO);
  const bool done = destination_ >= 0 ? write_into() : replace();
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (!done) return false;
  if (closed != 0) return fail(errno);
  return true;
}

bool ReportFile::replace() {
  const int fd = fileno(file_);
  if (fsync(fd) != 0) return fail(errno);
  if (temporary_.empty()) {
    // An unnamed file is given a hidden name first: rename, unlike a link, replaces a file.
    const std::filesystem::path named =
        hidden_beside(target_, std::to_string(getpid()).insert(0, 1, '.').append(".tmp"));
    unlink(named.c_str());
    const std::string self = std::to_string(fd).insert(0, "/proc/self/fd/");
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      return fail(errno);
    }
    temporary_ = named;
  }
  // What was a regular file or nothing when the call began may have become something else.
  struct stat now {};
  if (lstat(target_.c_str(), &now) == 0 && !S_ISREG(now.st_mode)) {
    problem_ = "it is no longer a regular file";
    return false;
  }
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return fail(errno);
  temporary_.clear();
  return true;
}

bool ReportFile::write_into() {
  if (!straight_) {
    if (destination_regular_ && ftruncate(destination_, 0) != 0) return fail(errno);
    std::rewind(file_);
    std::array<char, 1 << 16> chunk;
    while (const std::size_t count = std::fread(chunk.data(), 1, chunk.size(), file_)) {
      for (std::size_t written = 0; written < count;) {
        const ssize_t n = write(destination_, chunk.data() + written, count - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        written += static_cast<std::size_t>(n);
      }
    }
    if (std::ferror(file_) != 0) return fail(EIO);
  }
  // Only a file's data can be forced to its disk; a device or a FIFO has none to force.
  if (destination_regular_ && fsync(destination_) != 0) return fail(errno);
  const int closed = close(destination_);
  destination_ = -1;
  if (closed != 0) return fail(errno);
  return true;
}

}  // namespace velnor::cli
