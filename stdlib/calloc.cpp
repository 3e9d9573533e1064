#include <morvane/platform/stack.h>
#include <morvane/stdlib.h>
#include <morvane/string.h>

namespace morvane {

// One allocation and one fill. A product over 65535 bytes cannot be served by a 16-bit
// size: null, and nothing allocated (a smaller block would be taken for a large one).
far_ptr<void> calloc(size_t nmemb, size_t size) {
  platform::return_address ra;
  platform::u32 total = nmemb == 1  ? size
                        : size == 1 ? nmemb
                                    : static_cast<platform::u32>(nmemb) * size;
  if (total > 0xFFFF) return nullptr;
  far_ptr<void> block = malloc(static_cast<size_t>(total));
  if (block) memset(block, 0, static_cast<size_t>(total));
  return block;
}

}  // namespace morvane
