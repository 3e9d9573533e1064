/*
 * Collects code entries and, on the first freeze, orders them by name and publishes the result in
 * detail::frozen_code_table. Registration must be over by then; start_process uses the count to
 * check that the entries fit a program's code size.
 */
#include <morvane/platform/code.h>

namespace morvane::platform {

namespace {

struct registry_state {
  std::vector<code_entry> entries;          // in order of registration
  std::vector<u16> rank;                    // registration -> position in name order
  std::vector<const code_entry *> by_rank;  // position in name order -> entry
  bool frozen = false;

  void freeze() {
    if (frozen) return;
    std::vector<u16> order(entries.size());
    for (u16 i = 0; i < entries.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](u16 a, u16 b) { return entries[a].name < entries[b].name; });
    rank.resize(entries.size());
    by_rank.resize(entries.size());
    for (u16 r = 0; r < order.size(); ++r) {
      // rank is the inverse of order: names registered as c, a, b give order 1, 2, 0 and rank 2,
      // 0, 1.
      rank[order[r]] = r;
      by_rank[r] = &entries[order[r]];
    }
    frozen = true;
    detail::frozen_code_table = {by_rank.data(), rank.data(), static_cast<u16>(by_rank.size())};
  }
};

registry_state &state() {
  static registry_state s;
  return s;
}

}  // namespace

u16 code_registry::add(code_entry entry) {
  registry_state &s = state();
  // by_rank holds pointers into entries, which a push_back could move.
  if (s.frozen) {
    std::fprintf(stderr, "code registry: %s registered after the first lookup\n",
                 entry.name.c_str());
    std::abort();
  }
  s.entries.push_back(std::move(entry));
  return static_cast<u16>(s.entries.size() - 1);
}

void code_registry::freeze() {
  state().freeze();
}

u16 code_registry::count() {
  return static_cast<u16>(state().entries.size());
}

}  // namespace morvane::platform
