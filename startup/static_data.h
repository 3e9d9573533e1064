// The library's static data: one record at offset 0 of the program's data segment,
// reached through the live DS. Every item of library state lives here.
#pragma once

#include <morvane/platform/image.h>
#include <morvane/stdio.h>
#include "startup/dos_services.h"

namespace morvane {

inline constexpr t_unsigned stream_slots = 37;
inline constexpr t_unsigned atexit_slots = 32;
inline constexpr t_unsigned arg_slots = 20;
inline constexpr t_unsigned buffer_storage_size = BUFSIZ + 8;
inline constexpr t_unsigned mode_entries = 15;
// Signal numbers 1 to 15 index the table directly; entry 0 is never used.
inline constexpr t_unsigned signal_slots = 16;
// The count byte, at most 126 characters, the CR and a NUL.
inline constexpr t_unsigned system_tail_size = 129;

// A signal handler's far address: signal_handler of <morvane/signal.h>, whose macros
// would replace the host's in every file that reads the static data.
using handler_fn = far_fn<void(t_int)>;

// One entry of fopen's mode table: the mode text (NUL-terminated) and its class.
#define MORVANE_MODE_ENTRY_FIELDS(F) \
  F(char[4], text)                   \
  F(t_unsigned, mode_class)
MORVANE_RECORD(mode_entry, MORVANE_MODE_ENTRY_FIELDS)

// The first four items come first, in this order and width.
#define MORVANE_LIBRARY_STATIC_FIELDS(F)        \
  F(char[7], lib_banner)                        \
  F(far_ptr<u8>, psp_pointer)                   \
  F(far_ptr<char>, env_pointer)                 \
  F(t_unsigned, dos_version)                    \
  F(t_int, errno_value)                         \
  F(t_unsigned, failed_writes)                  \
  F(far_ptr<FILE>, stdin_pointer)               \
  F(far_ptr<FILE>, stdout_pointer)              \
  F(far_ptr<FILE>, stderr_pointer)              \
  F(far_ptr<FILE>[stream_slots], stream_table)  \
  F(far_fn<void()>[atexit_slots], atexit_table) \
  F(t_unsigned, atexit_cursor)                  \
  F(t_unsigned, terminating)                    \
  F(far_ptr<char>[arg_slots], arg_table)        \
  F(char[1], default_program_name)              \
  F(FILE, stdin_record)                         \
  F(FILE, stdout_record)                        \
  F(FILE, stderr_record)                        \
  F(u8[buffer_storage_size], stdin_storage)     \
  F(u8[buffer_storage_size], stdout_storage)    \
  F(u8[buffer_storage_size], stderr_storage)    \
  F(far_ptr<char>, strtok_position)             \
  F(char[23], no_error_text)                    \
  F(char[23], error_text)                       \
  F(far_ptr<const t_int>, char_class_base)      \
  F(far_ptr<const t_int>, lower_base)           \
  F(far_ptr<const t_int>, upper_base)           \
  F(t_int[257], char_class_table)               \
  F(t_int[257], lower_table)                    \
  F(t_int[257], upper_table)                    \
  F(mode_entry[mode_entries], mode_table)       \
  F(char[13], tmp_template)                     \
  F(handler_fn[signal_slots], signal_table)     \
  F(u8[system_tail_size], system_command_tail)  \
  F(exec_block, system_exec_block)              \
  F(t_ulong, rand_state)
MORVANE_RECORD(library_statics, MORVANE_LIBRARY_STATIC_FIELDS)

// The library's statics of the running program, reached at their host bytes.
[[gnu::always_inline]] inline library_statics::direct_view statics() {
  return platform::view_of(far_ptr<library_statics>(platform::active_machine().regs.ds, 0));
}

// The initialised image of the library's statics, with its relocations, built for the
// caller to keep (a program descriptor owns its copy).
platform::data_image library_static_image();

}  // namespace morvane
