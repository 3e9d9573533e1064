/*
 * Collects the program's literals and lays them out behind its static data. Registration hands out
 * an index; the first call for an offset or the image sorts the texts, fixes their places and
 * closes the pool to further additions.
 */
#include <morvane/platform/literal.h>

namespace morvane::platform {

namespace {

struct pool_state {
  std::vector<std::string> texts;  // in order of registration
  std::vector<u16> offsets;
  data_image image;
  bool frozen = false;

  void freeze() {
    if (frozen) return;
    std::vector<u16> order(texts.size());
    for (u16 i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](u16 a, u16 b) { return texts[a] < texts[b]; });
    offsets.resize(texts.size());
    std::size_t at = 0;
    for (u16 i : order) {
      // Texts pack without gaps: two-byte texts b and a, registered in that order, get offsets 2
      // and 0. Equal texts each keep their own copy. The cast may wrap, but the size test below
      // then aborts before an offset is used.
      offsets[i] = static_cast<u16>(at);
      at += texts[i].size();
    }
    if (at > 0xC000) {
      std::fprintf(stderr, "literal pool of %zu bytes does not fit a data segment\n", at);
      std::abort();
    }
    image.resize(at);
    for (u16 i : order) image.put_text(offsets[i], texts[i]);
    frozen = true;
  }
};

pool_state &state() {
  static pool_state s;
  return s;
}

}  // namespace

u16 literal_pool::add(std::string_view bytes) {
  pool_state &s = state();
  if (s.frozen) {
    std::fprintf(stderr, "literal registered after the pool was laid out\n");
    std::abort();
  }
  s.texts.emplace_back(bytes);
  return static_cast<u16>(s.texts.size() - 1);
}

u16 literal_pool::offset_of(u16 registration) {
  pool_state &s = state();
  s.freeze();
  return s.offsets.at(registration);
}

const data_image &literal_pool::image() {
  state().freeze();
  return state().image;
}

program_data with_literal_pool(const data_image &statics) {
  program_data d{statics, 0};
  // append returns where the pool begins, so a literal lies at literal_base plus its offset_of.
  d.literal_base = d.image.append(literal_pool::image());
  return d;
}

std::optional<program_data> with_literal_pool(const data_image &library_statics,
                                              const data_image &own_statics) {
  if (own_statics.bytes.empty()) return with_literal_pool(library_statics);
  std::size_t own_base = own_statics_offset(library_statics.size());
  // Tested up front, so that an oversized program gives nullopt and not the exception from append.
  if (own_base + own_statics.bytes.size() + literal_pool::image().bytes.size() > 0x10000)
    return std::nullopt;
  data_image statics = library_statics;
  // append adds at the current end, so the size is first brought to own_base.
  statics.resize(own_base);
  statics.append(own_statics);
  return with_literal_pool(statics);
}

}  // namespace morvane::platform
