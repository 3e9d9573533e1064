/*
 * Points every slot of the initial signal table at default_signal_handler, including slot 0, which
 * signal_entry never hands out.
 */
#include "signal/signal_table.h"

namespace morvane {

void put_signal_table(platform::data_image &image) {
  for (t_unsigned i = 0; i < signal_slots; ++i) {
    auto at = static_cast<platform::u16>(library_statics::offset::signal_table +
                                         i * platform::target_size_v<signal_handler>);
    image.put_function_pointer<default_signal_handler>(at);
  }
}

}  // namespace morvane
