#include "record_layout.h"

#include <clang/AST/ASTContext.h>

#include <algorithm>

namespace morvane::cc {

namespace {

constexpr unsigned unit_bits = 16;

std::uint32_t bytes_of(const clang::FieldDecl *field, const clang::ASTContext &context) {
  return static_cast<std::uint32_t>(context.getTypeSizeInChars(field->getType()).getQuantity());
}

}  // namespace

record_layout lay_out_record(const clang::RecordDecl *record, const clang::ASTContext &context) {
  record_layout layout;
  bool is_union = record->isUnion();
  std::uint32_t end = 0;        // the first byte after what is laid out
  bool unit_open = false;       // a bit-field unit that later bit-fields may share
  std::uint32_t unit_start = 0;
  unsigned unit_used = 0;
  for (const clang::FieldDecl *field : record->fields()) {
    field_place place;
    if (field->isBitField()) {
      unsigned width = field->getBitWidthValue(context);
      if (is_union) {
        place.width = width;
        layout.size = std::max(layout.size, width == 0 ? 0u : 2u);
      } else if (width == 0) {
        unit_open = false;
      } else {
        if (!unit_open || unit_used + width > unit_bits) {
          unit_open = true;
          unit_start = end;
          unit_used = 0;
          end += 2;
        }
        place.byte = unit_start;
        place.bit = unit_used;
        place.width = width;
        unit_used += width;
      }
    } else if (is_union) {
      layout.size = std::max(layout.size, bytes_of(field, context));
    } else {
      unit_open = false;
      place.byte = end;
      end += bytes_of(field, context);
    }
    layout.fields[field] = place;
  }
  if (!is_union) layout.size = end;
  return layout;
}

}  // namespace morvane::cc
