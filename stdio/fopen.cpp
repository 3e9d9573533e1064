#include <morvane/platform/stack.h>
#include <morvane/stdlib.h>
#include <morvane/string.h>
#include "startup/static_data.h"
#include "stdio/stream.h"

namespace morvane {

namespace {

// Mode classes 1 to 12 run r, w, a; text, binary, text with '+', binary with '+'.
t_unsigned class_kind(t_unsigned mode_class) {  // 0 r, 1 w, 2 a
  return static_cast<t_unsigned>((mode_class - 1) % 3);
}
bool class_binary(t_unsigned mode_class) {
  return (mode_class - 1) / 3 % 2 == 1;
}
bool class_update(t_unsigned mode_class) {
  return mode_class >= 7;
}

}  // namespace

void put_mode_table(platform::data_image &image) {
  struct entry {
    std::string_view text;
    t_unsigned mode_class;
  };
  // Tried in this order: the first entry that the mode string starts with wins.
  const entry table[mode_entries] = {
      {"r+b", 10}, {"rb+", 10}, {"w+b", 11}, {"wb+", 11}, {"a+b", 12},
      {"ab+", 12}, {"r+", 7},   {"w+", 8},   {"a+", 9},   {"rb", 4},
      {"wb", 5},   {"ab", 6},   {"r", 1},    {"w", 2},    {"a", 3},
  };
  for (t_unsigned i = 0; i < mode_entries; ++i) {
    auto at = static_cast<platform::u16>(library_statics::offset::mode_table +
                                         i * mode_entry::record_size);
    image.put_text(static_cast<platform::u16>(at + mode_entry::offset::text), table[i].text);
    image.put16(static_cast<platform::u16>(at + mode_entry::offset::mode_class),
                table[i].mode_class);
  }
}

t_unsigned find_mode_class(far_ptr<const char> mode) {
  far_ptr<mode_entry> entry = statics().mode_table;
  for (t_unsigned i = 0; i < mode_entries; ++i, ++entry) {
    far_ptr<const char> text = entry->text;
    if (strncmp(mode, text, strlen(text)) == 0) return entry->mode_class;
  }
  return 0;
}

t_unsigned mode_access(t_unsigned mode_class) {
  return class_update(mode_class) ? 2 : class_kind(mode_class);
}

void open_record(far_ptr<FILE> stream, t_unsigned handle, t_unsigned mode_class,
                 far_ptr<char> storage) {
  bool binary = class_binary(mode_class);
  stream->handle = handle;
  stream->text_mode = binary ? 0 : 1;
  install_buffer(stream, storage, BUFSIZ, t_long(0));
  stream->user_buffer = 0;
  stream->quick_line = 0;
  stream->strip_newline = 0;
  stream->error_flag = 0;
  stream->eof_flag = 0;
  stream->pushback = -1;
  stream->update = class_update(mode_class) ? 1 : 0;
  stream->buf_mode = _IOFBF;
  stream->bypass_ok = binary ? 1 : 0;
  if (class_kind(mode_class) != 0) start_writing(stream);  // the w and a modes, at offset 0
}

// Opens an existing file; no mode creates, truncates or appends. Every failure leaves
// nothing allocated and no slot taken; only a DOS failure sets errno.
far_ptr<FILE> fopen(far_ptr<const char> name, far_ptr<const char> mode) {
  platform::return_address ra;
  far_ptr<far_ptr<FILE>> table = statics().stream_table;
  t_unsigned slot = 0;
  while (slot < stream_slots && !far_ptr<FILE>(table[slot]).is_null()) ++slot;
  if (slot == stream_slots) return nullptr;

  far_ptr<FILE> stream = platform::far_cast<FILE>(malloc(FILE::record_size));
  if (!stream) return nullptr;
  t_unsigned handle = 0, mode_class = 0;
  if (!open_file(name, mode, handle, mode_class)) {
    free(stream);
    return nullptr;
  }
  table[slot] = stream;
  stream->slot = slot;
  stream->user_buffer = 0;
  stream->buf_storage = nullptr;

  far_ptr<char> storage = platform::far_cast<char>(malloc(buffer_storage_size));
  if (!storage) {
    close_file(handle);
    discard_stream(stream);
    return nullptr;
  }
  open_record(stream, handle, mode_class, storage);
  return stream;
}

}  // namespace morvane
