// osstamp: writes the DOS version into bytes 3 and 4 of an existing file, using the
// host's own C library for the file work.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <variant>
#include <fcntl.h>
#include <unistd.h>

#include "read_dos_version.h"

namespace {

// Reopens a closed descriptor 0, 1 or 2 on /dev/null, so that no file the tool or the
// kernel opens takes one of those numbers.
void reopen_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) {
      ::dup2(null_fd, fd);
      ::close(null_fd);
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  reopen_standard_descriptors();
  auto read = morvane::platform::settings_from_environment(environ);
  if (const std::string *refused = std::get_if<std::string>(&read)) {
    std::fprintf(stderr, "osstamp: %s\n", refused->c_str());
    return 125;
  }
  const auto &settings = std::get<morvane::platform::settings>(read);

  if (argc < 2) {
    std::printf("usage: osstamp <filename>\n");
    return 1;
  }
  std::FILE *file = std::fopen(argv[1], "rb+");
  if (file == nullptr) {
    std::printf("unable to open file %s\n", argv[1]);
    return 1;
  }
  // The version is read only once the file is open.
  std::uint16_t version;
  try {
    version = osstamp::read_dos_version(settings);
  } catch (const std::exception &e) {
    std::fclose(file);
    std::fprintf(stderr, "osstamp: %s\n", e.what());
    return 125;
  }
  // A failed seek, write or close is reported, never passed off as success; after a
  // failed seek nothing is written, so no byte lands elsewhere.
  bool written = std::fseek(file, 3, SEEK_SET) == 0;
  written = written && std::fputc(version >> 8, file) != EOF;
  written = written && std::fputc(version & 0xFF, file) != EOF;
  written = std::fclose(file) == 0 && written;
  if (!written) {
    std::printf("unable to write file %s\n", argv[1]);
    return 1;
  }
  return 0;
}
