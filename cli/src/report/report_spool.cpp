// SPDX-License-Identifier: Apache-2.0
#include "velnor/runner/report_spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

ReportFile::ReportFile(std::filesystem::path path) : path_(std::move(path)) {
  struct stat status {};
  if (stat(path_.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    fail(EISDIR);
    return;
  }
  int fd = open(directory_of(path_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
    // No unnamed files here: a hidden one, with the permissions a new file would get.
    std::string name = hidden_beside(path_, ".XXXXXX").string();
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) {
      temporary_ = name;
      const mode_t mask = umask(0);
      umask(mask);
      fchmod(fd, 0666 & ~mask);
    }
  }
  if (fd < 0) {
    fail(errno);
    return;
  }
  file_ = fdopen(fd, "w");
  if (file_ == nullptr) {
    fail(errno);
    close(fd);
    return;
  }
  buffer_.emplace(file_);
  held_.rdbuf(&*buffer_);
}

ReportFile::~ReportFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!temporary_.empty()) unlink(temporary_.c_str());
}

bool ReportFile::fail(int error) {
  problem_ = std::strerror(error);
  return false;
}

bool ReportFile::commit() {
  held_.flush();
  if (!held_ || std::fflush(file_) != 0 || std::ferror(file_) != 0)
    return fail(errno ? errno : EIO);
  const int fd = fileno(file_);
  if (fsync(fd) != 0) return fail(errno);
  if (temporary_.empty()) {
    // An unnamed file is given a hidden name first: rename, unlike a link, replaces a file.
    const std::filesystem::path named =
        hidden_beside(path_, std::to_string(getpid()).insert(0, 1, '.').append(".tmp"));
    unlink(named.c_str());
    const std::string self = std::to_string(fd).insert(0, "/proc/self/fd/");
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      return fail(errno);
    }
    temporary_ = named;
  }
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) return fail(errno);
  temporary_.clear();
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (closed != 0) return fail(errno);
  return true;
}

}  // namespace velnor::cli
