// The DOS service layer: one thin wrapper per interrupt 21h service. No other part of
// the library makes a DOS call.
#pragma once

#include <morvane/stddef.h>

namespace morvane {

#define MORVANE_DATE_TIME_FIELDS(F) \
  F(t_unsigned, year)               \
  F(t_unsigned, month)              \
  F(t_unsigned, day)                \
  F(t_unsigned, hour)               \
  F(t_unsigned, minute)             \
  F(t_unsigned, second)             \
  F(t_unsigned, hundredths)
MORVANE_RECORD(date_time_record, MORVANE_DATE_TIME_FIELDS)

// The load-and-execute parameter block of 4B00h: the environment segment (0: a copy of
// the caller's), then far pointers to the command tail and the two file control blocks.
#define MORVANE_EXEC_BLOCK_FIELDS(F) \
  F(t_unsigned, environment)         \
  F(far_ptr<u8>, command_tail)       \
  F(far_ptr<u8>, first_fcb)          \
  F(far_ptr<u8>, second_fcb)
MORVANE_RECORD(exec_block, MORVANE_EXEC_BLOCK_FIELDS)

// Code-segment words where os_exec keeps SS:SP while a child runs.
inline constexpr t_unsigned exec_saved_sp_word = 0x0004;
inline constexpr t_unsigned exec_saved_ss_word = 0x0006;

[[noreturn]] void os_exit(t_int status);
t_unsigned os_open(far_ptr<const char> path, t_int access, far_ptr<t_unsigned> error);
t_unsigned os_read(t_unsigned handle, far_ptr<void> buffer, t_unsigned count,
                   far_ptr<t_unsigned> error);
t_unsigned os_write(t_unsigned handle, far_ptr<const void> buffer, t_unsigned count,
                    far_ptr<t_unsigned> error);
t_unsigned os_seek(t_unsigned handle, t_long offset, t_int origin);
t_unsigned os_close(t_unsigned handle);
t_unsigned os_remove(far_ptr<const char> path);
t_unsigned os_rename(far_ptr<const char> old_name, far_ptr<const char> new_name);
t_unsigned os_alloc(t_unsigned size, far_ptr<far_ptr<void>> block);
t_unsigned os_free(far_ptr<void> block);
t_unsigned os_exec(far_ptr<const char> program, far_ptr<const void> parameters);
// os_exec with an error flag: runs the program to its end and sets *error to 0 (the
// result has no meaning then), or, when DOS could not start it, sets *error to 1 and
// returns the DOS error code. Registers and stack come back as os_exec brings them.
t_unsigned os_exec_flagged(far_ptr<const char> program, far_ptr<const void> parameters,
                           far_ptr<t_unsigned> error);
// 4Dh: the result of the last child that ended, AL its exit code and AH how it ended
// (0 normally). Reading it changes nothing.
t_unsigned os_child_exit_code();
void os_datetime(far_ptr<date_time_record> record);

// Flagged siblings of the wrappers above whose result word cannot tell success from
// failure. Each makes one DOS call and sets *error to 1 when DOS reports failure, 0
// otherwise, as os_read does.
// 42h: the new position, all 32 bits; or the DOS error code when *error is 1.
t_long os_seek_flagged(t_unsigned handle, t_long offset, t_int origin, far_ptr<t_unsigned> error);
// 41h: 0, or the DOS error code when *error is 1.
t_unsigned os_remove_flagged(far_ptr<const char> path, far_ptr<t_unsigned> error);
// 56h: 0, or the DOS error code when *error is 1.
t_unsigned os_rename_flagged(far_ptr<const char> old_name, far_ptr<const char> new_name,
                             far_ptr<t_unsigned> error);

}  // namespace morvane
