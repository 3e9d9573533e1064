// What the stream functions share: set-up of the standard streams and the write of a
// stream's pending bytes.
#pragma once

#include <morvane/platform/image.h>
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

// The write paths of fwrite. write_text and write_binary store through `taken` the count
// of the caller's bytes now in the buffer or handed to DOS (a newline counts as one).
void write_buffered(far_ptr<const char> data, size_t size, size_t nmemb, far_ptr<FILE> stream,
                    size_t n, far_ptr<size_t> result);
void write_text(far_ptr<const char> data, far_ptr<FILE> stream, size_t n, far_ptr<size_t> taken);
void write_binary(far_ptr<const char> data, far_ptr<FILE> stream, size_t n, far_ptr<size_t> taken);

// Opening. The class of a mode string from mode_table (0 when no entry matches), the DOS
// access code of a class, and the fields of a freshly opened stream (all but slot).
t_unsigned find_mode_class(far_ptr<const char> mode);
t_unsigned mode_access(t_unsigned mode_class);
void open_record(far_ptr<FILE> stream, t_unsigned handle, t_unsigned mode_class,
                 far_ptr<char> storage);
void put_mode_table(platform::data_image &image);

// The static storage block of a standard stream, null for any other stream.
far_ptr<char> static_storage_of(far_ptr<FILE> stream);
// Frees the stream's storage block when the library allocated it with malloc.
void release_storage(far_ptr<FILE> stream);

}  // namespace morvane
