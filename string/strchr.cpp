#include <morvane/string.h>
#include <morvane/platform/stack.h>
#include "string/byte_runs.h"

namespace morvane {

namespace {

// strchr where the string goes on past its first run: the runs in turn, only the bytes up
// to the string's NUL looked at.
[[gnu::noinline]] far_ptr<char> find_char_in_runs(far_ptr<const char> s, platform::u8 wanted) {
  bool found = false;
  platform::u32 at = byte_runs::scan(
      s.segment, s.offset, byte_runs::segment_bytes, [&](std::span<const platform::u8> run) {
        std::size_t nul = byte_runs::find_in_run(run, 0);  // the run's size when the string goes on
        std::size_t end = std::min(nul + 1, run.size());
        std::size_t hit = byte_runs::find_in_run(run.first(end), wanted);
        found = hit < end;
        return found ? hit : nul;
      });
  if (at == byte_runs::segment_bytes) byte_runs::runaway_string(s);
  if (!found) return nullptr;
  return platform::make_far_ptr<char>(s.segment, static_cast<platform::u16>(s.offset + at));
}

}  // namespace

// The terminating NUL counts as part of the string: searching for 0 finds it.
far_ptr<char> strchr(far_ptr<const char> s, t_int c) {
  platform::leaf_return_address ra(platform::active_machine());
  auto wanted = static_cast<platform::u8>(c);
  // One host pass that stops at the character or the NUL, whichever comes first.
  byte_runs::host_run run = byte_runs::run_at(s);
  const char *stop = ::strchrnul(run.bytes, wanted);
  auto at = static_cast<platform::u32>(stop - run.bytes);
  if (at < run.size) [[likely]] {
    if (static_cast<platform::u8>(*stop) != wanted) return platform::make_far_ptr<char>(0, 0);
    return platform::make_far_ptr<char>(s.segment, static_cast<platform::u16>(s.offset + at));
  }
  return find_char_in_runs(s, wanted);
}

}  // namespace morvane
