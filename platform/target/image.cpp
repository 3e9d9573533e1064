/*
 * Builds data segment images as bytes plus a list of far pointers to fix up, and loads them into
 * the machine. Stored data offsets count from the image's start until append or load_image adds a
 * base; segments are filled in only at load.
 */
#include <morvane/platform/image.h>

namespace morvane::platform {

void data_image::put_bytes(u16 at, std::span<const u8> b) {
  // The sum is taken in size_t, so an offset near 0xFFFF cannot wrap past the check.
  if (at + b.size() > bytes.size()) throw std::out_of_range("data image");
  std::copy(b.begin(), b.end(), bytes.begin() + at);
}

void data_image::resize(std::size_t n) {
  bytes.resize(n, 0);
}

void data_image::put_text(u16 at, std::string_view text) {
  put_bytes(at, std::span(reinterpret_cast<const u8 *>(text.data()), text.size()));
}

void data_image::put_far_pointer(u16 at, u16 target_offset, relocation_target target) {
  put16(at, target_offset);
  put16(static_cast<u16>(at + 2), 0);
  relocations.push_back({at, target});
}

u16 data_image::append(const data_image &other) {
  if (bytes.size() + other.bytes.size() > 0x10000)
    throw std::length_error("data segment over 64 KB");
  u16 base = size();
  bytes.insert(bytes.end(), other.bytes.begin(), other.bytes.end());
  for (relocation r : other.relocations) {
    relocations.push_back({static_cast<u16>(base + r.offset), r.target, r.function_offset});
    if (r.target == relocation_target::data) {
      // A data pointer must move with its target: appended at base 0x100, a stored offset 0x20
      // becomes 0x120. Code offsets stay unchanged.
      u16 target = static_cast<u16>(other.bytes.at(r.offset) | other.bytes.at(r.offset + 1u) << 8);
      put16(static_cast<u16>(base + r.offset), static_cast<u16>(target + base));
    }
  }
  return base;
}

void load_image(machine &m, const data_image &image, u16 data_segment, u16 code_segment, u16 base) {
  m.write_block(data_segment, base, image.bytes);
  for (relocation r : image.relocations) {
    auto at = static_cast<u16>(base + r.offset);
    // A function's offset is asked for only at load, and replaces the stored word.
    if (r.function_offset) m.write16(data_segment, at, r.function_offset());
    bool to_data = r.target == relocation_target::data;
    if (to_data) m.write16(data_segment, at, static_cast<u16>(m.read16(data_segment, at) + base));
    auto word = static_cast<u16>(at + 2);
    u16 segment = to_data ? data_segment : code_segment;
    m.write16(data_segment, word, static_cast<u16>(m.read16(data_segment, word) + segment));
  }
}

}  // namespace morvane::platform
