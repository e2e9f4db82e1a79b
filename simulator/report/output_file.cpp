/*
 * Writes text through POSIX file descriptors in two ways. writeFile fills and syncs a temporary
 * file, renames it over the target and then syncs the folder, in that order, so the new name never
 * points at unsynced text. GrowingFile keeps one descriptor open for appends, and fd_ below 0
 * marks it as discarded.
 */
#include "output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace reformer::output {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& path, int error) {
  throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
}

// All of `text` to `fd`, through short writes and interrupted calls.
void writeAll(int fd, std::string_view text, const std::string& path) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      // Nothing was written when a signal interrupted the call, so the same bytes are tried again.
      if (errno == EINTR) continue;
      fail(path, errno);
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string folderOf(const std::string& path) {
  const fs::path folder = fs::path(path).parent_path();
  // A bare file name has no parent path, and an empty name cannot be opened.
  return folder.empty() ? "." : folder.string();
}

// The folder's entries made durable: the rename is on the disk.
void syncFolder(const std::string& path) {
  const int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // some file systems cannot sync a folder; the rename stands either way
  ::close(fd);
}

std::string temporaryFor(const std::string& path) {
  // The process id separates processes, the counter separates calls within one; the name stays in
  // the target's folder because a rename cannot cross file systems.
  static std::atomic<unsigned> count{0};
  return path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(count++);
}

}  // namespace

void writeFile(const std::string& path, std::string_view text) {
  const std::string temporary = temporaryFor(path);
  // O_EXCL refuses a name that already exists instead of writing into that file.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) fail(path, errno);
  try {
    writeAll(fd, text, path);
    if (::fsync(fd) != 0) fail(path, errno);
  } catch (...) {
    ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
  // This stands outside the try block, so a descriptor whose close failed is not closed twice. A
  // failed close also skips the rename.
  if (::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
    // Saved first, because unlink may change errno.
    const int error = errno;
    ::unlink(temporary.c_str());
    fail(path, error);
  }
  syncFolder(path);
}

void writeFile(const std::string& path, const std::function<void(std::ostream&)>& write) {
  std::ostringstream text;
  // The text is complete in memory before a file is opened, so an exception from `write` leaves
  // the disk untouched.
  write(text);
  writeFile(path, text.view());
}

void makeFolder(const std::string& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) throw std::runtime_error("cannot write " + folder + ": " + error.message());
}

std::string partialPath(const std::string& path) {
  fs::path p(path);
  // "a.b.csv" becomes "a.b.partial.csv", and "run" becomes "run.partial".
  const std::string extension = p.extension().string();
  return p.replace_extension().string() + ".partial" + extension;
}

GrowingFile::GrowingFile(const std::string& path, std::string_view head) : partial_(partialPath(path)) {
  fd_ = ::open(partial_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) fail(partial_, errno);
  try {
    writeAll(fd_, head, partial_);
  } catch (...) {
    // The destructor does not run when a constructor throws, so the clean-up happens here.
    discard();
    throw;
  }
}

GrowingFile::~GrowingFile() {
  if (fd_ < 0) return;
  ::close(fd_);
  // A file holding no more than its head has no rows worth keeping.
  if (!grown_) ::unlink(partial_.c_str());
}

void GrowingFile::append(std::string_view text) {
  if (fd_ < 0) return;
  writeAll(fd_, text, partial_);
  grown_ = true;
}

void GrowingFile::discard() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  ::unlink(partial_.c_str());
}

}  // namespace reformer::output
