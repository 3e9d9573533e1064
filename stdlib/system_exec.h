// The static records with which system runs the command interpreter.
#pragma once

#include <morvane/platform/image.h>
#include <morvane/stddef.h>

namespace morvane {

// DOS passes at most 126 characters before the CR; "/c " takes three of them.
inline constexpr size_t longest_system_command = 123;

// Lays system_exec_block into the library's initial image: environment segment 0 (the
// child gets a copy of ours), a far pointer to system_command_tail, no file control blocks.
void put_system_exec_block(platform::data_image &image);

}  // namespace morvane
