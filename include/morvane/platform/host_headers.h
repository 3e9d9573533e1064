// Every host header that the platform and the library use, included in one place.
// The public headers of include/morvane/ replace host macros such as EOF and errno;
// pulling every host header in first means no host header is read after them.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <ctime>
#include <cwchar>
#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>
#include <variant>
#include <map>
#include <set>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
