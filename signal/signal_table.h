// The table of signal handlers in the library's static data, and the one way to reach an
// entry of it.
#pragma once

#include <morvane/platform/image.h>
#include <morvane/signal.h>
#include "startup/static_data.h"

namespace morvane {

// What signal and raise store in errno for a number outside the table.
inline constexpr t_int signal_number_error = 1;

// The entry of sig: the numbers 1 to 15 index the table, every other number (0 too)
// gives null, so that no caller reaches outside it.
inline far_ptr<signal_handler> signal_entry(t_int sig) {
  if (sig < 1 || sig >= static_cast<t_int>(signal_slots)) return nullptr;
  return statics().signal_table + static_cast<t_unsigned>(sig);
}

// Lays SIG_DFL into every entry of the table in the library's initial image.
void put_signal_table(platform::data_image &image);

}  // namespace morvane
