/*
 * Builds the starting contents of the library's static data and gives access to errno and the
 * standard streams kept there. library_static_image writes texts, tables and far pointers at the
 * offsets of library_statics, while the accessors work on the live record through statics().
 */
#include <morvane/program.h>
#include "startup/static_data.h"
#include "ctype/char_tables.h"
#include "signal/signal_table.h"
#include "stdio/stream.h"
#include "stdlib/system_exec.h"

namespace morvane {

namespace {

using offsets = library_statics::offset;
using platform::relocation_target;

}  // namespace

platform::data_image library_static_image() {
  platform::data_image image;
  // The full size comes first, since put_bytes throws past the end; whatever is not written below
  // starts as zero.
  image.bytes.assign(library_statics::record_size, 0);
  image.put_text(offsets::lib_banner, "MORVANE");
  // Only the offset is stored here; the segment word stays 0 until load_image adds the data
  // segment.
  image.put_far_pointer(offsets::stdin_pointer, offsets::stdin_record, relocation_target::data);
  image.put_far_pointer(offsets::stdout_pointer, offsets::stdout_record, relocation_target::data);
  image.put_far_pointer(offsets::stderr_pointer, offsets::stderr_record, relocation_target::data);
  image.put_text(offsets::no_error_text, "No error has occurred\n");
  image.put_text(offsets::error_text, "An error has occurred\n");
  put_char_tables(image);
  put_mode_table(image);
  image.put_text(offsets::tmp_template, "ZZZZZZZA.$$$");  // its NUL is the image's zero
  put_signal_table(image);
  put_system_exec_block(image);
  image.put16(offsets::rand_state, 1);  // the generator starts as if srand(1) was called
  return image;
}

static_assert(library_statics::record_size == library_static_data_size,
              "library_static_data_size of <morvane/program.h> must be the statics' size");

far_ptr<t_int> errno_location() {
  return &statics().errno_value;
}
far_ptr<FILE> stdin_stream() {
  return statics().stdin_pointer;
}
far_ptr<FILE> stdout_stream() {
  return statics().stdout_pointer;
}
far_ptr<FILE> stderr_stream() {
  return statics().stderr_pointer;
}

}  // namespace morvane
