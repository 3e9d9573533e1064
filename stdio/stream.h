// What the stream functions share: the standard streams, the buffer states and the one
// switch into each direction, the DOS transfers, the write and read paths, opening, and
// the buffer storage.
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

// The stream's file position: buf_file_pos + (cursor - data_start), the distance taken
// unsigned (a buffer may hold more than 32 KB).
inline t_long stream_position(far_ptr<FILE> stream) {
  auto used =
      static_cast<t_unsigned>(far_ptr<char>(stream->cursor) - far_ptr<char>(stream->data_start));
  return t_long(stream->buf_file_pos) + t_long(used);
}

// --- Buffer states (stdio/stream_direction.cpp).

// Turns an exhausted reading buffer into an empty writing one at the same position.
void start_writing(far_ptr<FILE> stream);
// Makes the stream ready for a write and leaves it writing. A reading buffer that still
// holds unread bytes is given up first: DOS's file pointer goes back to the stream's
// position (one 42h). A switch from reading drops a character held by ungetc. Returns
// false when that move fails (error indicator, errno, a failed write counted); the
// stream is unchanged.
bool prepare_writing(far_ptr<FILE> stream);
// Makes the stream ready for a read and leaves it reading. A writing stream first writes
// what is pending and is then left exhausted at its position, so that the next read
// loads from there. Returns false when that write fails; the bytes stay pending.
bool prepare_reading(far_ptr<FILE> stream);

// --- DOS transfers of the streams (stdio/stream_transfer.cpp), the only place that
// calls the DOS service layer for them.

// Opens name for the mode string. True with the handle and the mode's class; false when
// the mode matches no entry of mode_table (errno as it was) or DOS refuses (errno the
// DOS code).
bool open_file(far_ptr<const char> name, far_ptr<const char> mode, t_unsigned &handle,
               t_unsigned &mode_class);
// Closes a DOS handle; what DOS answers is not looked at.
void close_file(t_unsigned handle);
// A failed write on a stream: the error indicator, errno, and the library's count of
// failed writes, by which fputs, fputc and the printf family see a failure.
void note_write_failure(far_ptr<FILE> stream, t_int dos_error);
// Hands n bytes at data to DOS for the stream; buf_file_pos grows by what DOS took, which
// `took` receives (0 after a DOS error). A DOS error, or a short write (errno 39), counts
// as a failed write. Returns true when DOS took all n bytes.
bool write_to_dos(far_ptr<FILE> stream, far_ptr<const char> data, t_unsigned n, t_unsigned &took);
// Writes the bytes from data_start up to cursor through write_to_dos. On success cursor
// goes back to data_start. After a DOS error nothing else changes; after a short write the
// bytes DOS did not take move to data_start and stay pending. Returns true on success.
bool write_pending(far_ptr<FILE> stream);
// What a DOS read of a stream gave: the bytes delivered (0 at the end of the file), and
// whether DOS reported an error (which delivers nothing).
struct read_outcome {
  t_unsigned count = 0;
  bool failed = false;
};
// Reads n bytes from DOS straight into data, past the buffer; buf_file_pos grows by the
// count delivered. A DOS error sets the error indicator and errno.
read_outcome read_from_dos(far_ptr<FILE> stream, far_ptr<char> data, t_unsigned n);
// Reloads the buffer: buf_file_pos moves past the load used up, one DOS read of buf_size
// bytes fills the data area from data_start, data_end follows the bytes read and holds
// the sentinel newline, cursor = data_start, bypass_ok = 0. A DOS error sets the error
// indicator and errno and loads nothing.
read_outcome load_buffer(far_ptr<FILE> stream);
// Moves DOS's file pointer (42h): true with the new position, or false with errno the
// DOS code and nothing else changed.
bool seek_dos(far_ptr<FILE> stream, t_long offset, t_int origin, t_long &position);

// --- Write paths of fwrite. write_text and write_binary store through `taken` the count
// of the caller's bytes now in the buffer or handed to DOS (a newline counts as one).
void write_buffered(far_ptr<const char> data, size_t size, size_t nmemb, far_ptr<FILE> stream,
                    size_t n, far_ptr<size_t> result);
void write_text(far_ptr<const char> data, far_ptr<FILE> stream, size_t n, far_ptr<size_t> taken);
void write_binary(far_ptr<const char> data, far_ptr<FILE> stream, size_t n, far_ptr<size_t> taken);
// The byte count of a request of nmemb elements of size bytes: a 16-bit product that
// wraps above 65535.
inline size_t request_bytes(size_t size, size_t nmemb) {
  return static_cast<size_t>(static_cast<platform::u32>(size) * nmemb);
}
// Whole elements in a byte count: one element when nmemb is 1 and the count is its size,
// the count itself when size is 1, else the count divided by size (0 for size 0).
inline size_t whole_elements(size_t count, size_t size, size_t nmemb) {
  if (nmemb == 1) return count == size ? 1 : 0;
  if (size == 1) return count;
  if (size == 0) return 0;
  return static_cast<size_t>(count / size);
}

// --- Read paths of fread, on a reading stream. Each stores through `stored` the count
// of bytes it has stored at data (a CR LF pair read as one '\n' counts as one).
// Text: CR LF becomes '\n' wherever the pair falls, also across two loads; a lone CR is
// delivered as it is. A reload that brings nothing sets the end-of-file indicator.
void read_text(far_ptr<char> data, far_ptr<FILE> stream, size_t n, far_ptr<size_t> stored);
// Binary, when the buffer holds fewer than n bytes: what the buffer holds, then the rest
// straight from DOS for a request of at least buf_size bytes, else from a reload.
void read_binary(far_ptr<char> data, far_ptr<FILE> stream, size_t n, far_ptr<size_t> stored);

// --- Opening. The class of a mode string from mode_table (0 when no entry matches), the
// DOS access code of a class, and the fields of a freshly opened stream (all but slot).
t_unsigned find_mode_class(far_ptr<const char> mode);
t_unsigned mode_access(t_unsigned mode_class);
void open_record(far_ptr<FILE> stream, t_unsigned handle, t_unsigned mode_class,
                 far_ptr<char> storage);
void put_mode_table(platform::data_image &image);

// --- Storage (stdio/stream_storage.cpp).

// Installs storage as the stream's buffer of data_size bytes: two zero bytes, the data
// area from storage + 4, the sentinel newline after it. The buffer is left exhausted for
// reading at the file position `position`. Sets no other field.
void install_buffer(far_ptr<FILE> stream, far_ptr<char> storage, size_t data_size, t_long position);
// The static storage block of a standard stream, null for any other stream.
far_ptr<char> static_storage_of(far_ptr<FILE> stream);
// Frees the stream's storage block when the library allocated it with malloc.
void release_storage(far_ptr<FILE> stream);
// Gives up a stream from fopen: empties its slot of stream_table, releases its storage
// and frees the record. The handle is the caller's to close.
void discard_stream(far_ptr<FILE> stream);

}  // namespace morvane
