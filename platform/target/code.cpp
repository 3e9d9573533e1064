/*
 * Gives registered functions code addresses that follow the order of their names, not the order of
 * registration. Entries collect through add until the first address_of or at sorts and freezes the
 * table; from then on add aborts, since a new name would shift addresses already handed out. Two
 * index vectors translate between registration and address.
 */
#include <morvane/platform/code.h>

namespace morvane::platform {

namespace {

struct registry_state {
  std::vector<code_entry> entries;  // in order of registration
  std::vector<u16> rank;            // registration -> position in name order
  std::vector<u16> by_rank;         // position in name order -> registration
  bool frozen = false;

  void freeze() {
    if (frozen) return;
    by_rank.resize(entries.size());
    for (u16 i = 0; i < entries.size(); ++i) by_rank[i] = i;
    std::sort(by_rank.begin(), by_rank.end(),
              [&](u16 a, u16 b) { return entries[a].name < entries[b].name; });
    rank.resize(entries.size());
    // The inverse of by_rank: names b, c, a registered in that order give by_rank 2, 0, 1 and rank
    // 1, 2, 0.
    for (u16 r = 0; r < by_rank.size(); ++r) rank[by_rank[r]] = r;
    frozen = true;
  }
};

registry_state &state() {
  static registry_state s;
  return s;
}

}  // namespace

u16 code_registry::add(code_entry entry) {
  registry_state &s = state();
  if (s.frozen) {
    std::fprintf(stderr, "code registry: %s registered after the first lookup\n",
                 entry.name.c_str());
    std::abort();
  }
  s.entries.push_back(std::move(entry));
  return static_cast<u16>(s.entries.size() - 1);
}

u16 code_registry::address_of(u16 registration) {
  registry_state &s = state();
  s.freeze();
  return static_cast<u16>(code_entries_offset + s.rank.at(registration) * code_entry_size);
}

const code_entry *code_registry::at(u16 offset) {
  registry_state &s = state();
  s.freeze();
  // Only the first byte of an entry is an address; an offset inside one gives null.
  if (offset < code_entries_offset || (offset - code_entries_offset) % code_entry_size != 0) {
    return nullptr;
  }
  std::size_t r = (offset - code_entries_offset) / code_entry_size;
  if (r >= s.by_rank.size()) return nullptr;
  return &s.entries[s.by_rank[r]];
}

u16 code_registry::count() {
  return static_cast<u16>(state().entries.size());
}

}  // namespace morvane::platform
