#include <morvane/string.h>
#include <morvane/platform/stack.h>
#include "string/byte_runs.h"

namespace morvane {

namespace {

// strrchr past the first 64 bytes, or for a string that goes on past its first run.
[[gnu::noinline]] far_ptr<char> find_last_in_runs(far_ptr<const char> s, platform::u8 wanted,
                                                  byte_runs::host_run run) {
  // The string and its NUL in one run: one pass.
  platform::u32 match = 0;
  if (byte_runs::last_match_to_nul(reinterpret_cast<const platform::u8 *>(run.bytes), run.size,
                                   wanted, match) < run.size) {
    if (match == byte_runs::segment_bytes) return nullptr;
    return far_ptr<char>(s.segment, static_cast<platform::u16>(s.offset + match));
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

}  // namespace

// Scans backwards from the terminating NUL (so searching for 0 finds it) down to the first
// character of s, and stops there: a string at offset 0 never wraps round to FFFFh.
far_ptr<char> strrchr(far_ptr<const char> s, t_int c) {
  platform::leaf_return_address ra(platform::active_machine());
  auto wanted = static_cast<platform::u8>(c);
  byte_runs::host_run run = byte_runs::run_at(s);
#if defined(__SSE2__)
  // A short string and its NUL in one run: one pass, 16 bytes a step over the first 64
  // bytes, that keeps the last match and ends at the NUL.
  {
    const auto *bytes = reinterpret_cast<const platform::u8 *>(run.bytes);
    const __m128i want = _mm_set1_epi8(static_cast<char>(wanted));
    platform::u32 last = byte_runs::segment_bytes;  // none yet
    for (platform::u32 i = 0; i < run.size && i < 64; i += byte_runs::piece_bytes) {
      __m128i piece = byte_runs::load_piece(bytes + i);
      unsigned valid = byte_runs::piece_mask(run.size - i);
      unsigned nul = byte_runs::nul_bits(piece) & valid;
      auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(piece, want))) & valid;
      if (nul != 0) hits &= (nul & (0u - nul)) * 2 - 1;  // up to the NUL, with it
      if (hits != 0) last = i + 31 - static_cast<platform::u32>(std::countl_zero(hits));
      if (nul != 0) {
        if (last == byte_runs::segment_bytes) return platform::make_far_ptr<char>(0, 0);
        return platform::make_far_ptr<char>(s.segment, static_cast<platform::u16>(s.offset + last));
      }
    }
  }
#endif
  return find_last_in_runs(s, wanted, run);
}

}  // namespace morvane
