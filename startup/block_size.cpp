#include "startup/block_size.h"

namespace morvane {

namespace {

constexpr platform::u16 control_block_size_word = 3;

}  // namespace

// malloc(65535) takes 4096 paragraphs, whose 65536 bytes a size_t cannot hold: the
// product is taken in 32 bits and capped.
size_t block_size(far_ptr<const void> block) {
  far_ptr<const t_unsigned> paragraphs(static_cast<platform::u16>(block.segment - 1),
                                       control_block_size_word);
  platform::u32 bytes = static_cast<platform::u32>(*paragraphs) * 16u;
  return static_cast<size_t>(std::min<platform::u32>(bytes, 0xFFFF));
}

}  // namespace morvane
