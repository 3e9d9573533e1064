// What the fuzz targets share: how a broken invariant stops the run, and how an input is
// taken apart. Each target defines LLVMFuzzerTestOneInput; libFuzzer drives it in the
// fuzzing build, and the replay driver runs the checked-in corpus through it in the test
// builds.
#pragma once

#include <morvane/platform/host_headers.h>
#include "tests/support/harness.h"

namespace morvane::fuzz {

// Stops the run with a message: the input broke an invariant. libFuzzer keeps the input.
[[noreturn]] void broken(std::string_view what, std::string_view detail = {});
inline void check(bool holds, std::string_view what, std::string_view detail = {}) {
  if (!holds) broken(what, detail);
}

// Bytes shown as C would write them, for messages.
std::string printable(std::string_view bytes, std::size_t limit = 200);

// Marks in a program's call record, as the tests have them: a 30h call whose BX is n.
void mark(platform::u16 n);
// The calls made between mark(from) and mark(to); both marks must be there.
std::vector<platform::call_entry> calls_between(const test::run_result &r, platform::u16 from,
                                                platform::u16 to);
std::size_t count_of(const std::vector<platform::call_entry> &calls, platform::u8 function);

// An input taken apart from the front. Past its end, bytes read as 0 and strings as empty.
class input {
 public:
  input(const std::uint8_t *data, std::size_t size)
      : bytes_(reinterpret_cast<const char *>(data), size) {}

  bool empty() const { return bytes_.empty(); }
  std::uint8_t byte();
  std::uint16_t word();  // low byte first
  // The bytes up to the next NUL (which is consumed), or all that is left.
  std::string_view string();
  // The next n bytes, or all that is left.
  std::string_view take(std::size_t n);
  std::string_view rest();

 private:
  std::string_view bytes_;
};

}  // namespace morvane::fuzz
