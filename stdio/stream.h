// What the stream functions share: set-up of the standard streams and the write of a
// stream's pending bytes.
#pragma once

#include <morvane/stdio.h>

namespace morvane {

inline constexpr t_unsigned direction_writing = 1;
inline constexpr t_unsigned direction_reading = 2;
// The handle of a closed standard stream: DOS never hands it out.
inline constexpr t_unsigned closed_handle = 0xFFFF;
// DOS's code for a full disk, given to a write that DOS took only part of.
inline constexpr t_int dos_disk_full = 39;

void std_stream_setup();
bool is_standard_stream(far_ptr<FILE> stream);

// Writes the bytes from data_start up to cursor. On success buf_file_pos grows by what
// DOS took and cursor goes back to data_start. A DOS error sets the error indicator and
// errno and changes nothing else. A short write counts as a failure too (errno 39): the
// bytes DOS did not take move to data_start and stay pending. Returns true on success.
bool write_pending(far_ptr<FILE> stream);

// A failed DOS transfer on a stream: the indicator, errno and the count of failed writes.
void note_write_failure(far_ptr<FILE> stream, t_int dos_error);

}  // namespace morvane
