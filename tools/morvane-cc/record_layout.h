// How structs and unions lie in target memory: fields in order with no padding, and
// bit-fields in 16-bit units.
#pragma once

#include <clang/AST/Decl.h>

#include <cstdint>
#include <map>

namespace morvane::cc {

struct field_place {
  std::uint32_t byte = 0;  // where the field (or its bit-field unit) starts
  unsigned bit = 0;        // a bit-field's first bit in its unit, from the low bit
  unsigned width = 0;      // a bit-field's width, 0 for an ordinary field
};

struct record_layout {
  std::uint32_t size = 0;
  std::map<const clang::FieldDecl *, field_place> fields;
};

// Lays out a complete struct or union: each field after the one before it; a bit-field
// in the 16-bit unit it fits in, else at the start of a new unit, which takes its two
// bytes whole; a member that is not a bit-field starts after the unit; a zero-width
// bit-field closes the unit. Every member of a union starts at 0.
record_layout lay_out_record(const clang::RecordDecl *record, const clang::ASTContext &context);

}  // namespace morvane::cc
