// General utilities: memory blocks, the environment, commands and process end.
#pragma once

#include <morvane/stddef.h>

namespace morvane {

far_ptr<void> malloc(size_t n);
void free(far_ptr<void> p);

t_int atexit(far_fn<void()> func);
[[noreturn]] void exit(t_int status);
[[noreturn]] void abort();

far_ptr<char> getenv(far_ptr<const char> name);
t_int system(far_ptr<const char> command);

}  // namespace morvane

#undef EXIT_SUCCESS
#define EXIT_SUCCESS 0
#undef EXIT_FAILURE
#define EXIT_FAILURE 1
#undef RAND_MAX
#define RAND_MAX 32767
#undef MB_CUR_MAX
#define MB_CUR_MAX 1
