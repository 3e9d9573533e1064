// C's types on the target: their host representations, sizes and pushed forms.
#include <clang/AST/ASTContext.h>
#include <clang/AST/Type.h>

#include "emitter.h"

namespace morvane::cc {

const record_layout &program_emitter::layout_of(const clang::RecordDecl *r) {
  r = r->getDefinition();
  auto it = layouts_.find(r);
  if (it == layouts_.end()) it = layouts_.emplace(r, lay_out_record(r, r->getASTContext())).first;
  return it->second;
}

std::uint32_t program_emitter::size_of(clang::QualType t) const {
  return static_cast<std::uint32_t>(context().getTypeSizeInChars(t).getQuantity());
}

// The host type that holds a value of C type t: the integer of its width and signedness,
// float or double, c_rt::ptr for every pointer, or c_rt::blob<N> for a struct or union.
std::string program_emitter::host_type(clang::QualType t, clang::SourceLocation at) {
  t = t.getCanonicalType().getUnqualifiedType();
  if (t->isPointerType()) return "ptr";
  if (const auto *e = t->getAs<clang::EnumType>()) {
    if (!e->getDecl()->isComplete()) {
      error(at, "enumeration type is incomplete");
      return "i16";
    }
    return host_type(e->getDecl()->getIntegerType(), at);
  }
  if (t->isRecordType()) return "blob<" + std::to_string(size_of(t)) + ">";
  if (const auto *b = t->getAs<clang::BuiltinType>()) {
    switch (b->getKind()) {
      case clang::BuiltinType::Void: return "void";
      case clang::BuiltinType::Char_S:
      case clang::BuiltinType::SChar: return "i8";
      case clang::BuiltinType::Char_U:
      case clang::BuiltinType::UChar: return "u8";
      case clang::BuiltinType::Short:
      case clang::BuiltinType::Int: return "i16";
      case clang::BuiltinType::UShort:
      case clang::BuiltinType::UInt: return "u16";
      case clang::BuiltinType::Long: return "i32";
      case clang::BuiltinType::ULong: return "u32";
      case clang::BuiltinType::Float: return "float";
      case clang::BuiltinType::Double:
      case clang::BuiltinType::LongDouble: return "double";
      case clang::BuiltinType::LongLong:
      case clang::BuiltinType::ULongLong:
        error(at, "'long long' is not a type of this target: its widest integer is the 32-bit long");
        return "i32";
      default: break;
    }
  }
  error(at, "the type '" + t.getAsString() + "' is not a C90 type this target has");
  return "i16";
}

// The pushed form of an argument or result of type t, as a far function address carries
// it: word2 (char, short, int and their unsigned kinds, enums), word4 (long, a pointer,
// and a prototyped float), double (and a float result, as the 8087 returns both), a
// struct's bytes, or void.
std::string program_emitter::canonical_class(clang::QualType t, bool result, clang::SourceLocation at) {
  t = t.getCanonicalType().getUnqualifiedType();
  if (t->isVoidType()) return "void";
  if (t->isRecordType()) return "blob<" + std::to_string(size_of(t)) + ">";
  if (t->isRealFloatingType()) {
    if (result || size_of(t) == 8) return "double";
    return "word4";
  }
  std::uint32_t n = size_of(t);
  if (t->isPointerType() || n == 4) return "word4";
  if (n <= 2) return "word2";
  error(at, "a value of type '" + t.getAsString() + "' cannot be passed");
  return "word2";
}

std::string program_emitter::signature_of(clang::QualType result,
                                          const std::vector<clang::QualType> &parameters,
                                          bool variadic, clang::SourceLocation at) {
  std::string r = canonical_class(result, true, at) + "(";
  if (variadic) {
    r += "variadic_args<";
    for (std::size_t i = 0; i < parameters.size(); ++i)
      r += (i ? ", " : "") + std::to_string(pushed_size(parameters[i], at));
    return r + ">)";
  }
  for (std::size_t i = 0; i < parameters.size(); ++i)
    r += (i ? ", " : "") + canonical_class(parameters[i], false, at);
  return r + ")";
}

std::uint32_t program_emitter::pushed_size(clang::QualType t, clang::SourceLocation at) {
  std::string c = canonical_class(t, false, at);
  if (c == "word2") return 2;
  if (c == "word4") return 4;
  if (c == "double") return 8;
  return (size_of(t) + 1) & ~1u;
}

// The canonical signature of a prototyped function type; a type without a prototype
// takes its form from each call's (promoted) arguments instead.
std::string program_emitter::canonical_signature(const clang::FunctionProtoType *type,
                                                 clang::SourceLocation at) {
  std::vector<clang::QualType> parameters(type->param_type_begin(), type->param_type_end());
  return signature_of(type->getReturnType(), parameters, type->isVariadic(), at);
}

}  // namespace morvane::cc
