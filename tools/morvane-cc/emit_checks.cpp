// What C90 on this target does not have, refused at its place before translation.
#include <clang/AST/RecursiveASTVisitor.h>

#include "emitter.h"

namespace morvane::cc {

namespace {

class construct_checker : public clang::RecursiveASTVisitor<construct_checker> {
 public:
  explicit construct_checker(program_emitter &e, std::function<void(clang::SourceLocation, std::string)> report)
      : report_(std::move(report)) {
    (void)e;
  }
  bool VisitTypeLoc(clang::TypeLoc tl) {
    const auto *b = tl.getTypePtr()->getAs<clang::BuiltinType>();
    if (!b || !llvm::isa<clang::BuiltinType>(tl.getTypePtr())) return true;
    switch (b->getKind()) {
      case clang::BuiltinType::LongLong:
      case clang::BuiltinType::ULongLong:
        report_(tl.getBeginLoc(), "'long long' is not a type of this target: its widest integer is the 32-bit long");
        break;
      case clang::BuiltinType::Bool:
        report_(tl.getBeginLoc(), "'_Bool' is not C90: use int");
        break;
      case clang::BuiltinType::Int128:
      case clang::BuiltinType::UInt128:
      case clang::BuiltinType::Half:
      case clang::BuiltinType::Float16:
      case clang::BuiltinType::Float128:
        report_(tl.getBeginLoc(), "this type is not a type of this target");
        break;
      default:
        break;
    }
    return true;
  }
  bool VisitStringLiteral(clang::StringLiteral *s) {
    if (!s->isAscii())
      report_(s->getBeginLoc(), "wide string literals are not supported: the target's wchar_t is one byte");
    return true;
  }
  bool VisitCharacterLiteral(clang::CharacterLiteral *c) {
    if (c->getKind() != clang::CharacterLiteral::Ascii)
      report_(c->getBeginLoc(), "wide character constants are not supported: the target's wchar_t is one byte");
    return true;
  }
  bool VisitCompoundLiteralExpr(clang::CompoundLiteralExpr *e) {
    report_(e->getBeginLoc(), "compound literals are not C90");
    return true;
  }
  bool VisitStmtExpr(clang::StmtExpr *e) {
    report_(e->getBeginLoc(), "statement expressions are not C90");
    return true;
  }
  bool VisitFieldDecl(clang::FieldDecl *f) {
    if (f->isBitField()) {
      clang::QualType t = f->getType().getCanonicalType();
      if (!t->isSpecificBuiltinType(clang::BuiltinType::Int) &&
          !t->isSpecificBuiltinType(clang::BuiltinType::UInt))
        report_(f->getLocation(), "a bit-field is an int, a signed int or an unsigned int in C90");
    }
    return true;
  }
  bool VisitVarDecl(clang::VarDecl *v) {
    if (v->getType()->isVariableArrayType())
      report_(v->getLocation(), "variable-length arrays are not C90");
    return true;
  }

 private:
  std::function<void(clang::SourceLocation, std::string)> report_;
};

}  // namespace

void program_emitter::check_unit_constructs(translation_unit &unit) {
  unit_ = &unit;
  construct_checker checker(*this, [this](clang::SourceLocation at, std::string message) { error(at, message); });
  checker.TraverseDecl(unit.context->getTranslationUnitDecl());
}

}  // namespace morvane::cc
