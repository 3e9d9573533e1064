// What the stream functions share: the standard streams, the writes to DOS, the write
// paths of fwrite, opening, and the buffer storage.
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

// Whether the stream is writing and holds bytes not yet handed to DOS.
inline bool has_pending_output(far_ptr<FILE> stream) {
  return stream->direction == direction_writing && stream->cursor != stream->data_start;
}

// Hands n bytes at data to DOS for the stream; buf_file_pos grows by what DOS took, which
// `took` receives (0 after a DOS error). A DOS error, or a short write (errno 39), sets
// the error indicator and errno and counts as a failed write. Returns true when DOS took
// all n bytes.
bool write_to_dos(far_ptr<FILE> stream, far_ptr<const char> data, t_unsigned n, t_unsigned &took);

// Writes the bytes from data_start up to cursor through write_to_dos. On success cursor
// goes back to data_start. After a DOS error nothing else changes; after a short write the
// bytes DOS did not take move to data_start and stay pending. Returns true on success.
bool write_pending(far_ptr<FILE> stream);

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

// Installs storage as the stream's buffer of data_size bytes: two zero bytes, the data
// area from storage + 4, the sentinel newline after it. The buffer is left exhausted for
// reading at the file position `position`. Sets no other field.
void install_buffer(far_ptr<FILE> stream, far_ptr<char> storage, size_t data_size, t_long position);
// Turns an exhausted reading buffer into an empty writing one at the same position.
void start_writing(far_ptr<FILE> stream);

// The static storage block of a standard stream, null for any other stream.
far_ptr<char> static_storage_of(far_ptr<FILE> stream);
// Frees the stream's storage block when the library allocated it with malloc.
void release_storage(far_ptr<FILE> stream);

}  // namespace morvane
