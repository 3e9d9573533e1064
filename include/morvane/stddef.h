// Target sizes: size_t and ptrdiff_t are 16 bits. NULL stays the host's: far pointers
// accept it and nullptr alike.
#pragma once

#include <morvane/platform/host_headers.h>
#include <morvane/platform/code.h>
#include <morvane/platform/far_ptr.h>
#include <morvane/platform/literal.h>
#include <morvane/platform/types.h>

namespace morvane {

using platform::far_fn;
using platform::far_function;
using platform::far_ptr;
using platform::operator""_far;
using platform::t_int;
using platform::t_long;
using platform::t_ulong;
using platform::t_unsigned;
using platform::u8;

using size_t = platform::t_size;
using ptrdiff_t = platform::t_ptrdiff;
// The target's wchar_t (a C++ keyword here): one byte.
using wchar = platform::t_wchar;

}  // namespace morvane
