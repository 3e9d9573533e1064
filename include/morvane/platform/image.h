// Initialised static data: bytes plus the far pointers in them that the loader relocates.
#pragma once

#include <morvane/platform/code.h>
#include <morvane/platform/far_ptr.h>
#include <morvane/platform/machine.h>

namespace morvane::platform {

enum class relocation_target { data, code };

// A far pointer at `offset` of the image whose segment word is relative: the loader adds
// the segment where the program's data (or code) was loaded.
struct relocation {
  u16 offset;
  relocation_target target;
  // For a pointer to a registered function: gives its code-segment offset, which the
  // loader stores in the offset word (addresses are fixed only once every function of
  // the program is registered, after the image is built).
  u16 (*function_offset)() = nullptr;
};

template <auto F>
u16 function_code_offset() {
  return code_registry::address_of(code_registration<F>);
}

struct data_image {
  std::vector<u8> bytes;
  std::vector<relocation> relocations;

  u16 size() const { return static_cast<u16>(bytes.size()); }
  // Out of line: inlined into a program's image at -O3, GCC 12 reads the vector's growth
  // as an out-of-bounds move.
  void resize(std::size_t n);
  void put8(u16 at, u8 v) { bytes.at(at) = v; }
  void put16(u16 at, u16 v) {
    put8(at, static_cast<u8>(v));
    put8(static_cast<u16>(at + 1), static_cast<u8>(v >> 8));
  }
  void put_bytes(u16 at, std::span<const u8> b);
  void put_text(u16 at, std::string_view text);  // no terminator added
  // A far pointer to `target_offset` in the data (or code) segment, relocated at load.
  void put_far_pointer(u16 at, u16 target_offset, relocation_target target);
  // A far pointer to function F in the code segment, filled in at load.
  template <auto F>
  void put_function_pointer(u16 at) {
    put_far_pointer(at, 0, relocation_target::code);
    relocations.back().function_offset = &function_code_offset<F>;
  }
  // Appends another image, moving its relocations along.
  u16 append(const data_image &other);
};

// Where a program's own static data begins in its data segment: after the library's
// statics, at the next even offset.
constexpr u16 own_statics_offset(u16 library_statics_size) {
  return static_cast<u16>((library_statics_size + 1u) & ~1u);
}

// Copies the image to data_segment:base and relocates its far pointers (a pointer into
// the data segment also moves by base, as append moves it).
void load_image(machine &m, const data_image &image, u16 data_segment, u16 code_segment,
                u16 base = 0);

}  // namespace morvane::platform
