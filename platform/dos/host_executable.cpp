// How a host executable (a program's loader, a tool) sets up its kernel: its standard
// descriptors and its drive.
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <morvane/platform/dos.h>

namespace morvane::platform {

kernel_io host_executable_io() {
  return kernel_io{".", {0, {}, {}}, {1, {}, {}}, {2, {}, {}}};
}

void reopen_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null_fd >= 0 && null_fd != fd) {
      ::dup2(null_fd, fd);
      ::close(null_fd);
    }
  }
}

}  // namespace morvane::platform
