// The library's functions as C sees them: which names are the library's, and the far
// entry points of its variadic functions.
#pragma once

#include <llvm/ADT/StringRef.h>

namespace morvane::cc {

// Whether `name` is a function of the library (declared in its C headers, or called
// under an implicit declaration).
bool is_library_name(llvm::StringRef name);
bool library_is_variadic(llvm::StringRef name);
// The fixed arguments of a variadic library function.
unsigned library_fixed_arguments(llvm::StringRef name);
// The library's far entry point of a variadic function (its address in C), or null.
const char *library_far_entry(llvm::StringRef name);

}  // namespace morvane::cc
