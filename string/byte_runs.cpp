// The host C library's view of the CPU. Its header is written for C: its _Bool is bool.
#if defined(__x86_64__) && __has_include(<sys/platform/x86.h>)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#define MORVANE_HOST_CPU_FEATURES 1
#endif
#include "string/byte_runs.h"

namespace morvane::byte_runs {

namespace {

// The linear intervals [first, first + count) that a block covers: the offset wrap and
// the 1 MiB wrap each split it, so there are at most four.
struct linear_cover {
  std::array<u32, 4> first{};
  std::array<u32, 4> count{};
  int size = 0;
};

linear_cover cover(far_ptr<const void> p, u32 n) {
  linear_cover c;
  u32 done = 0;
  while (done < n) {
    u16 at = static_cast<u16>(p.offset + done);
    u32 len = std::min(n - done, run_up(p.segment, at));
    c.first.at(c.size) = platform::linear_address(p.segment, at);
    c.count.at(c.size) = len;
    ++c.size;
    done += len;
  }
  return c;
}

#if defined(__SSE2__) && defined(__x86_64__)
// 128 bytes a step in 32-byte pieces, up to the first step that holds a NUL (or, for the
// comparison, a difference) or the last bytes below the limit, whose start is returned:
// the 16-byte steps after them find the byte. Where a byte is NUL or a and b differ, the
// minimum of a's piece with the pieces' equality mask is 0.
[[gnu::target("avx2")]] inline __m256i load_wide(const u8 *bytes) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes));
}
[[gnu::target("avx2")]] inline __m256i stop_bytes(const u8 *a, const u8 *b) {
  __m256i x = load_wide(a);
  // In a register: a's bytes are loaded once, not once for each instruction that uses them.
  asm("" : "+x"(x));
  return _mm256_min_epu8(x, _mm256_cmpeq_epi8(x, load_wide(b)));
}
[[gnu::target("avx2")]] inline bool has_zero(__m256i bytes) {
  return _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256())) != 0;
}

[[gnu::target("avx2")]] std::size_t long_difference_avx2(const u8 *a, const u8 *b, std::size_t i,
                                                         std::size_t limit) {
  for (; i + 128 <= limit; i += 128) {
    __m256i low = _mm256_min_epu8(stop_bytes(a + i, b + i), stop_bytes(a + i + 32, b + i + 32));
    __m256i high =
        _mm256_min_epu8(stop_bytes(a + i + 64, b + i + 64), stop_bytes(a + i + 96, b + i + 96));
    if (has_zero(_mm256_min_epu8(low, high))) break;
  }
  return i;
}

// 128 bytes a step up to the first step that holds a NUL or the last bytes below size,
// whose start is returned; last_hit receives the start of the last step that held the
// wanted byte (or keeps its value).
[[gnu::target("avx2")]] std::size_t long_last_avx2(const u8 *bytes, std::size_t i, std::size_t size,
                                                   u8 wanted, std::size_t &last_hit) {
  const __m256i want = _mm256_set1_epi8(static_cast<char>(wanted));
  for (; i + 128 <= size; i += 128) {
    __m256i p0 = load_wide(bytes + i), p1 = load_wide(bytes + i + 32);
    __m256i p2 = load_wide(bytes + i + 64), p3 = load_wide(bytes + i + 96);
    if (has_zero(_mm256_min_epu8(_mm256_min_epu8(p0, p1), _mm256_min_epu8(p2, p3)))) break;
    __m256i hits =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(p0, want), _mm256_cmpeq_epi8(p1, want)),
                        _mm256_or_si256(_mm256_cmpeq_epi8(p2, want), _mm256_cmpeq_epi8(p3, want)));
    if (_mm256_movemask_epi8(hits) != 0) last_hit = i;
  }
  return i;
}

[[gnu::target("avx2")]] std::size_t long_copy_avx2(u8 *to, const u8 *from, std::size_t i,
                                                   std::size_t limit) {
  for (; i + 128 <= limit; i += 128) {
    __m256i p0 = load_wide(from + i), p1 = load_wide(from + i + 32);
    __m256i p2 = load_wide(from + i + 64), p3 = load_wide(from + i + 96);
    if (has_zero(_mm256_min_epu8(_mm256_min_epu8(p0, p1), _mm256_min_epu8(p2, p3)))) break;
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + i), p0);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + i + 32), p1);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + i + 64), p2);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + i + 96), p3);
  }
  return i;
}

// Whether the host runs AVX2, from what the host C library found at its start (asking
// the compiler's runtime would make every program find it out again as it starts).
bool host_has_avx2() {
#if defined(MORVANE_HOST_CPU_FEATURES)
  return CPU_FEATURE_ACTIVE(AVX2);
#else
  return false;
#endif
}
#endif

}  // namespace

#if defined(__SSE2__)
namespace {

// The first stop among the bytes i .. end - 1 (end at most limit), or end: 16 bytes a step.
std::size_t difference_or_nul_between(const u8 *a, const u8 *b, std::size_t i, std::size_t end) {
  for (; i < end; i += piece_bytes) {
    __m128i x = load_piece(a + i), y = load_piece(b + i);
    auto differ = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) ^ 0xFFFFu;
    if (unsigned stop = (differ | nul_bits(x)) & piece_mask(end - i); stop != 0) {
      return i + static_cast<std::size_t>(std::countr_zero(stop));
    }
  }
  return end;
}

}  // namespace

std::size_t long_difference_or_nul(const u8 *a, const u8 *b, std::size_t from, std::size_t limit) {
  std::size_t i = from;
#if defined(__x86_64__)
  if (host_has_avx2() && limit - i >= 256) {
    // Up to where a's bytes start a cache line, so that its long steps load no line twice.
    std::size_t head = (64 - (reinterpret_cast<std::uintptr_t>(a + i) & 63)) & 63;
    if (std::size_t at = difference_or_nul_between(a, b, i, i + head); at < i + head) return at;
    i = long_difference_avx2(a, b, i + head, limit);
  }
#endif
  // What is left, or all of it without AVX2.
  return difference_or_nul_between(a, b, i, limit);
}

std::size_t last_match_to_nul(const u8 *bytes, std::size_t size, u8 wanted, u32 &last) {
  const __m128i want = _mm_set1_epi8(static_cast<char>(wanted));
  constexpr std::size_t none = ~std::size_t{0};
  std::size_t i = 0, last_hit = none;
#if defined(__x86_64__)
  if (host_has_avx2() && size >= 256) i = long_last_avx2(bytes, 0, size, wanted, last_hit);
#endif
  // The bits of the wanted byte in the 16 bytes at k, below `valid`.
  auto hits_at = [&](std::size_t k, unsigned valid) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load_piece(bytes + k), want))) &
           valid;
  };
  std::size_t last_piece = none;
  unsigned last_bits = 0;
  for (; i < size; i += piece_bytes) {
    unsigned valid = piece_mask(size - i);
    unsigned nul = nul_bits(load_piece(bytes + i)) & valid;
    unsigned hits = hits_at(i, nul != 0 ? (nul & (0u - nul)) * 2 - 1 : valid);
    if (hits != 0) {
      last_piece = i;
      last_bits = hits;
    }
    if (nul != 0) {
      i += static_cast<std::size_t>(std::countr_zero(nul));
      break;
    }
  }
  if (i > size) i = size;
  if (last_piece == none && last_hit != none) {
    // The last match lies in the long step at last_hit: its last piece with one.
    for (std::size_t k = last_hit; k < last_hit + 128; k += piece_bytes) {
      if (unsigned hits = hits_at(k, 0xFFFFu); hits != 0) {
        last_piece = k;
        last_bits = hits;
      }
    }
  }
  last = last_piece == none
             ? segment_bytes
             : static_cast<u32>(last_piece + 31 -
                                static_cast<std::size_t>(std::countl_zero(last_bits)));
  return i;
}

std::size_t long_copy_to_nul(u8 *to, const u8 *from, std::size_t done, std::size_t limit) {
#if defined(__x86_64__)
  if (host_has_avx2()) return long_copy_avx2(to, from, done, limit);
#endif
  return done;
}
#endif

u32 find_byte_in_runs(far_ptr<const void> p, u32 n, u8 value) {
  return scan(p.segment, p.offset, n,
              [value](std::span<const u8> run) { return find_in_run(run, value); });
}

void runaway_string(far_ptr<const void> s) {
  platform::active_machine().fault(platform::fault_kind::invariant, s.segment, s.offset,
                                   "string with no NUL in its segment");
}

u32 string_length_in_runs(far_ptr<const char> s) {
  u32 n = find_byte(s, segment_bytes, 0);
  if (n == segment_bytes) runaway_string(s);
  return n;
}

platform::t_int compare_runs(far_ptr<const char> a, far_ptr<const char> b, u32 n) {
  platform::t_int result = 0;
  u32 limit = std::min(n, segment_bytes);
  u32 at = scan_pair(a, b, limit, [&](std::span<const u8> x, std::span<const u8> y) {
    // In pieces that grow, so that an early difference in long strings is found early:
    // the bytes up to a's NUL in the piece (or all of it), compared in one host call. The
    // host's memcmp orders by the first differing byte as unsigned chars.
    std::size_t done = 0, piece = 256;
    while (done < x.size()) {
      std::size_t size = std::min(piece, x.size() - done);
      std::size_t nul = find_in_run(x.subspan(done, size), 0);
      int order = std::memcmp(x.data() + done, y.data() + done, nul < size ? nul + 1 : size);
      if (order != 0) {
        result = order < 0 ? -1 : 1;
        return done;
      }
      if (nul < size) return done + nul;  // equal up to the common NUL
      done += size;
      piece = std::min<std::size_t>(piece * 4, 8192);
    }
    return x.size();
  });
  if (at == segment_bytes) runaway_string(a);
  return result;
}

platform::t_int compare_bytes_in_runs(far_ptr<const void> a, far_ptr<const void> b, u32 n) {
  platform::t_int result = 0;
  scan_pair(a, b, n, [&](std::span<const u8> x, std::span<const u8> y) {
    // The host's memcmp orders by the first differing byte as unsigned chars.
    int order = std::memcmp(x.data(), y.data(), x.size());
    result = static_cast<platform::t_int>((order > 0) - (order < 0));
    return order == 0 ? x.size() : 0;
  });
  return result;
}

void copy_bytes_in_runs(far_ptr<void> dst, far_ptr<const void> src, u32 n, bool downward) {
  platform::machine &m = platform::active_machine();
  // Runs are taken in the loop's order, and inside a run the host copies in the loop's
  // direction (copy_run).
  auto copy_run = [downward](u8 *d, const u8 *s, u32 len) {
    byte_runs::copy_run(d, s, len, downward);
  };
  std::span<const u8> from = m.contiguous(src.segment, src.offset, n);
  if (!from.empty() && !m.contiguous(dst.segment, dst.offset, n).empty()) {
    // Each block in one run: one run to copy.
    copy_run(m.writable(dst.segment, dst.offset, n, downward).data(), from.data(), n);
    return;
  }
  if (!downward) {
    for (u32 done = 0; done < n;) {
      u16 at_d = static_cast<u16>(dst.offset + done);
      u16 at_s = static_cast<u16>(src.offset + done);
      u32 len = std::min({n - done, run_up(dst.segment, at_d), run_up(src.segment, at_s)});
      copy_run(m.writable(dst.segment, at_d, len).data(),
               m.contiguous(src.segment, at_s, len).data(), len);
      done += len;
    }
    return;
  }
  u32 left = n;  // bytes 0 .. left-1 are still to copy
  while (left > 0) {
    u16 top_d = static_cast<u16>(dst.offset + left - 1);
    u16 top_s = static_cast<u16>(src.offset + left - 1);
    u32 len = std::min({left, run_down(dst.segment, top_d), run_down(src.segment, top_s)});
    std::span<u8> d = m.writable(dst.segment, static_cast<u16>(top_d - (len - 1)), len, true);
    std::span<const u8> s = m.contiguous(src.segment, static_cast<u16>(top_s - (len - 1)), len);
    copy_run(d.data(), s.data(), len);
    left -= len;
  }
}

namespace {

// The loop's steps from the first byte on, run by run.
u32 copy_string_by_runs(far_ptr<char> dst, far_ptr<const char> src, u32 n) {
  u32 length = find_byte(src, n, 0);
  // No NUL in the whole segment: the bytes stored are copies of non-zero ones, so the
  // loop would never meet one.
  if (length == segment_bytes) runaway_string(src);
  u32 stored = std::min(length + 1, n);  // the bytes the loop reads, and stores
  if (disjoint(dst, stored, src, stored)) {
    copy_bytes(dst, src, stored, false);
    return length;
  }
  platform::machine &m = platform::active_machine();
  for (u32 i = 0; i < n; ++i) {
    u16 from = static_cast<u16>(src.offset + i);
    u16 to = static_cast<u16>(dst.offset + i);
    u8 c = m.read8(src.segment, from);
    m.write8(dst.segment, to, c);
    if (c == 0) return i;
  }
  // A loop that has stored a whole segment's worth without meeting a NUL has made every
  // byte it will read non-zero: it would never end.
  if (n == segment_bytes) runaway_string(src);
  return n;
}

}  // namespace

u32 copy_string_rest(far_ptr<char> dst, far_ptr<const char> src, u32 n, u32 done) {
  if (done == 0) return copy_string_by_runs(dst, src, n);
  // The loop's steps from byte `done` on: those before it stored what they read.
  u32 left = n - done;
  u32 k = left == 0 ? 0 : copy_string_by_runs(dst + done, src + done, left);
  if (k < left) return done + k;
  if (n == segment_bytes) runaway_string(src);
  return n;
}

bool disjoint(far_ptr<const void> a, u32 na, far_ptr<const void> b, u32 nb) {
  linear_cover ca = cover(a, na);
  linear_cover cb = cover(b, nb);
  for (int i = 0; i < ca.size; ++i) {
    for (int j = 0; j < cb.size; ++j) {
      u32 a0 = ca.first.at(i), a1 = a0 + ca.count.at(i);
      u32 b0 = cb.first.at(j), b1 = b0 + cb.count.at(j);
      if (a0 < b1 && b0 < a1) return false;
    }
  }
  return true;
}

char_set::char_set(far_ptr<const char> set) : where(set) {
  u32 n = find_byte(set, segment_bytes, 0);
  terminated = n < segment_bytes;
  scan(set.segment, set.offset, n, [this](std::span<const u8> run) {
    for (u8 c : run) member.at(c) = true;
    return run.size();
  });
}

bool char_set::contains(u8 c) const {
  if (member.at(c)) return true;
  if (!terminated) runaway_string(where);
  return false;
}

u32 leading_run(far_ptr<const char> s, far_ptr<const char> set_string, bool of_members) {
  host_run set_run = run_at(set_string);
  if (std::strlen(set_run.bytes) < set_run.size) {
    host_run run = run_at(s);
    auto length = static_cast<u32>(of_members ? std::strspn(run.bytes, set_run.bytes)
                                              : std::strcspn(run.bytes, set_run.bytes));
    if (length < run.size) return length;
  }
  char_set set(set_string);
  u32 at = scan(s.segment, s.offset, segment_bytes, [&](std::span<const u8> run) {
    for (std::size_t k = 0; k < run.size(); ++k) {
      if (run[k] == 0 || set.contains(run[k]) != of_members) return k;
    }
    return run.size();
  });
  if (at == segment_bytes) runaway_string(s);
  return at;
}

far_ptr<void> copy_block(far_ptr<void> dst, far_ptr<const void> src, u32 n, bool downward) {
  copy_bytes(dst, src, n, downward);
  return dst;
}

}  // namespace morvane::byte_runs
