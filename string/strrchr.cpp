#include <morvane/string.h>
#include <morvane/platform/stack.h>
#include "string/byte_runs.h"

namespace morvane {

// Scans backwards from the terminating NUL (so searching for 0 finds it) down to the first
// character of s, and stops there: a string at offset 0 never wraps round to FFFFh.
far_ptr<char> strrchr(far_ptr<const char> s, t_int c) {
  platform::leaf_return_address ra(platform::active_machine());
  auto wanted = static_cast<platform::u8>(c);
  // The string and its NUL in one run: its length, then one backward host search.
  byte_runs::host_run run = byte_runs::run_at(s);
  if (std::size_t n = std::strlen(run.bytes); n < run.size) {
    const void *hit = ::memrchr(run.bytes, wanted, n + 1);
    if (!hit) return nullptr;
    auto at = static_cast<platform::u16>(static_cast<const char *>(hit) - run.bytes);
    return far_ptr<char>(s.segment, static_cast<platform::u16>(s.offset + at));
  }
  platform::u32 length = byte_runs::string_length(s);
  // The last match among bytes 0 .. length is the last one of the forward runs.
  platform::u32 last = length + 1;
  platform::u32 done = 0;
  byte_runs::scan(s.segment, s.offset, length + 1, [&](std::span<const platform::u8> run) {
    if (const void *hit = ::memrchr(run.data(), wanted, run.size())) {
      last = done + static_cast<platform::u32>(static_cast<const platform::u8 *>(hit) - run.data());
    }
    done += static_cast<platform::u32>(run.size());
    return run.size();
  });
  if (last > length) return nullptr;
  return far_ptr<char>(s.segment, static_cast<platform::u16>(s.offset + last));
}

}  // namespace morvane
