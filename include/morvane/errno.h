// errno: a 16-bit int in the library's static data.
#pragma once

#include <morvane/stddef.h>

namespace morvane {
far_ptr<t_int> errno_location();
}

#undef errno
#define errno (::morvane::errno_location()[0])
