// The initial values of a program's own static data: one record, set field by field on
// the host and loaded with the program, as a linker lays out a C program's statics.
#pragma once

#include <morvane/platform/code.h>
#include <morvane/platform/far_ptr.h>
#include <morvane/platform/image.h>

namespace morvane::platform {

// The segment of the positions that static_image::fields() gives: a far pointer with it
// names a place in the record and is relocated to the program's data segment at load.
inline constexpr u16 static_image_segment = 0xFFFF;

// Starts as all zero bytes, as C zeroes static storage that has no initialiser.
//   static_image<my_statics> image;
//   auto s = image.fields();
//   image.set(s.count, 3);                          // a scalar
//   image.set(s.cursor, s.buffer + 2);              // a far pointer into the record
//   image.set(s.on_exit, far_function<cleanup>);    // a far function pointer
//   image.set_elements(s.primes, {2, 3, 5, 7});     // an array, from its first element
//   image.set_text(s.name, "wc");                   // a char array
// Each setter throws std::out_of_range for a place outside the record: text and
// elements must fit their field, which only the caller knows.
template <record_type R>
class static_image {
 public:
  static_image() { image_.resize(R::record_size); }

  // Where the fields lie: their references and far pointers name places in the image,
  // never anything to read or write through.
  typename R::view fields() const { return typename R::view{static_image_segment, 0}; }

  template <class T>
  void set(ref<T> field, std::type_identity_t<std::remove_const_t<T>> value) {
    using V = std::remove_const_t<T>;
    u16 at = place(field.segment(), field.offset(), target_size_v<V>);
    if constexpr (is_far_ptr_v<V>) {
      if (value.segment == static_image_segment) {
        place(value.segment, value.offset, 0);
        image_.put_far_pointer(at, value.offset, relocation_target::data);
      } else {
        put_address(at, value.segment, value.offset);  // absolute: stored as it is
      }
    } else if constexpr (requires { value.segment, value.offset; }) {
      put_address(at, value.segment, value.offset);  // a far function pointer, absolute
    } else if constexpr (is_target_long_v<V>) {
      put_word_pair(at, value.bits);
    } else if constexpr (std::is_same_v<V, double>) {
      auto bits = std::bit_cast<std::uint64_t>(value);
      put_word_pair(at, static_cast<u32>(bits));
      put_word_pair(static_cast<u16>(at + 4), static_cast<u32>(bits >> 32));
    } else if constexpr (target_size_v<V> == 1) {
      image_.put8(at, static_cast<u8>(value));
    } else {
      static_assert(target_size_v<V> == 2 && std::is_integral_v<V>,
                    "a static field is set from a scalar, a far pointer or a function");
      image_.put16(at, static_cast<u16>(value));
    }
  }

  // A far function pointer to F: the loader fills in F's code address.
  template <class Sig, auto F>
  void set(ref<far_fn<Sig>> field, code_ref<F>) {
    static_assert(std::is_same_v<Sig, typename code_ref<F>::signature>,
                  "the function's signature differs from the field's");
    image_.template put_function_pointer<F>(place(field.segment(), field.offset(), 4));
  }

  template <class T>
  void set_elements(far_ptr<T> first, std::initializer_list<std::remove_const_t<T>> values) {
    u16 i = 0;
    for (const auto &v : values) set(first[i++], v);
  }

  // The text's bytes; what follows them in the field stays zero.
  void set_text(far_ptr<char> first, std::string_view text) {
    u16 at = place(first.segment, first.offset, static_cast<u32>(text.size()));
    image_.put_text(at, text);
  }

  const data_image &image() const { return image_; }

 private:
  // The image offset of `size` bytes at a place given by fields(), checked.
  u16 place(u16 segment, u16 offset, u32 size) const {
    if (segment != static_image_segment || offset + size > image_.bytes.size())
      throw std::out_of_range("static data: a place outside the record");
    return offset;
  }
  void put_word_pair(u16 at, u32 v) {
    image_.put16(at, static_cast<u16>(v));
    image_.put16(static_cast<u16>(at + 2), static_cast<u16>(v >> 16));
  }
  void put_address(u16 at, u16 segment, u16 offset) {
    image_.put16(at, offset);
    image_.put16(static_cast<u16>(at + 2), segment);
  }

  data_image image_;
};

}  // namespace morvane::platform
