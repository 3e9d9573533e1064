// calloc and realloc over the DOS memory blocks: what reaches DOS (one allocation, one
// release), which bytes are cleared or copied, the 16-bit size limits, and the failures
// that must leave the caller's block as it was.
#include <gtest/gtest.h>

#include <morvane/errno.h>
#include <morvane/stdlib.h>
#include "tests/support/call_marks.h"
#include "tests/support/control_blocks.h"
#include "tests/support/harness.h"
#include "tests/support/target_bytes.h"

namespace morvane::test {
namespace {

using platform::u16;
using platform::u32;

constexpr char dirt = '\xAA';

// Leaves 128 KB of dirt where the next allocations land (the arena is first fit and joins
// free neighbours), so that a test can see which bytes a call cleared or copied.
void dirty_arena() {
  far_ptr<void> blocks[] = {malloc(65535), malloc(65535)};  // 4096 paragraphs each
  for (far_ptr<void> p : blocks) {
    platform::active_machine().fill(p.segment, 0, 0x10000, static_cast<u8>(dirt));
    free(p);
  }
}

// The owner of the block at segment seg, as its control block gives it (0: free).
u16 owner_of(u16 seg) {
  for (const control_block &b : control_blocks()) {
    if (b.segment == seg - 1) return b.owner;
  }
  ADD_FAILURE() << "no control block for segment " << seg;
  return 0;
}

TEST(Calloc, ServesProductsUpTo65535AndRefusesLargerOnesWithoutAllocating) {
  struct row {
    size_t nmemb, size;
    std::optional<u16> paragraphs;  // what 48h is asked for; none: null without a DOS call
    u32 zeroed;
  };
  const row rows[] = {
      {0, 10, 1, 0},     {10, 0, 1, 0},           {1, 100, 7, 100},        {100, 1, 7, 100},
      {7, 9, 4, 63},     {65535, 1, 4096, 65535}, {3, 21845, 4096, 65535}, {256, 256, {}, 0},
      {2, 40000, {}, 0}, {4097, 16, {}, 0},       {65535, 65535, {}, 0},  // products that wrap to
                                                                          // 16 and to 1
  };
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.nmemb << " x " << r.size);
    harness h;
    far_ptr<void> block;
    std::string bytes;
    t_int err_no = -1;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      dirty_arena();
      errno = 12;
      mark(1);
      block = calloc(r.nmemb, r.size);
      mark(2);
      err_no = errno;
      if (block) bytes = get_bytes(block.segment, block.offset, 65536);
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    auto calls = calls_between(result, 1, 2);
    EXPECT_EQ(err_no, 12);
    if (!r.paragraphs) {
      EXPECT_TRUE(block.is_null());
      EXPECT_TRUE(calls.empty());
      continue;
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].in.ah(), 0x48);
    EXPECT_EQ(calls[0].in.bx, *r.paragraphs);
    ASSERT_FALSE(block.is_null());
    EXPECT_EQ(block.offset, 0);
    // Exactly the product is cleared; the rest of the block keeps what was there.
    EXPECT_EQ(bytes.substr(0, r.zeroed), std::string(r.zeroed, '\0'));
    std::size_t rest = std::min<std::size_t>(16, u32{*r.paragraphs} * 16 - r.zeroed);
    EXPECT_EQ(bytes.substr(r.zeroed, rest), std::string(rest, dirt));
  }
}

TEST(Calloc, GivesNullWhenDosHasNoSuchBlock) {
  harness h;
  run_options o;
  o.dos.memory_top = 0x3000;  // far below the 4096 paragraphs asked for
  far_ptr<void> block(1, 1);
  t_int err_no = -1;
  auto result = h.run(
      [&](t_int, argv_type) -> t_int {
        errno = 12;
        block = calloc(1, 65535);
        err_no = errno;
        return 0;
      },
      o);
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_TRUE(block.is_null());
  EXPECT_EQ(err_no, 12);
  ASSERT_EQ(result.calls_of(0x48).size(), 1u);
  EXPECT_TRUE(result.calls_of(0x48)[0].carry());
}

// realloc always moves: one new block, the old contents copied as far as both blocks hold
// them, then one release of the old block; bytes beyond the copy are left as they were.
TEST(Realloc, MovesTheContentsIntoANewBlockAndFreesTheOldOne) {
  struct row {
    const char *name;
    size_t old_size, new_size;
    u32 copied;  // what the old block holds (its paragraphs x 16, capped) or the new size
  };
  const row rows[] = {
      {"shrink", 100, 10, 10},
      {"same size", 40, 40, 40},
      {"grow: the whole old paragraph comes along", 10, 100, 16},
      {"a 65535-byte block", 65535, 65535, 65535},
      {"grow to 65535", 1000, 65535, 1008},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    harness h;
    const std::string data = letter_pattern(r.old_size);
    far_ptr<void> old_block, new_block;
    std::string moved, beyond;
    u16 old_owner = 1;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      dirty_arena();
      old_block = malloc(r.old_size);
      put_bytes(old_block.segment, 0, data);
      mark(1);
      new_block = realloc(old_block, r.new_size);
      mark(2);
      if (!new_block) return 1;
      moved = get_bytes(new_block.segment, 0, r.copied);
      beyond = get_bytes(new_block.segment, static_cast<u16>(r.copied),
                         std::min<u32>(8, r.new_size - r.copied));
      old_owner = owner_of(old_block.segment);
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    auto calls = calls_between(result, 1, 2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].in.ah(), 0x48);
    EXPECT_EQ(calls[0].in.bx, r.new_size / 16 + 1);
    EXPECT_EQ(calls[1].in.ah(), 0x49);
    EXPECT_EQ(calls[1].in.es, old_block.segment);
    EXPECT_NE(new_block.segment, old_block.segment);
    EXPECT_EQ(new_block.offset, 0);
    EXPECT_EQ(old_owner, 0);
    std::string expected = data.substr(0, std::min<std::size_t>(r.copied, data.size()));
    expected.resize(r.copied, dirt);  // the rest of the old block's last paragraph
    EXPECT_EQ(moved, expected);
    EXPECT_EQ(beyond, std::string(beyond.size(), dirt));
  }
}

TEST(Realloc, OfNullIsMalloc) {
  harness h;
  far_ptr<void> block;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    mark(1);
    block = realloc(nullptr, 300);
    mark(2);
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  auto calls = calls_between(result, 1, 2);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].in.ah(), 0x48);
  EXPECT_EQ(calls[0].in.bx, 300 / 16 + 1);
  EXPECT_FALSE(block.is_null());
  EXPECT_EQ(block.offset, 0);
}

TEST(Realloc, FailingLeavesTheOldBlockAllocatedWithItsContents) {
  harness h;
  run_options o;
  o.dos.memory_top = 0x3000;  // room for the old block, not for a 65535-byte one
  const std::string data = letter_pattern(5000);
  far_ptr<void> old_block, new_block(1, 1);
  std::string kept;
  u16 owner = 0;
  t_int err_no = -1;
  auto result = h.run(
      [&](t_int, argv_type) -> t_int {
        old_block = malloc(5000);
        put_bytes(old_block.segment, 0, data);
        errno = 12;
        mark(1);
        new_block = realloc(old_block, 65535);
        mark(2);
        err_no = errno;
        kept = get_bytes(old_block.segment, 0, 5000);
        owner = owner_of(old_block.segment);
        return 0;
      },
      o);
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_TRUE(new_block.is_null());
  auto calls = calls_between(result, 1, 2);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].in.ah(), 0x48);
  EXPECT_TRUE(calls[0].carry());
  EXPECT_EQ(kept, data);
  EXPECT_NE(owner, 0);
  EXPECT_EQ(err_no, 12);
}

}  // namespace
}  // namespace morvane::test
