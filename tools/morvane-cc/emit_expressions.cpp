// Expressions. clang's checked AST makes every C conversion explicit, so each operator
// here sees operands of one type and translates to the c_rt helper that computes it as
// the 16-bit target does; every value is a host value of its exact target width.
#include <clang/AST/Attr.h>
#include <clang/Basic/Builtins.h>
#include <clang/Basic/SourceManager.h>

#include <cmath>

#include "emitter.h"
#include "library_functions.h"

namespace morvane::cc {

namespace {

std::string quoted_type_list(const std::vector<std::string> &items) {
  std::string r;
  for (std::size_t i = 0; i < items.size(); ++i) r += (i ? ", " : "") + items[i];
  return r;
}

bool is_pointer(clang::QualType t) { return t->isPointerType(); }

}  // namespace

std::string program_emitter::integer_literal(const llvm::APSInt &v, clang::QualType t) {
  std::string ht = host_type(t, {});
  llvm::SmallString<32> digits;
  if (v.isSigned()) {
    std::int64_t x = v.getExtValue();
    if (x < 0) {
      // The lowest values are written as a difference, as C++ has no negative literals.
      return ht + "(" + std::to_string(x + 1) + " - 1)";
    }
    return ht + "(" + std::to_string(x) + ")";
  }
  return ht + "(" + std::to_string(v.getZExtValue()) + "u)";
}

std::string program_emitter::constant_of(const clang::Expr *e) {
  clang::Expr::EvalResult r;
  if (e->EvaluateAsInt(r, context())) return integer_literal(r.Val.getInt(), e->getType());
  error(e->getBeginLoc(), "expected an integer constant");
  return "0";
}

std::string program_emitter::rv_void(const clang::Expr *e) {
  if (e->getType()->isRecordType()) {
    // A struct call's result thrown away needs no temporary.
    if (const auto *c = llvm::dyn_cast<clang::CallExpr>(e->IgnoreParens())) return "(void)(" + call(c) + ")";
    return "(void)(" + aggregate_address(e) + ")";
  }
  return "(void)(" + rv(e) + ")";
}

std::string program_emitter::load(const lvalue &l) {
  std::string ht = host_type(l.type, {});
  switch (l.where) {
    case lvalue::kind::host: return l.text;
    case lvalue::kind::memory: return "ld<" + ht + ">(" + l.text + ")";
    case lvalue::kind::bits:
      return "ld_bits<" + ht + ">(" + l.text + ", " + std::to_string(l.shift) + ", " +
             std::to_string(l.width) + ")";
  }
  return "";
}

std::string program_emitter::store(const lvalue &l, const std::string &value) {
  std::string ht = host_type(l.type, {});
  switch (l.where) {
    case lvalue::kind::host: return "(" + l.text + " = " + value + ")";
    case lvalue::kind::memory: return "st<" + ht + ">(" + l.text + ", " + value + ")";
    case lvalue::kind::bits:
      return "st_bits<" + ht + ">(" + l.text + ", " + std::to_string(l.shift) + ", " +
             std::to_string(l.width) + ", " + value + ")";
  }
  return "";
}

// Reads the lvalue once, stores what make_new makes of its old value (named `old`), and
// gives the new value (or the old one).
std::string program_emitter::update(const lvalue &l, const std::string &make_new, bool give_old) {
  std::string ht = host_type(l.type, {});
  lvalue at = l;
  std::string head = "[&]() -> " + ht + " { ";
  if (l.where != lvalue::kind::host) {
    head += "const ptr at = " + l.text + "; ";
    at.text = "at";
  }
  return "(" + head + ht + " old = " + load(at) + "; " + ht + " now = " + make_new + "; " +
         store(at, "now") + "; return " + (give_old ? "old" : "now") + "; }())";
}

lvalue program_emitter::lv(const clang::Expr *e) {
  using namespace clang;
  lvalue r;
  r.type = e->getType();
  e = e->IgnoreParens();
  if (const auto *d = llvm::dyn_cast<DeclRefExpr>(e)) {
    const auto *v = llvm::dyn_cast<VarDecl>(d->getDecl());
    if (!v) {
      error(e->getBeginLoc(), "this name is not an object");
      return r;
    }
    if (fn_) {
      auto it = fn_->locals.find(v);
      if (it != fn_->locals.end()) {
        const local_variable &l = it->second;
        switch (l.where) {
          case local_variable::place::host:
            r.where = lvalue::kind::host;
            r.text = l.name;
            return r;
          case local_variable::place::frame:
            r.text = "F.at(" + std::to_string(l.offset) + ")";
            return r;
          case local_variable::place::pushed:
            r.text = "padd(ptr(arguments.at.next), " + std::to_string(l.offset) + ", 1)";
            return r;
          case local_variable::place::global:
            r.text = "global(SB, " + l.global->name + ")";
            return r;
        }
      }
    }
    const global_symbol *g = find_global(v);
    if (!g) {
      error(e->getBeginLoc(), "'" + v->getName().str() + "' is declared but defined in no unit of the program");
      return r;
    }
    r.text = "global(SB, " + g->name + ")";
    return r;
  }
  if (const auto *u = llvm::dyn_cast<UnaryOperator>(e)) {
    if (u->getOpcode() == UO_Deref) {
      r.text = rv(u->getSubExpr());
      return r;
    }
  }
  if (const auto *a = llvm::dyn_cast<ArraySubscriptExpr>(e)) {
    r.text = "padd(" + rv(a->getBase()) + ", " + rv(a->getIdx()) + ", " +
             std::to_string(size_of(e->getType())) + ")";
    return r;
  }
  if (const auto *m = llvm::dyn_cast<MemberExpr>(e)) {
    const auto *field = llvm::dyn_cast<FieldDecl>(m->getMemberDecl());
    std::string base = m->isArrow() ? rv(m->getBase()) : aggregate_address(m->getBase());
    const record_layout &layout = layout_of(field->getParent());
    const field_place &place = layout.fields.at(field);
    std::string at = place.byte ? "padd(" + base + ", " + std::to_string(place.byte) + ", 1)" : base;
    r.text = at;
    if (place.width) {
      r.where = lvalue::kind::bits;
      r.shift = place.bit;
      r.width = place.width;
    }
    return r;
  }
  if (const auto *s = llvm::dyn_cast<StringLiteral>(e)) {
    if (!s->isAscii()) {
      error(e->getBeginLoc(), "wide string literals are not supported: the target's wchar_t is one byte");
      return r;
    }
    r.text = "global(SB, " + std::to_string(literal_offset(s)) + ")";
    return r;
  }
  if (const auto *c = llvm::dyn_cast<ImplicitCastExpr>(e)) {
    if (c->getCastKind() == CK_NoOp || c->getCastKind() == CK_LValueToRValue) return lv(c->getSubExpr());
  }
  if (e->getType()->isRecordType()) {
    r.text = aggregate_address(e);
    return r;
  }
  error(e->getBeginLoc(), std::string("this expression is not an object: ") + e->getStmtClassName());
  return r;
}

// The address of a struct or union value: the object itself for an lvalue, a
// temporary in the frame for a call's result.
std::string program_emitter::aggregate_address(const clang::Expr *e) {
  using namespace clang;
  e = e->IgnoreParens();
  if (const auto *c = llvm::dyn_cast<CastExpr>(e)) {
    if (c->getCastKind() == CK_LValueToRValue || c->getCastKind() == CK_NoOp ||
        c->getCastKind() == CK_ToVoid)
      return aggregate_address(c->getSubExpr());
  }
  if (llvm::isa<CallExpr>(e)) {
    std::uint32_t n = size_of(e->getType());
    std::string at = temporary(n);
    return "([&] { const ptr at = " + at + "; st<blob<" + std::to_string(n) + ">>(at, " + call(llvm::cast<CallExpr>(e)) +
           "); return at; }())";
  }
  if (const auto *b = llvm::dyn_cast<BinaryOperator>(e)) {
    if (b->getOpcode() == BO_Assign) {
      std::uint32_t n = size_of(e->getType());
      return "copy(" + aggregate_address(b->getLHS()) + ", " + aggregate_address(b->getRHS()) + ", " +
             std::to_string(n) + ")";
    }
    if (b->getOpcode() == BO_Comma) return "(" + rv_void(b->getLHS()) + ", " + aggregate_address(b->getRHS()) + ")";
  }
  if (const auto *c = llvm::dyn_cast<ConditionalOperator>(e)) {
    return "(truth(" + rv(c->getCond()) + ") ? " + aggregate_address(c->getTrueExpr()) + " : " +
           aggregate_address(c->getFalseExpr()) + ")";
  }
  if (e->isGLValue()) return lv(e).text;
  error(e->getBeginLoc(), std::string("this struct or union value is not supported: ") + e->getStmtClassName());
  return "ptr()";
}

std::string program_emitter::blob_of(const clang::Expr *e) {
  const clang::Expr *inner = e->IgnoreParens();
  if (const auto *c = llvm::dyn_cast<clang::CastExpr>(inner)) {
    if (c->getCastKind() == clang::CK_NoOp) inner = c->getSubExpr()->IgnoreParens();
  }
  if (const auto *call_expr = llvm::dyn_cast<clang::CallExpr>(inner)) return call(call_expr);
  return "ld<blob<" + std::to_string(size_of(e->getType())) + ">>(" + aggregate_address(e) + ")";
}

std::string program_emitter::argument_value(const clang::Expr *e) {
  if (e->getType()->isRecordType()) return blob_of(e);
  return rv(e);
}

std::string program_emitter::rv(const clang::Expr *e) {
  using namespace clang;
  switch (e->getStmtClass()) {
    case Stmt::ParenExprClass:
      return "(" + rv(llvm::cast<ParenExpr>(e)->getSubExpr()) + ")";
    case Stmt::ConstantExprClass: {
      const auto *c = llvm::cast<ConstantExpr>(e);
      if (c->getType()->isIntegerType()) return constant_of(c);
      return rv(c->getSubExpr());
    }
    case Stmt::IntegerLiteralClass:
      return integer_literal(llvm::APSInt(llvm::cast<IntegerLiteral>(e)->getValue(),
                                          e->getType()->isUnsignedIntegerType()),
                             e->getType());
    case Stmt::CharacterLiteralClass: {
      const auto *c = llvm::cast<CharacterLiteral>(e);
      if (c->getKind() != CharacterLiteral::Ascii) {
        error(e->getBeginLoc(), "wide character constants are not supported: the target's wchar_t is one byte");
        return "0";
      }
      return constant_of(e);
    }
    case Stmt::FloatingLiteralClass: {
      const auto *f = llvm::cast<FloatingLiteral>(e);
      llvm::APFloat v = f->getValue();
      bool lost = false;
      v.convert(llvm::APFloat::IEEEdouble(), llvm::APFloat::rmNearestTiesToEven, &lost);
      char text[64];
      std::snprintf(text, sizeof text, "%a", v.convertToDouble());
      bool single = host_type(e->getType(), e->getBeginLoc()) == "float";
      return single ? "float(" + std::string(text) + ")" : "double(" + std::string(text) + ")";
    }
    case Stmt::UnaryExprOrTypeTraitExprClass:
    case Stmt::OffsetOfExprClass:
      return constant_of(e);
    case Stmt::DeclRefExprClass: {
      const auto *d = llvm::cast<DeclRefExpr>(e);
      if (const auto *c = llvm::dyn_cast<EnumConstantDecl>(d->getDecl()))
        return integer_literal(c->getInitVal(), e->getType());
      break;
    }
    case Stmt::ImplicitCastExprClass:
    case Stmt::CStyleCastExprClass:
      return cast(llvm::cast<CastExpr>(e));
    case Stmt::UnaryOperatorClass:
      return unary(llvm::cast<UnaryOperator>(e));
    case Stmt::BinaryOperatorClass:
    case Stmt::CompoundAssignOperatorClass:
      return binary(llvm::cast<BinaryOperator>(e));
    case Stmt::ConditionalOperatorClass: {
      const auto *c = llvm::cast<ConditionalOperator>(e);
      if (e->getType()->isVoidType())
        return "(truth(" + rv(c->getCond()) + ") ? " + rv_void(c->getTrueExpr()) + " : " +
               rv_void(c->getFalseExpr()) + ")";
      return "(truth(" + rv(c->getCond()) + ") ? " + rv(c->getTrueExpr()) + " : " + rv(c->getFalseExpr()) + ")";
    }
    case Stmt::CallExprClass:
      return call(llvm::cast<CallExpr>(e));
    case Stmt::VAArgExprClass: {
      const auto *va = llvm::cast<VAArgExpr>(e);
      if (e->getType()->isRecordType()) {
        error(e->getBeginLoc(), "va_arg of a struct or union is not supported");
        return "0";
      }
      const Expr *list = va->getSubExpr();
      while (const auto *c = llvm::dyn_cast<ImplicitCastExpr>(list)) list = c->getSubExpr();
      lvalue ap = lv(list);
      std::string ht = host_type(e->getType(), e->getBeginLoc());
      if (ap.where == lvalue::kind::host) return "va_take<" + ht + ">(" + ap.text + ")";
      return "([&] { const ptr at = " + ap.text + "; ptr ap = ld<ptr>(at); " + ht +
             " v = va_take<" + ht + ">(ap); st<ptr>(at, ap); return v; }())";
    }
    case Stmt::ImplicitValueInitExprClass: {
      std::string ht = host_type(e->getType(), e->getBeginLoc());
      return ht + "{}";
    }
    default:
      break;
  }
  if (e->getType()->isRecordType()) {
    error(e->getBeginLoc(), "a struct or union used as a value here is not supported");
    return "0";
  }
  if (e->isGLValue() || llvm::isa<MemberExpr>(e)) return load(lv(e));
  error(e->getBeginLoc(), std::string("this expression is not C90 or not supported: ") + e->getStmtClassName());
  return "0";
}

std::string program_emitter::cast(const clang::CastExpr *e) {
  using namespace clang;
  const Expr *sub = e->getSubExpr();
  QualType to = e->getType();
  std::string ht = to->isVoidType() ? "void" : host_type(to, e->getBeginLoc());
  switch (e->getCastKind()) {
    case CK_LValueToRValue:
      if (to->isRecordType()) break;
      return load(lv(sub));
    case CK_ArrayToPointerDecay:
      return lv(sub).text;
    case CK_FunctionToPointerDecay: {
      const Expr *f = sub->IgnoreParens();
      if (const auto *d = llvm::dyn_cast<DeclRefExpr>(f)) {
        if (const auto *fd = llvm::dyn_cast<FunctionDecl>(d->getDecl()))
          return function_address(fd, e->getBeginLoc());
      }
      if (const auto *u = llvm::dyn_cast<UnaryOperator>(f)) {
        if (u->getOpcode() == UO_Deref) return rv(u->getSubExpr());  // *fp is fp again
      }
      break;
    }
    case CK_NoOp:
    case CK_BitCast:
      if (to->isRecordType()) break;
      return rv(sub);
    case CK_IntegralCast:
    case CK_IntegralToFloating:
    case CK_FloatingToIntegral:
    case CK_FloatingCast:
      return "cvt<" + ht + ">(" + rv(sub) + ")";
    case CK_IntegralToPointer:
      return "int_to_ptr(" + rv(sub) + ")";
    case CK_PointerToIntegral:
      return "ptr_to_int<" + ht + ">(" + rv(sub) + ")";
    case CK_NullToPointer:
      return "ptr()";
    case CK_ToVoid:
      return rv_void(sub);
    case CK_IntegralToBoolean:
    case CK_PointerToBoolean:
    case CK_FloatingToBoolean:
      return ht + "(truth(" + rv(sub) + "))";
    default:
      break;
  }
  error(e->getBeginLoc(), std::string("this conversion is not supported: ") + e->getCastKindName());
  return "0";
}

std::string program_emitter::unary(const clang::UnaryOperator *e) {
  using namespace clang;
  const Expr *sub = e->getSubExpr();
  QualType t = e->getType();
  switch (e->getOpcode()) {
    case UO_Plus: return rv(sub);
    case UO_Minus: return "neg(" + rv(sub) + ")";
    case UO_Not: return "bnot(" + rv(sub) + ")";
    case UO_LNot: return "i16(!truth(" + rv(sub) + "))";
    case UO_Deref: return load(lv(e));
    case UO_AddrOf: {
      const Expr *inner = sub->IgnoreParens();
      if (const auto *d = llvm::dyn_cast<DeclRefExpr>(inner)) {
        if (const auto *fd = llvm::dyn_cast<FunctionDecl>(d->getDecl()))
          return function_address(fd, e->getBeginLoc());
      }
      lvalue l = lv(sub);
      if (l.where == lvalue::kind::bits) error(e->getBeginLoc(), "a bit-field has no address");
      if (l.where == lvalue::kind::host) error(e->getBeginLoc(), "internal: an addressed local in a host variable");
      return l.text;
    }
    case UO_PreInc:
    case UO_PreDec:
    case UO_PostInc:
    case UO_PostDec: {
      lvalue l = lv(sub);
      bool up = e->getOpcode() == UO_PreInc || e->getOpcode() == UO_PostInc;
      bool give_old = e->getOpcode() == UO_PostInc || e->getOpcode() == UO_PostDec;
      std::string ht = host_type(t, e->getBeginLoc());
      std::string make;
      if (is_pointer(t)) {
        std::uint32_t n = size_of(t->getPointeeType());
        if (t->getPointeeType()->isVoidType()) n = 1;
        make = std::string(up ? "padd" : "psub") + "(old, 1, " + std::to_string(n) + ")";
      } else {
        make = std::string(up ? "add" : "sub") + "(old, " + ht + "(1))";
      }
      return update(l, make, give_old);
    }
    default:
      break;
  }
  error(e->getBeginLoc(), "this operator is not C90");
  return "0";
}

std::string program_emitter::arithmetic(clang::BinaryOperatorKind op, clang::QualType type,
                                        const std::string &a, const std::string &b,
                                        clang::QualType right_type, clang::SourceLocation at) {
  using namespace clang;
  if (is_pointer(type)) {
    std::uint32_t n = type->getPointeeType()->isVoidType() ? 1 : size_of(type->getPointeeType());
    if (type->getPointeeType()->isFunctionType()) {
      error(at, "arithmetic on a function pointer");
      return "ptr()";
    }
    if (op == BO_Add) return "padd(" + a + ", " + b + ", " + std::to_string(n) + ")";
    if (op == BO_Sub && !is_pointer(right_type)) return "psub(" + a + ", " + b + ", " + std::to_string(n) + ")";
  }
  switch (op) {
    case BO_Mul: return "mul(" + a + ", " + b + ")";
    case BO_Div: return "divide(" + a + ", " + b + ")";
    case BO_Rem: return "modulo(" + a + ", " + b + ")";
    case BO_Add: return "add(" + a + ", " + b + ")";
    case BO_Sub: return "sub(" + a + ", " + b + ")";
    case BO_Shl: return "shl(" + a + ", " + b + ")";
    case BO_Shr: return "shr(" + a + ", " + b + ")";
    case BO_And: return "band(" + a + ", " + b + ")";
    case BO_Or: return "bor(" + a + ", " + b + ")";
    case BO_Xor: return "bxor(" + a + ", " + b + ")";
    default: break;
  }
  error(at, "this operator is not supported");
  return "0";
}

std::string program_emitter::binary(const clang::BinaryOperator *e) {
  using namespace clang;
  BinaryOperatorKind op = e->getOpcode();
  const Expr *l = e->getLHS();
  const Expr *r = e->getRHS();
  QualType lt = l->getType(), rt = r->getType();
  switch (op) {
    case BO_Comma: return "(" + rv_void(l) + ", " + rv(r) + ")";
    case BO_LAnd: return "i16(truth(" + rv(l) + ") && truth(" + rv(r) + "))";
    case BO_LOr: return "i16(truth(" + rv(l) + ") || truth(" + rv(r) + "))";
    case BO_Assign:
      if (lt->isRecordType()) {
        // The value of a struct assignment, used as a value, is its address.
        return aggregate_address(e);
      }
      return store(lv(l), rv(r));
    case BO_LT:
    case BO_GT:
    case BO_LE:
    case BO_GE:
    case BO_EQ:
    case BO_NE: {
      std::string a = rv(l), b = rv(r);
      const char *sym = op == BO_LT ? "<" : op == BO_GT ? ">" : op == BO_LE ? "<=" : op == BO_GE ? ">=" : op == BO_EQ ? "==" : "!=";
      if (is_pointer(lt) || is_pointer(rt)) {
        // Large-model pointers: equality compares both words, order the offsets only.
        if (op == BO_EQ) return "i16(peq(" + a + ", " + b + "))";
        if (op == BO_NE) return "i16(!peq(" + a + ", " + b + "))";
        return "i16((" + a + ").off " + sym + " (" + b + ").off)";
      }
      return "i16(" + a + " " + sym + " " + b + ")";
    }
    case BO_Sub:
      if (is_pointer(lt) && is_pointer(rt)) {
        std::uint32_t n = lt->getPointeeType()->isVoidType() ? 1 : size_of(lt->getPointeeType());
        return "pdiff(" + rv(l) + ", " + rv(r) + ", " + std::to_string(n) + ")";
      }
      break;
    case BO_Add:
      if (is_pointer(rt)) return arithmetic(BO_Add, rt, rv(r), rv(l), lt, e->getBeginLoc());
      break;
    default:
      break;
  }
  if (const auto *c = llvm::dyn_cast<CompoundAssignOperator>(e)) {
    BinaryOperatorKind base = BinaryOperator::getOpForCompoundAssignment(op);
    lvalue target = lv(l);
    std::string lht = host_type(lt, e->getBeginLoc());
    std::string rhs = rv(r);
    std::string made;
    if (is_pointer(lt)) {
      made = arithmetic(base, lt, "old", rhs, rt, e->getBeginLoc());
    } else {
      QualType ct = c->getComputationLHSType();
      std::string cht = host_type(ct, e->getBeginLoc());
      std::string right = (base == BO_Shl || base == BO_Shr) ? rhs : "cvt<" + cht + ">(" + rhs + ")";
      made = "cvt<" + lht + ">(" + arithmetic(base, ct, "cvt<" + cht + ">(old)", right, rt, e->getBeginLoc()) + ")";
    }
    return update(target, made, false);
  }
  return arithmetic(op, e->getType(), rv(l), rv(r), rt, e->getBeginLoc());
}

std::string program_emitter::function_address(const clang::FunctionDecl *fd, clang::SourceLocation at) {
  if (const function_symbol *f = find_function(fd)) {
    if (f->variadic) return "address_of_function<&" + f->name + ">()";
    return "address_of_function<&" + f->name + "__far>()";
  }
  if (is_library_function(fd)) {
    if (const char *entry = library_far_entry(fd->getName())) return "address_of_function<&::morvane::" + std::string(entry) + ">()";
    const auto *proto = fd->getType()->getAs<clang::FunctionProtoType>();
    if (!proto) {
      error(at, "the address of '" + fd->getName().str() + "' is taken without its prototype: include its header");
      return "ptr()";
    }
    return "library_function_address<&" + library_name(fd) + ", " + canonical_signature(proto, at) + ">()";
  }
  error(at, "'" + fd->getName().str() + "' is defined in no unit of the program and is no library function");
  return "ptr()";
}

std::string program_emitter::call(const clang::CallExpr *e) {
  using namespace clang;
  // Each call notes its line, so that a fault inside it names the line of the call.
  const SourceManager &sm = context().getSourceManager();
  PresumedLoc p = sm.getPresumedLoc(sm.getExpansionLoc(e->getBeginLoc()));
  std::string line;
  if (p.isValid() && fn_ && p.getLine() != fn_->statement_line)
    line = "F.line(" + std::to_string(p.getLine()) + "), ";
  std::string made;
  if (const FunctionDecl *fd = e->getDirectCallee()) {
    if (unsigned id = fd->getBuiltinID()) {
      made = builtin_call(e, id);
    } else if (find_function(fd)) {
      made = direct_call(e, fd);
    } else if (is_library_function(fd)) {
      made = library_call(e, fd);
    } else {
      error(e->getBeginLoc(), "'" + fd->getName().str() +
                                  "' is defined in no unit of the program and is no library function");
      return "0";
    }
  } else {
    made = indirect_call(e);
  }
  if (line.empty()) return made;
  return "(" + line + made + ")";
}

std::string program_emitter::builtin_call(const clang::CallExpr *e, unsigned id) {
  using namespace clang;
  auto strip = [](const Expr *x) {
    while (const auto *c = llvm::dyn_cast<ImplicitCastExpr>(x)) x = c->getSubExpr();
    return x->IgnoreParens();
  };
  switch (id) {
    case Builtin::BI__builtin_va_start:
    case Builtin::BI__builtin_stdarg_start: {
      if (!fn_ || !fn_->function->isVariadic()) {
        error(e->getBeginLoc(), "va_start outside a function with variable arguments");
        return "0";
      }
      lvalue ap = lv(strip(e->getArg(0)));
      return "(void)" + store(ap, "padd(ptr(arguments.at.next), " + std::to_string(fn_->fixed_pushed) + ", 1)");
    }
    case Builtin::BI__builtin_va_end:
      return "(void)0";
    case Builtin::BI__builtin_va_copy: {
      lvalue dst = lv(strip(e->getArg(0)));
      return "(void)" + store(dst, rv(e->getArg(1)));
    }
    default:
      break;
  }
  error(e->getBeginLoc(), "the built-in '" + e->getDirectCallee()->getName().str() + "' is not supported");
  return "0";
}

std::string program_emitter::direct_call(const clang::CallExpr *e, const clang::FunctionDecl *fd) {
  const function_symbol *f = find_function(fd);
  const clang::FunctionDecl *def = f->definition;
  std::vector<std::string> args;
  for (const clang::Expr *a : e->arguments()) args.push_back(argument_value(a));
  if (f->variadic) {
    if (args.size() < def->getNumParams()) {
      error(e->getBeginLoc(), "'" + fd->getName().str() + "' takes at least " +
                                  std::to_string(def->getNumParams()) + " arguments");
      return "0";
    }
    std::string r = "call_variadic(&" + f->name;
    for (const std::string &a : args) r += ", " + a;
    return r + ")";
  }
  if (args.size() != def->getNumParams()) {
    error(e->getBeginLoc(), "'" + fd->getName().str() + "' is defined with " +
                                std::to_string(def->getNumParams()) + " parameters and called with " +
                                std::to_string(args.size()) + " arguments");
    return "0";
  }
  // A call without a prototype passes promoted arguments; they take the definition's
  // parameter types as the pushed words would.
  unit_ = f->unit;
  std::vector<clang::QualType> types = definition_parameters(def);
  std::vector<std::string> host;
  for (const clang::QualType &t : types) host.push_back(host_type(t, def->getLocation()));
  unit_ = fn_->unit;
  std::string r = f->name + "(";
  for (std::size_t i = 0; i < args.size(); ++i) {
    const clang::Expr *a = e->getArg(static_cast<unsigned>(i));
    std::string ah = host_type(a->getType(), a->getBeginLoc());
    std::string v = args[i];
    if (ah != host[i]) {
      bool a_ptr = ah == "ptr", p_ptr = host[i] == "ptr";
      if (a_ptr != p_ptr || ah.rfind("blob", 0) == 0 || host[i].rfind("blob", 0) == 0) {
        error(a->getBeginLoc(), "argument " + std::to_string(i + 1) + " of '" + fd->getName().str() +
                                    "' does not have the type of its parameter");
      } else if (!a_ptr) {
        v = "cvt<" + host[i] + ">(" + v + ")";
      }
    }
    r += (i ? ", " : "") + v;
  }
  return r + ")";
}

std::string program_emitter::library_call(const clang::CallExpr *e, const clang::FunctionDecl *fd) {
  std::string name = library_name(fd);
  const auto *proto = fd->getType()->getAs<clang::FunctionProtoType>();
  unsigned fixed = proto ? proto->getNumParams() : e->getNumArgs();
  bool variadic = proto ? proto->isVariadic() : library_is_variadic(fd->getName());
  if (!proto && variadic) fixed = library_fixed_arguments(fd->getName());
  std::vector<std::string> args;
  for (unsigned i = 0; i < e->getNumArgs(); ++i) {
    const clang::Expr *a = e->getArg(i);
    if (a->getType()->isRecordType()) {
      error(a->getBeginLoc(), "a struct or union passed to a library function");
      return "0";
    }
    std::string v = rv(a);
    args.push_back((variadic && i >= fixed ? "to_var(" : "to_lib(") + v + ")");
  }
  std::string made = name + "(" + quoted_type_list(args) + ")";
  clang::QualType result = e->getType();
  if (result->isVoidType()) return made;
  if (result->isRecordType()) return "from_lib_pair<" + std::to_string(size_of(result)) + ">(" + made + ")";
  return "cvt<" + host_type(result, e->getBeginLoc()) + ">(from_lib(" + made + "))";
}

std::string program_emitter::indirect_call(const clang::CallExpr *e) {
  using namespace clang;
  const Expr *callee = e->getCallee();
  QualType ct = callee->getType();
  const FunctionType *ft = ct->isPointerType() ? ct->getPointeeType()->getAs<FunctionType>()
                                               : ct->getAs<FunctionType>();
  if (!ft) {
    error(e->getBeginLoc(), "a call through something that is not a function pointer");
    return "0";
  }
  std::string pointer = rv(callee);
  std::vector<QualType> arg_types;
  std::vector<std::string> args;
  for (const Expr *a : e->arguments()) {
    arg_types.push_back(a->getType());
    args.push_back(argument_value(a));
  }
  const auto *proto = llvm::dyn_cast<FunctionProtoType>(ft);
  QualType result = ft->getReturnType();
  std::string rht = result->isVoidType() ? "void" : host_type(result, e->getBeginLoc());
  if (proto && proto->isVariadic()) {
    std::string sizes;
    for (unsigned i = 0; i < proto->getNumParams(); ++i)
      sizes += ", " + std::to_string(pushed_size(proto->getParamType(i), e->getBeginLoc()));
    std::string r = "call_far_variadic<" + rht + sizes + ">(" + pointer;
    for (const std::string &a : args) r += ", " + a;
    return r + ")";
  }
  std::string sig = proto ? canonical_signature(proto, e->getBeginLoc())
                          : signature_of(result, arg_types, false, e->getBeginLoc());
  std::string r = "call_far<" + sig + ">(" + pointer;
  for (const std::string &a : args) r += ", canon(" + a + ")";
  r += ")";
  if (result->isVoidType()) return r;
  return "uncanon<" + rht + ">(" + r + ")";
}

}  // namespace morvane::cc
