// Variable arguments: va_list is a far pointer into the caller's pushed arguments.
#pragma once

#include <morvane/platform/varargs.h>
#include <morvane/stddef.h>

namespace morvane {
using va_list = platform::va_list;
}

#undef va_arg
#define va_arg(ap, type) (::morvane::platform::va_take<type>(ap))
#undef va_end
#define va_end(ap) ((void)(ap))
#undef va_copy
#define va_copy(dest, src) ((void)((dest) = (src)))
