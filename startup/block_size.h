// The size of a memory block, for realloc.
#pragma once

#include <morvane/stddef.h>

namespace morvane {

// The usable bytes of a block that malloc handed out and that is not yet freed: the
// paragraphs that DOS's control block of it (at the block's segment - 1, size word at
// offset 3) records, times 16, capped at 65535. Reads memory only; no DOS call.
size_t block_size(far_ptr<const void> block);

}  // namespace morvane
