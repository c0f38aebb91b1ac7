// Reading and writing whole ranges of a file descriptor, shared by the table
// files, the blob file and the journal.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/paradox/paradox.h"

namespace paradox::detail {

// Throws Error naming what failed, the file and the system's reason.
[[noreturn]] inline void SysError(const std::string& what, const std::filesystem::path& p) {
  throw Error(what + " " + p.string() + ": " + std::strerror(errno));
}

// Writes all n bytes at off, or throws naming path.
inline void WriteAt(int fd, const char* p, std::size_t n, std::uint64_t off,
                    const std::filesystem::path& path) {
  while (n > 0) {
    ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(off));
    if (w < 0) {
      if (errno == EINTR) continue;
      SysError("cannot write", path);
    }
    p += w;
    n -= static_cast<std::size_t>(w);
    off += static_cast<std::uint64_t>(w);
  }
}

// Reads up to n bytes at off; returns how many it got (fewer at the end of
// the file or on an error).
inline std::size_t ReadAt(int fd, char* p, std::size_t n, std::uint64_t off) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, p + got, n - got, static_cast<off_t>(off + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return got;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

// The size of an open file; 0 when there is none.
inline std::uint64_t FdSize(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace paradox::detail
