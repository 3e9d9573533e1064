// osstamp: writes the DOS version into bytes 3 and 4 of an existing file, using the
// host's own C library for the file work.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <variant>
#include <sys/stat.h>
#include <unistd.h>

#include "read_dos_version.h"

int main(int argc, char **argv) {
  // No file the tool or the kernel opens may take descriptor 0, 1 or 2.
  morvane::platform::reopen_closed_standard_descriptors();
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
  // A file with no write permission bit is read-only for every user: as root, fopen
  // would open it for writing all the same.
  std::FILE *file = std::fopen(argv[1], "rb+");
  struct stat st {};
  if (file != nullptr && (::fstat(::fileno(file), &st) != 0 || (st.st_mode & 0222) == 0)) {
    std::fclose(file);
    file = nullptr;
  }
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
