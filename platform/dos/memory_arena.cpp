// The memory arena: a chain of memory control blocks in target memory. Each block
// starts with a one-paragraph control block: signature 'M' (more follow) or 'Z' (the
// last), the owner's PSP (0: free) and the size in paragraphs.
#include <morvane/platform/dos.h>
#include "platform/dos/kernel_state.h"

namespace morvane::platform {

namespace {

constexpr u16 system_owner = 0x0008;  // blocks taken with no process loaded

struct mcb {
  machine &m;
  u16 seg;
  u8 signature() const { return m.read8(seg, 0); }
  u16 owner() const { return m.read16(seg, 1); }
  u16 size() const { return m.read16(seg, 3); }
  u16 next() const { return static_cast<u16>(seg + size() + 1); }
  void set(u8 sig, u16 owner, u16 size) {
    m.write8(seg, 0, sig);
    m.write16(seg, 1, owner);
    m.write16(seg, 3, size);
    m.fill(seg, 5, 11, 0);
  }
};

}  // namespace

void dos::init_arena() {
  mcb{machine_, first_arena_segment}.set(
      'Z', 0, static_cast<u16>(settings_.memory_top - first_arena_segment));
}

u16 dos::current_owner() const {
  return processes_.empty() ? system_owner : processes_.back().psp;
}

std::optional<u16> dos::walk_arena(std::vector<u16> &blocks) const {
  blocks.clear();
  u16 top = settings_.memory_top;
  u32 seg = first_arena_segment;
  while (true) {
    mcb b{machine_, static_cast<u16>(seg)};
    u8 sig = b.signature();
    u32 end = seg + b.size();
    // A block with no valid mark, one that runs past the top, or a last one that ends
    // short of it.
    if ((sig != 'M' && sig != 'Z') || end > top || (sig == 'Z' && end != top))
      return static_cast<u16>(seg);
    blocks.push_back(static_cast<u16>(seg));
    if (sig == 'Z') return std::nullopt;
    seg = end + 1;
  }
}

bool dos::arena_intact(std::vector<u16> &blocks) {
  std::optional<u16> damaged = walk_arena(blocks);
  if (damaged && settings_.heap_check) arena_damaged(*damaged);
  return !damaged;
}

void dos::arena_damaged(u16 segment) {
  machine_.fault(fault_kind::arena_damaged, segment, 0, "memory control block damaged");
}

// Joins a free block with the free blocks that follow it.
void dos::merge_free(u16 seg) {
  mcb b{machine_, seg};
  while (b.owner() == 0 && b.signature() == 'M') {
    mcb n{machine_, b.next()};
    if (n.owner() != 0) break;
    b.set(n.signature(), 0, static_cast<u16>(b.size() + n.size() + 1));
  }
}

u16 dos::allocate(u16 paragraphs, u16 owner, u16 &largest, u16 &error) {
  std::vector<u16> blocks;
  largest = 0;
  if (!arena_intact(blocks)) {
    error = dos_arena_destroyed;
    return 0;
  }
  for (u16 seg : blocks) {
    mcb b{machine_, seg};
    if (b.owner() != 0) continue;
    merge_free(seg);
    if (b.size() >= paragraphs) {
      if (b.size() > paragraphs) {
        mcb rest{machine_, static_cast<u16>(seg + paragraphs + 1)};
        rest.set(b.signature(), 0, static_cast<u16>(b.size() - paragraphs - 1));
        b.set('M', owner, paragraphs);
      } else {
        b.set(b.signature(), owner, paragraphs);
      }
      error = 0;
      return static_cast<u16>(seg + 1);
    }
    largest = std::max(largest, b.size());
  }
  error = dos_insufficient_memory;
  return 0;
}

void dos::memory_allocate(registers &r) {
  u16 largest = 0, error = 0;
  u16 seg = allocate(r.bx, current_owner(), largest, error);
  if (error) {
    fail(r, error);
    if (error == dos_insufficient_memory) r.bx = largest;
    return;
  }
  r.ax = seg;
}

void dos::memory_free(registers &r) {
  std::vector<u16> blocks;
  if (!arena_intact(blocks)) return fail(r, dos_arena_destroyed);
  u16 seg = static_cast<u16>(r.es - 1);
  if (std::find(blocks.begin(), blocks.end(), seg) == blocks.end())
    return fail(r, dos_invalid_block);
  mcb b{machine_, seg};
  b.set(b.signature(), 0, b.size());
}

void dos::memory_resize(registers &r) {
  std::vector<u16> blocks;
  u16 seg = static_cast<u16>(r.es - 1);
  if (!arena_intact(blocks) || std::find(blocks.begin(), blocks.end(), seg) == blocks.end()) {
    return fail(r, dos_arena_destroyed);
  }
  mcb b{machine_, seg};
  u16 wanted = r.bx;
  // The most this block could have: itself and the free blocks right after it.
  u32 available = b.size();
  for (u16 n = b.next(), sig = b.signature(); sig == 'M';) {
    mcb after{machine_, n};
    if (after.owner() != 0) break;
    available += after.size() + 1u;
    sig = after.signature();
    n = after.next();
  }
  if (wanted > available) {
    fail(r, dos_insufficient_memory);
    r.bx = static_cast<u16>(available);
    return;
  }
  u8 last_sig = b.signature();
  if (wanted > b.size()) {
    // Absorb the free blocks that follow, then cut what is left over.
    u32 size = b.size();
    u16 n = b.next();
    while (size < wanted) {
      mcb after{machine_, n};
      size += after.size() + 1u;
      last_sig = after.signature();
      n = after.next();
    }
    b.set(last_sig, b.owner(), static_cast<u16>(size));
  }
  if (wanted < b.size()) {
    mcb rest{machine_, static_cast<u16>(seg + wanted + 1)};
    rest.set(b.signature(), 0, static_cast<u16>(b.size() - wanted - 1));
    b.set('M', b.owner(), wanted);
    merge_free(rest.seg);
  }
  r.ax = r.es;
}

// Free blocks are joined with their free neighbours when memory is next allocated or a
// block grows, as DOS does.
std::optional<u16> dos::free_owned_by(u16 psp) {
  std::vector<u16> blocks;
  if (std::optional<u16> damaged = walk_arena(blocks)) return damaged;
  for (u16 seg : blocks) {
    mcb b{machine_, seg};
    if (b.owner() == psp) b.set(b.signature(), 0, b.size());
  }
  return std::nullopt;
}

}  // namespace morvane::platform
