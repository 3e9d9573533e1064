// Host views of target memory for the string functions. A run is a stretch of bytes that
// needs neither the 64 KB offset wrap nor the 1 MiB linear wrap, so it is one contiguous
// span of the machine's memory: a host loop over runs, taken in order, touches exactly the
// bytes that the target's byte loop touches, in the same order.
#pragma once

#include <morvane/platform/machine.h>
#include <morvane/stddef.h>

namespace morvane::byte_runs {

using platform::u16;
using platform::u32;
using platform::u8;

// Positions that a string can have: a scan of this many bytes has seen every offset of
// the segment, and a byte loop that went on would only repeat itself.
inline constexpr u32 segment_bytes = 0x10000;

// Bytes from seg:off upward before the offset or the linear address wraps.
inline u32 run_up(u16 seg, u16 off) {
  return std::min<u32>(segment_bytes - off,
                       platform::memory_size - platform::linear_address(seg, off));
}

// Bytes ending at seg:off (included) downward before the offset or the linear address
// would go below 0.
inline u32 run_down(u16 seg, u16 off) {
  return std::min<u32>(off + 1u, platform::linear_address(seg, off) + 1u);
}

// The host bytes of the run that starts at p and the run's size. A host string scan that
// stops inside the run (index below size) has seen what the target's loop sees; one that
// runs on past it reads other target bytes or the zero guard after memory, so it always
// stops, and its result is then not the loop's.
struct host_run {
  const char *bytes;
  u32 size;
};
inline host_run run_at(far_ptr<const void> p) {
  return {reinterpret_cast<const char *>(platform::active_machine().host_byte(p.segment, p.offset)),
          run_up(p.segment, p.offset)};
}

// Hands each run of the n bytes at seg:off to f, first byte first. f returns the index in
// the run where it stopped, or the run's size to go on. The result is the index in the
// block where f stopped, or n.
template <class F>
u32 scan(u16 seg, u16 off, u32 n, F f) {
  platform::machine &m = platform::active_machine();
  u32 done = 0;
  while (done < n) {
    u16 at = static_cast<u16>(off + done);
    u32 len = std::min(n - done, run_up(seg, at));
    std::span<const u8> run = m.contiguous(seg, at, len);
    u32 stop = static_cast<u32>(f(run));
    if (stop < len) return done + stop;
    done += len;
  }
  return n;
}

// The same over two blocks in step: f gets runs of equal length from a and from b.
template <class F>
u32 scan_pair(far_ptr<const void> a, far_ptr<const void> b, u32 n, F f) {
  platform::machine &m = platform::active_machine();
  u32 done = 0;
  while (done < n) {
    u16 at_a = static_cast<u16>(a.offset + done);
    u16 at_b = static_cast<u16>(b.offset + done);
    u32 len = std::min({n - done, run_up(a.segment, at_a), run_up(b.segment, at_b)});
    u32 stop =
        static_cast<u32>(f(m.contiguous(a.segment, at_a, len), m.contiguous(b.segment, at_b, len)));
    if (stop < len) return done + stop;
    done += len;
  }
  return n;
}

// Index of the first byte equal to value in run, or run's size.
inline std::size_t find_in_run(std::span<const u8> run, u8 value) {
  if (value == 0) return ::strnlen(reinterpret_cast<const char *>(run.data()), run.size());
  const void *hit = std::memchr(run.data(), value, run.size());
  return hit ? static_cast<std::size_t>(static_cast<const u8 *>(hit) - run.data()) : run.size();
}

// The scans of 16 bytes at a time below. Each reads whole 16-byte pieces from its host
// bytes, up to 15 bytes past the limit it is given: bytes of target memory after the run,
// or the zero guard after memory, never looked at. A limit within a run keeps every read
// inside memory and its guard.
inline constexpr std::size_t piece_bytes = 16;

// The bits of the first `count` bytes of a piece (count at most 16).
inline unsigned piece_mask(std::size_t count) {
  return count >= piece_bytes ? 0xFFFFu : (1u << count) - 1u;
}

#if defined(__SSE2__)
inline __m128i load_piece(const u8 *bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
}
// One bit per byte of the piece: a NUL there.
inline unsigned nul_bits(__m128i piece) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(piece, _mm_setzero_si128())));
}
#endif

// The long scans behind the two below, from byte `from` on: 64 bytes a step, with AVX2
// where the host has it.
std::size_t long_difference_or_nul(const u8 *a, const u8 *b, std::size_t from, std::size_t limit);
std::size_t long_copy_to_nul(u8 *to, const u8 *from, std::size_t done, std::size_t limit);

// The index of the first of the `limit` bytes where a and b differ or a holds a NUL, or
// limit. The first piece here, the rest in long_difference_or_nul.
inline std::size_t first_difference_or_nul(const u8 *a, const u8 *b, std::size_t limit) {
#if defined(__SSE2__)
  if (limit > piece_bytes) {
    __m128i x = load_piece(a), y = load_piece(b);
    auto differ = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) ^ 0xFFFFu;
    if (unsigned stop = differ | nul_bits(x); stop != 0) {
      return static_cast<std::size_t>(std::countr_zero(stop));
    }
    return long_difference_or_nul(a, b, piece_bytes, limit);
  }
  for (std::size_t i = 0; i < limit; i += piece_bytes) {
    __m128i x = load_piece(a + i), y = load_piece(b + i);
    auto differ = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) ^ 0xFFFFu;
    if (unsigned stop = (differ | nul_bits(x)) & piece_mask(limit - i); stop != 0) {
      return i + static_cast<std::size_t>(std::countr_zero(stop));
    }
  }
  return limit;
#else
  std::size_t i = 0;
  while (i < limit && a[i] == b[i] && a[i] != 0) ++i;
  return i;
#endif
}

// The index of the first NUL among the size bytes at bytes (size when there is none), in
// one pass that also gives in last the index of the last `wanted` up to the NUL, the NUL
// included (segment_bytes when there is none): 128 bytes a step with AVX2.
std::size_t last_match_to_nul(const u8 *bytes, std::size_t size, u8 wanted, u32 &last);

// Index of the first byte equal to value among the n bytes at p, or n. Bytes that lie in
// one run take one host search, here; the rest go through the runs.
u32 find_byte_in_runs(far_ptr<const void> p, u32 n, u8 value);
inline u32 find_byte(far_ptr<const void> p, u32 n, u8 value) {
  u32 lin = platform::linear_address(p.segment, p.offset);
  if (n != 0 && platform::machine::one_run(p.offset, lin, n)) [[likely]] {
    const u8 *bytes = platform::active_machine().host_byte(p.segment, p.offset);
    return static_cast<u32>(find_in_run({bytes, n}, value));
  }
  return find_byte_in_runs(p, n, value);
}

// The length of the string at s. A string with no NUL in the whole of its segment would
// keep the target's loop going for ever: that stops the machine with a fault. One whose
// NUL lies in its first run takes one host call here; string_length_in_runs takes the
// others.
u32 string_length_in_runs(far_ptr<const char> s);
inline u32 string_length(far_ptr<const char> s) {
  host_run run = run_at(s);
  auto n = static_cast<u32>(std::strlen(run.bytes));
  if (n < run.size) [[likely]]
    return n;  // the NUL lies inside the run: the loop's answer
  return string_length_in_runs(s);
}
[[noreturn]] void runaway_string(far_ptr<const void> s);

// Compares at most n characters of two strings as unsigned chars, stopping at the first
// difference or a common NUL: -1, 0 or 1. A full segment of equal non-NUL characters
// would repeat for ever when n allows it: that faults. compare_runs takes the strings
// run by run, where they wrap; compare_strings takes the part that lies in both strings'
// first runs in one pass here and leaves the rest to compare_runs.
platform::t_int compare_runs(far_ptr<const char> a, far_ptr<const char> b, u32 n);
inline platform::t_int compare_strings(far_ptr<const char> a, far_ptr<const char> b, u32 n) {
  host_run x = run_at(a), y = run_at(b);
  u32 limit = std::min({n, x.size, y.size});
  auto *p = reinterpret_cast<const u8 *>(x.bytes), *q = reinterpret_cast<const u8 *>(y.bytes);
  std::size_t at = first_difference_or_nul(p, q, limit);
  if (at < limit) return p[at] < q[at] ? -1 : p[at] > q[at] ? 1 : 0;
  // All n compared equal (a whole segment of them is the runaway case, below).
  if (limit == n && n < segment_bytes) return 0;
  return compare_runs(a, b, n);
}

// Copies len bytes within host memory as the byte loop does in the given direction:
// memmove where that gives the same bytes, else the byte loop itself.
// A short copy (1 to 32 bytes) loads every byte before it stores one, as memmove does,
// in at most two loads and two stores, with no call.
inline void move_short(u8 *d, const u8 *s, u32 len) {
  auto move_two = [&]<std::size_t W>(std::integral_constant<std::size_t, W>) {
    std::array<u8, W> first, last;
    std::memcpy(first.data(), s, W);
    std::memcpy(last.data(), s + len - W, W);
    std::memcpy(d, first.data(), W);
    std::memcpy(d + len - W, last.data(), W);
  };
  if (len >= 16) {
    move_two(std::integral_constant<std::size_t, 16>{});
  } else if (len >= 8) {
    move_two(std::integral_constant<std::size_t, 8>{});
  } else if (len >= 4) {
    move_two(std::integral_constant<std::size_t, 4>{});
  } else {
    u8 first = s[0], middle = s[len / 2], last = s[len - 1];
    d[0] = first;
    d[len / 2] = middle;
    d[len - 1] = last;
  }
}
inline constexpr u32 short_move_bytes = 32;

inline void copy_run(u8 *d, const u8 *s, u32 len, bool downward) {
  bool loop_differs = downward ? (d < s && s < d + len) : (s < d && d < s + len);
  if (!loop_differs && len <= short_move_bytes && len != 0) [[likely]] {
    move_short(d, s, len);
  } else if (!loop_differs) [[likely]] {
    std::memmove(d, s, len);
  } else if (downward) {
    for (u32 k = len; k-- > 0;) d[k] = s[k];
  } else {
    for (u32 k = 0; k < len; ++k) d[k] = s[k];
  }
}

// Copies n bytes as the byte loop does, upward from byte 0 or downward from byte n-1,
// whatever the overlap (through aliased segments and wraps too). Two blocks that each lie
// in one run are copied here; copy_bytes_in_runs takes the others.
void copy_bytes_in_runs(far_ptr<void> dst, far_ptr<const void> src, u32 n, bool downward);
inline void copy_bytes(far_ptr<void> dst, far_ptr<const void> src, u32 n, bool downward) {
  platform::machine &m = platform::active_machine();
  if (n != 0 &&
      platform::machine::one_run(src.offset, platform::linear_address(src.segment, src.offset),
                                 n) &&
      platform::machine::one_run(dst.offset, platform::linear_address(dst.segment, dst.offset), n))
      [[likely]] {
    const u8 *from = m.host_byte(src.segment, src.offset);
    copy_run(m.writable(dst.segment, dst.offset, n, downward).data(), from, n, downward);
    return;
  }
  copy_bytes_in_runs(dst, src, n, downward);
}

// The copy of memcpy and memmove in two parts. move_short_run takes a block of 1 to 32
// bytes whose two ends each lie in one run, out of the watched vector table, and whose
// overlap (if any) the byte loop copies as memmove does: it needs no call, so that the
// function around it saves no registers. It says false, having stored nothing, for every
// other block, which copy_block (out of line) takes as copy_bytes does; it gives dst.
inline bool move_short_run(platform::machine &m, far_ptr<void> dst, far_ptr<const void> src, u32 n,
                           bool downward) {
  if (n - 1u >= short_move_bytes) return false;  // none, or more than 32
  u8 *to = m.record_bytes(dst.segment, dst.offset, static_cast<u16>(n));
  const u8 *from = m.record_bytes(src.segment, src.offset, static_cast<u16>(n));
  if (!to || !from) return false;
  bool loop_differs = downward ? (to < from && from < to + n) : (from < to && to < from + n);
  if (loop_differs) return false;
  move_short(to, from, n);
  return true;
}
far_ptr<void> copy_block(far_ptr<void> dst, far_ptr<const void> src, u32 n, bool downward);

// memcmp's answer for the n bytes at a and b: -1, 0 or 1 by the first differing byte as
// unsigned chars. Blocks in one run each take one host call here.
platform::t_int compare_bytes_in_runs(far_ptr<const void> a, far_ptr<const void> b, u32 n);
inline platform::t_int compare_bytes(far_ptr<const void> a, far_ptr<const void> b, u32 n) {
  if (platform::machine::one_run(a.offset, platform::linear_address(a.segment, a.offset), n) &&
      platform::machine::one_run(b.offset, platform::linear_address(b.segment, b.offset), n))
      [[likely]] {
    platform::machine &m = platform::active_machine();
    int order = std::memcmp(m.host_byte(a.segment, a.offset), m.host_byte(b.segment, b.offset), n);
    return static_cast<platform::t_int>((order > 0) - (order < 0));
  }
  return compare_bytes_in_runs(a, b, n);
}

// Copies the string at src with its NUL, but no more than n bytes (n at most
// segment_bytes), as the byte loop `c = src[i]; dst[i] = c; if (c == 0) stop` does: when
// dst overlaps src, the bytes stored change what is read next. The result is the index of
// the NUL stored, or n. A whole segment without a NUL would repeat for ever when n allows
// it: that faults.
//
// copy_string takes the bytes that lie in the first runs of both strings, and closer to
// src than dst is, in one pass here: no byte it stores is one it reads, so it does what
// the loop's first steps do. What it leaves (a longer string, a wrap, a destination in
// the watched vector table) copy_string_rest continues from where it stopped, run by run
// with the loop's overlaps.
u32 copy_string_rest(far_ptr<char> dst, far_ptr<const char> src, u32 n, u32 done);
inline u32 copy_string(far_ptr<char> dst, far_ptr<const char> src, u32 n) {
  platform::machine &m = platform::active_machine();
  u8 *to = m.record_bytes(dst.segment, dst.offset, 1);
  if (to == nullptr) return copy_string_rest(dst, src, n, 0);
  const u8 *from = m.host_byte(src.segment, src.offset);
  u32 from_lin = platform::linear_address(src.segment, src.offset);
  u32 to_lin = platform::linear_address(dst.segment, dst.offset);
  u32 apart = from_lin < to_lin ? to_lin - from_lin : from_lin - to_lin;
  u32 limit = std::min({n, run_up(src.segment, src.offset), run_up(dst.segment, dst.offset)});
  if (apart != 0) limit = std::min(limit, apart);
#if defined(__SSE2__)
  u32 i = 0;
  if (limit >= piece_bytes) {
    __m128i piece = load_piece(from);
    if (unsigned nul = nul_bits(piece); nul != 0) {
      auto length = static_cast<u32>(std::countr_zero(nul));
      std::memcpy(to, from, length + 1);
      return length;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to), piece);
    // The rest in long steps: they stop before the piece that holds a NUL, or before
    // the last bytes of the limit, which are taken here.
    i = static_cast<u32>(long_copy_to_nul(to, from, piece_bytes, limit));
    for (; i + piece_bytes <= limit; i += piece_bytes) {
      piece = load_piece(from + i);
      if (unsigned nul = nul_bits(piece); nul != 0) {
        auto length = i + static_cast<u32>(std::countr_zero(nul));
        std::memcpy(to + i, from + i, length - i + 1);
        return length;
      }
      _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), piece);
    }
  }
  u32 tail = limit - i;
  if (unsigned nul = tail == 0 ? 0 : nul_bits(load_piece(from + i)) & piece_mask(tail); nul != 0) {
    auto length = i + static_cast<u32>(std::countr_zero(nul));
    std::memcpy(to + i, from + i, length - i + 1);
    return length;
  }
  if (limit == n && n < segment_bytes) {
    std::memcpy(to + i, from + i, tail);  // n bytes and no NUL among them
    return n;
  }
  return copy_string_rest(dst, src, n, i);
#else
  u32 i = 0;
  for (; i < limit; ++i) {
    to[i] = from[i];
    if (from[i] == 0) return i;
  }
  if (limit == n && n < segment_bytes) return n;
  return copy_string_rest(dst, src, n, i);
#endif
}

// Whether no byte of the na bytes at a is one of the nb bytes at b (linear addresses).
bool disjoint(far_ptr<const void> a, u32 na, far_ptr<const void> b, u32 nb);

// The characters of a set string (strspn, strcspn, strpbrk). A set with no NUL in its
// segment is read round as the target's loop would; then asking for a character that it
// lacks would never end.
struct char_set {
  std::array<bool, 256> member{};
  bool terminated = true;
  far_ptr<const void> where;

  explicit char_set(far_ptr<const char> set);
  // Whether c (not NUL) is in the set; a lacking character of a runaway set faults.
  bool contains(u8 c) const;
};

// The length of the leading run of s made of members of the set string (of_members) or
// of characters not in it; the run also ends at the NUL. The host's strspn or strcspn
// gives it when both strings end inside their runs, the byte loop over a char_set
// otherwise.
u32 leading_run(far_ptr<const char> s, far_ptr<const char> set, bool of_members);

}  // namespace morvane::byte_runs
