// The program's static data: every file-scope and static object at its offset, then
// the string literals, as one image of bytes and the far pointers the loader relocates
// (into the data segment, or to a function's code address).
#include <clang/AST/APValue.h>

#include "emitter.h"
#include "library_functions.h"

namespace morvane::cc {

namespace {

// Writes the low n bytes of v, lowest first: 0x1234 with n = 2 becomes 34 12. Bytes that would
// fall past the end of the image are dropped, so a write here never grows the vector.
void put_le(std::vector<std::uint8_t> &bytes, std::uint32_t at, std::uint64_t v, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n && at + i < bytes.size(); ++i)
    bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

// The host function whose code address a static far function pointer holds.
std::string program_emitter::function_entry(const clang::FunctionDecl *fd, clang::SourceLocation at) {
  // The program's own definition wins over a library function of the same name. A variadic
  // function is entered by its plain name, any other through its __far entry.
  if (const function_symbol *f = find_function(fd)) return "&" + f->name + (f->variadic ? "" : "__far");
  if (is_library_function(fd)) {
    // A library function with a ready-made far entry uses it; otherwise its prototype's canonical
    // signature instantiates a thunk. One that has neither falls through to the error below.
    if (const char *entry = library_far_entry(fd->getName())) return "&::morvane::" + std::string(entry);
    if (const auto *proto = fd->getType()->getAs<clang::FunctionProtoType>())
      return "&library_thunk<&" + library_name(fd) + ", " + canonical_signature(proto, at) + ">::call";
  }
  // The error is reported and a placeholder expression returned, so the walk goes on and can
  // report later errors too.
  error(at, "'" + fd->getName().str() + "' is defined in no unit of the program and is no library function");
  return "nullptr";
}

void program_emitter::put_value(std::vector<std::uint8_t> &bytes, std::vector<std::string> &relocations,
                                std::uint32_t at, clang::QualType type, const clang::APValue &value,
                                clang::SourceLocation where) {
  type = type.getCanonicalType();
  std::uint32_t size = size_of(type);
  switch (value.getKind()) {
    case clang::APValue::Int:
      // The value's bits are taken unsigned and cut to the type's size, so a 16-bit -1 is stored
      // as FF FF.
      put_le(bytes, at, value.getInt().getZExtValue(), size);
      return;
    case clang::APValue::Float: {
      llvm::APFloat f = value.getFloat();
      bool lost = false;
      // The value must be in the format of the stored size before its bits are taken. As a 4-byte
      // float, 1.0 is 0x3F800000, stored as 00 00 80 3F. Rounding is accepted, so lost is not
      // looked at.
      if (size == 4) {
        f.convert(llvm::APFloat::IEEEsingle(), llvm::APFloat::rmNearestTiesToEven, &lost);
        put_le(bytes, at, f.bitcastToAPInt().getZExtValue(), 4);
      } else {
        f.convert(llvm::APFloat::IEEEdouble(), llvm::APFloat::rmNearestTiesToEven, &lost);
        put_le(bytes, at, f.bitcastToAPInt().getZExtValue(), 8);
      }
      return;
    }
    case clang::APValue::LValue: {
      clang::APValue::LValueBase base = value.getLValueBase();
      auto offset = static_cast<std::uint32_t>(value.getLValueOffset().getQuantity());
      // With no base object the address is a plain number, known now, and needs no relocation. A
      // null pointer comes this way too.
      if (!base) {
        put_le(bytes, at, offset, size);  // an integer made a pointer: segment:offset as given
        return;
      }
      // From here on the address depends on where the loader puts the program, and a relocation
      // fills a whole far pointer, so only a pointer can hold it.
      if (!type->isPointerType()) {
        error(where, "an address in the initialiser of an integer");
        return;
      }
      std::string place = std::to_string(at);
      if (const auto *d = base.dyn_cast<const clang::ValueDecl *>()) {
        if (const auto *fd = llvm::dyn_cast<clang::FunctionDecl>(d)) {
          relocations.push_back("image.put_function_pointer<" + function_entry(fd, where) + ">(" + place + ");");
          return;
        }
        if (const auto *v = llvm::dyn_cast<clang::VarDecl>(d)) {
          const global_symbol *g = find_global(v);
          if (!g) {
            error(where, "'" + v->getName().str() + "' is declared but defined in no unit of the program");
            return;
          }
          // The sum wraps as a 16-bit offset, which also makes negative displacements work: an
          // object at 10 with displacement -2 gives 10 + 0xFFFFFFFE, masked to 8. The slot's own
          // bytes stay zero in the image.
          relocations.push_back("image.put_far_pointer(" + place + ", " +
                                std::to_string((g->offset + offset) & 0xFFFF) +
                                ", ::morvane::platform::relocation_target::data);");
          return;
        }
      }
      if (const auto *e = base.dyn_cast<const clang::Expr *>()) {
        // literal_offset may add the literal to the pool, so the pool is not final until the last
        // initialiser has been walked.
        if (const auto *s = llvm::dyn_cast<clang::StringLiteral>(e)) {
          relocations.push_back("image.put_far_pointer(" + place + ", " +
                                std::to_string((literal_offset(s) + offset) & 0xFFFF) +
                                ", ::morvane::platform::relocation_target::data);");
          return;
        }
      }
      error(where, "this address is not one a static initialiser can hold in C90");
      return;
    }
    case clang::APValue::Array: {
      const clang::ArrayType *array = context().getAsArrayType(type);
      clang::QualType element = array->getElementType();
      std::uint32_t es = size_of(element);
      // This is the full length of the array. Elements past the explicitly initialised ones take
      // the filler if there is one, and otherwise are absent and keep their zeros.
      unsigned n = value.getArraySize();
      for (unsigned i = 0; i < n; ++i) {
        const clang::APValue &v = i < value.getArrayInitializedElts() ? value.getArrayInitializedElt(i)
                                  : value.hasArrayFiller()             ? value.getArrayFiller()
                                                                       : clang::APValue();
        if (!v.isAbsent()) put_value(bytes, relocations, at + i * es, element, v, where);
      }
      return;
    }
    case clang::APValue::Struct: {
      const clang::RecordDecl *record = type->getAsRecordDecl();
      const record_layout &layout = layout_of(record);
      unsigned i = 0;
      for (const clang::FieldDecl *field : record->fields()) {
        // The value holds one entry per declared field, in order, so i must advance even for a
        // field that is then skipped.
        const clang::APValue &v = value.getStructField(i++);
        const field_place &place = layout.fields.at(field);
        if (place.width) {
          if (!v.isInt()) continue;
          // Bit-fields share a 16-bit unit, so it is read, changed under the mask and written back
          // to keep its neighbours. With width 3 at bit 4 the mask is 0x70; storing 5 into a unit
          // of 0x0003 gives 0x0053.
          std::uint32_t unit = bytes[at + place.byte] | bytes[at + place.byte + 1] << 8;
          std::uint32_t mask = ((1u << place.width) - 1) << place.bit;
          unit = (unit & ~mask) | ((static_cast<std::uint32_t>(v.getInt().getZExtValue()) << place.bit) & mask);
          put_le(bytes, at + place.byte, unit, 2);
        } else {
          put_value(bytes, relocations, at + place.byte, field->getType(), v, where);
        }
      }
      return;
    }
    case clang::APValue::Union: {
      const clang::FieldDecl *field = value.getUnionField();
      // A union value with no active member writes nothing.
      if (!field) return;
      const record_layout &layout = layout_of(type->getAsRecordDecl());
      const field_place &place = layout.fields.at(field);
      if (place.width) {
        if (value.getUnionValue().isInt())
          put_le(bytes, at, value.getUnionValue().getInt().getZExtValue() & ((1u << place.width) - 1), 2);
      } else {
        put_value(bytes, relocations, at, field->getType(), value.getUnionValue(), where);
      }
      return;
    }
    // Nothing is known to store, so the zeros the image started with stand.
    case clang::APValue::None:
    case clang::APValue::Indeterminate:
      return;
    default:
      error(where, "this initialiser is not a C90 constant");
  }
}

// A static object's initialiser, walked as a brace list is (what it leaves out stays
// zero), each scalar evaluated by clang as the constant C makes of it.
void program_emitter::put_initialiser(std::vector<std::uint8_t> &bytes,
                                      std::vector<std::string> &relocations, std::uint32_t at,
                                      clang::QualType type, const clang::Expr *init) {
  init = init->IgnoreParens();
  type = type.getCanonicalType();
  // Stands for a part the brace list left out; its bytes are already zero.
  if (llvm::isa<clang::ImplicitValueInitExpr>(init)) return;
  if (const auto *s = llvm::dyn_cast<clang::StringLiteral>(init)) {
    // Only an array takes the characters in place. A pointer initialised with a string goes on to
    // the evaluation below and becomes a relocation.
    if (type->isArrayType()) {
      std::string text = s->getBytes().str();
      std::uint32_t size = size_of(type);
      // The text comes without its NUL, which the zeroed image supplies when there is room: char
      // a[5] = "hi" writes two bytes and leaves three zeros. In char a[3] = "abc" no NUL fits, as
      // C allows.
      for (std::uint32_t i = 0; i < text.size() && i < size; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(text[i]);
      return;
    }
  }
  if (const auto *list = llvm::dyn_cast<clang::InitListExpr>(init)) {
    // The semantic form has elided braces and designators resolved, so its entries can be matched
    // to elements by position.
    if (list->isSyntacticForm() && list->getSemanticForm()) list = list->getSemanticForm();
    // A scalar may stand in braces, as in int x = {5}; the one value inside is walked instead.
    if (type->isScalarType()) {
      if (list->getNumInits() > 0) put_initialiser(bytes, relocations, at, type, list->getInit(0));
      return;
    }
    if (const auto *array = context().getAsArrayType(type)) {
      clang::QualType element = array->getElementType();
      std::uint32_t es = size_of(element);
      for (unsigned i = 0; i < list->getNumInits(); ++i)
        put_initialiser(bytes, relocations, at + i * es, element, list->getInit(i));
      return;
    }
    if (const auto *record = type->getAsRecordDecl()) {
      const record_layout &layout = layout_of(record);
      if (record->isUnion()) {
        const clang::FieldDecl *field = list->getInitializedFieldInUnion();
        if (!field || list->getNumInits() == 0) return;
        put_field(bytes, relocations, at, layout.fields.at(field), field->getType(), list->getInit(0));
        return;
      }
      unsigned i = 0;
      for (const clang::FieldDecl *field : record->fields()) {
        if (i >= list->getNumInits()) break;
        put_field(bytes, relocations, at, layout.fields.at(field), field->getType(), list->getInit(i++));
      }
      return;
    }
  }
  clang::Expr::EvalResult result;
  // Evaluation is asked for in a constant context, and a result that would need side effects is
  // refused, since no code runs to initialise this data.
  if (!init->EvaluateAsRValue(result, context(), true) || result.HasSideEffects) {
    error(init->getBeginLoc(), "the initialiser of a static object must be a constant");
    return;
  }
  put_value(bytes, relocations, at, type, result.Val, init->getBeginLoc());
}

void program_emitter::put_field(std::vector<std::uint8_t> &bytes, std::vector<std::string> &relocations,
                                std::uint32_t at, const field_place &place, clang::QualType type,
                                const clang::Expr *init) {
  // Width 0 marks an ordinary member, which may itself be an aggregate and goes back through
  // put_initialiser.
  if (!place.width) {
    put_initialiser(bytes, relocations, at + place.byte, type, init);
    return;
  }
  clang::Expr::EvalResult result;
  if (!init->EvaluateAsInt(result, context())) {
    error(init->getBeginLoc(), "the initialiser of a bit-field must be an integer constant");
    return;
  }
  // The same merge as in put_value, needed because earlier fields of the unit may already be in
  // the image.
  std::uint32_t u = at + place.byte;
  std::uint32_t unit = bytes[u] | bytes[u + 1] << 8;
  std::uint32_t mask = ((1u << place.width) - 1) << place.bit;
  unit = (unit & ~mask) | ((static_cast<std::uint32_t>(result.Val.getInt().getZExtValue()) << place.bit) & mask);
  put_le(bytes, u, unit, 2);
}

std::string program_emitter::emit_static_image() {
  std::vector<std::uint8_t> bytes(globals_size_, 0);
  std::vector<std::string> relocations;
  for (auto &g : globals_) {
    // size_of and the constant evaluation reach clang's context through unit_, so it must name the
    // object's own unit before the initialiser is walked.
    unit_ = g->unit;
    const clang::VarDecl *v = g->definition;
    const clang::Expr *init = v->getInit();
    // An object without an initialiser stays zero, as C requires of static data.
    if (!init) continue;
    put_initialiser(bytes, relocations, g->offset, v->getType(), init);
  }
  // The literals last: the initialisers above may have added some.
  for (const std::string &text : literal_order_) {
    // The image began with room for the objects only, so it grows as literals are placed.
    std::uint32_t at = literals_.at(text);
    if (bytes.size() < at + text.size()) bytes.resize(at + text.size(), 0);
    for (std::size_t i = 0; i < text.size(); ++i) bytes[at + i] = static_cast<std::uint8_t>(text[i]);
  }
  std::ostringstream out;
  out << "// The program's static data: " << globals_size_ << " bytes of objects, then "
      << literals_size_ << " of string literals.\n";
  out << "::morvane::platform::data_image static_image() {\n";
  out << "  ::morvane::platform::data_image image;\n";
  out << "  image.resize(" << bytes.size() << ");\n";
  // Runs of bytes that are not zero.
  for (std::size_t i = 0; i < bytes.size();) {
    // Zeros between runs are not written out, which keeps the generated source short.
    if (bytes[i] == 0) {
      ++i;
      continue;
    }
    // A run takes in a single zero when a non-zero byte follows, and ends at two zeros or at the
    // end: 41 00 42 00 00 gives one run of 3 bytes.
    std::size_t j = i;
    while (j < bytes.size() && (bytes[j] != 0 || (j + 1 < bytes.size() && bytes[j + 1] != 0))) ++j;
    out << "  image.put_text(" << i << ", std::string_view(\"";
    for (std::size_t k = i; k < j; ++k) {
      char esc[8];
      // Every byte is escaped, so a hex escape is always ended by the next backslash or the
      // closing quote and cannot swallow a following digit.
      std::snprintf(esc, sizeof esc, "\\x%02X", bytes[k]);
      out << esc;
    }
    // The length is given explicitly because a run may contain a zero byte, which would otherwise
    // end the text early.
    out << "\", " << (j - i) << "));\n";
    i = j;
  }
  // The pointers go in after the runs, so no put_text can overwrite one.
  for (const std::string &r : relocations) out << "  " << r << "\n";
  out << "  return image;\n}\n";
  return out.str();
}

}  // namespace morvane::cc
