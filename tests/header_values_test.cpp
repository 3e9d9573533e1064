// Host and framework headers first, ours after them: then the target's values hold.
#include <gtest/gtest.h>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <morvane/errno.h>
#include <morvane/stdarg.h>
#include <morvane/stddef.h>
#include <morvane/stdio.h>
#include <morvane/stdlib.h>

namespace morvane::test {
namespace {

static_assert(EOF == -1);
static_assert(BUFSIZ == 6144);
static_assert(_IOFBF == 1 && _IOLBF == 2 && _IONBF == 3);
static_assert(SEEK_SET == 0 && SEEK_CUR == 1 && SEEK_END == 2);
static_assert(FOPEN_MAX == 40 && L_tmpnam == 13);
static_assert(RAND_MAX == 32767 && EXIT_FAILURE == 1 && MB_CUR_MAX == 1);
static_assert(sizeof(size_t) == 2 && std::is_unsigned_v<size_t>);
static_assert(sizeof(ptrdiff_t) == 2 && std::is_signed_v<ptrdiff_t>);
static_assert(sizeof(wchar) == 1);
static_assert(std::is_same_v<decltype(errno), platform::ref<t_int>>);
static_assert(std::is_same_v<decltype(stdout), far_ptr<FILE>>);

TEST(HeaderValues, HoldAfterHostHeaders) { SUCCEED(); }

}  // namespace
}  // namespace morvane::test
