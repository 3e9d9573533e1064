// Statements and local declarations. Every host variable of a function is declared at
// its top, so that a goto or a case label may jump past a declaration or into a block
// as C allows; locals whose address is taken, and every array, struct and union, live
// in the function's frame on the target stack.
#include <clang/AST/RecursiveASTVisitor.h>
#include <clang/Basic/SourceManager.h>

#include "emitter.h"

namespace morvane::cc {

namespace {

// The variables whose address the body takes.
class address_finder : public clang::RecursiveASTVisitor<address_finder> {
 public:
  // Refers to the caller's set and fills it directly, so that set must outlive the finder.
  std::set<const clang::VarDecl *> &addressed;
  explicit address_finder(std::set<const clang::VarDecl *> &a) : addressed(a) {}
  bool VisitUnaryOperator(clang::UnaryOperator *u) {
    if (u->getOpcode() != clang::UO_AddrOf) return true;
    // Sees through parentheses, so "&(x)" counts. An operand such as "a[i]" or "s.f" is not a
    // plain name and adds nothing; arrays and records are in the frame anyway.
    const clang::Expr *e = u->getSubExpr()->IgnoreParens();
    if (const auto *d = llvm::dyn_cast<clang::DeclRefExpr>(e)) {
      if (const auto *v = llvm::dyn_cast<clang::VarDecl>(d->getDecl())) addressed.insert(v);
    }
    // Goes on in every case, since one expression may hold several address operators.
    return true;
  }
};

}  // namespace

// Looks at the whole body first, because the address may be taken long after the declaration, when
// the variable's place is already chosen. The cast only suits the visitor's interface; the finder
// changes nothing in the tree.
void program_emitter::plan_locals(const clang::Stmt *body) {
  address_finder finder(fn_->addressed);
  finder.TraverseStmt(const_cast<clang::Stmt *>(body));
}

// Takes size bytes of the frame for the rest of the function; they are not given back. With
// frame_locals at 12, a request for 4 returns "F.at(12)" and leaves 16.
std::string program_emitter::temporary(std::uint32_t size) {
  std::uint32_t at = fn_->frame_locals;
  fn_->frame_locals += size;
  return "F.at(" + std::to_string(at) + ")";
}

void program_emitter::declaration(const clang::VarDecl *v, std::ostream &out) {
  if (v->hasExternalStorage()) return;  // refers to an object defined elsewhere
  // Only the place is recorded. No store is emitted, since one here would set the object again
  // each time the block is entered.
  if (v->isStaticLocal()) {
    local_variable lv;
    lv.where = local_variable::place::global;
    lv.global = find_global(v);
    fn_->locals[v] = lv;
    return;
  }
  clang::QualType t = v->getType();
  if (t->isIncompleteType()) {
    error(v->getLocation(), "'" + v->getName().str() + "' has an incomplete type");
    return;
  }
  bool in_memory = fn_->addressed.count(v) || t->isRecordType() || t->isArrayType();
  local_variable lv;
  if (in_memory) {
    lv.where = local_variable::place::frame;
    // Each object follows the one before, and sibling blocks do not share room: with 6 bytes in
    // use, a 10-byte array is put at 6 and the next object at 16.
    lv.offset = fn_->frame_locals;
    fn_->frame_locals += size_of(t);
    // Recorded before the initialiser is translated, because an initialiser may name its own
    // object, as in "struct node n = {&n};".
    fn_->locals[v] = lv;
    if (const clang::Expr *init = v->getInit())
      initialise("F.at(" + std::to_string(lv.offset) + ")", t, init, out);
    return;
  }
  lv.where = local_variable::place::host;
  // All blocks share the top of the function, so an inner "i" that hides an outer one needs a name
  // of its own, such as "v_i_3" beside "v_i_2".
  lv.name = unique("v_" + v->getName().str());
  std::string ht = host_type(t, v->getLocation());
  fn_->host_declarations.push_back("[[maybe_unused]] " + ht + " " + lv.name + "{};");
  fn_->locals[v] = lv;
  if (const clang::Expr *init = v->getInit()) {
    if (const auto *list = llvm::dyn_cast<clang::InitListExpr>(init->IgnoreParens())) {
      // A scalar's initialiser may stand in braces.
      init = list->getNumInits() ? list->getInit(0) : nullptr;
      if (!init) return;
    }
    // An assignment at the place of the declaration, so it runs each time control passes there, as
    // in C.
    out << "  " << lv.name << " = " << rv(init) << ";\n";
  }
}

// Initialises an object in target memory from its initialiser: an expression, a string
// literal for a char array, or a brace list (what it leaves out is zero).
void program_emitter::initialise(const std::string &address, clang::QualType type,
                                 const clang::Expr *init, std::ostream &out) {
  // Calls itself for each element or field, with an address built from this one. The address is
  // text that may be written out several times, so it must be an expression without side effects.
  init = init->IgnoreParens();
  type = type.getCanonicalType();
  std::uint32_t size = size_of(type);
  if (const auto *s = llvm::dyn_cast<clang::StringLiteral>(init)) {
    if (type->isArrayType()) {
      std::string bytes = s->getBytes().str();
      bytes.push_back('\0');
      // In "char a[3] = "abc"" the NUL is cut off and 3 bytes are stored. In "char a[6] = "abc"" 4
      // bytes are stored and the 2 from offset 4 are zeroed.
      if (bytes.size() > size) bytes.resize(size);
      std::string text;
      for (unsigned char c : bytes) {
        char esc[8];
        // Every byte is escaped, so each hex escape is ended by the next backslash or the closing
        // quote and cannot swallow a digit of the text. The length is passed separately because
        // the bytes include NULs.
        std::snprintf(esc, sizeof esc, "\\x%02X", c);
        text += esc;
      }
      out << "  put_bytes(" << address << ", std::string_view(\"" << text << "\", " << bytes.size()
          << "));\n";
      if (bytes.size() < size)
        out << "  zero(padd(" << address << ", " << bytes.size() << ", 1), " << size - bytes.size()
            << ");\n";
      return;
    }
  }
  if (const auto *list = llvm::dyn_cast<clang::InitListExpr>(init)) {
    // The semantic form has designators resolved and the initialisers in element order, which the
    // offsets below rely on.
    if (list->isSyntacticForm() && list->getSemanticForm()) list = list->getSemanticForm();
    // A scalar in braces, as in "{5}", is stored as if the braces were not there.
    if (type->isScalarType()) {
      if (list->getNumInits() == 0) {
        out << "  zero(" << address << ", " << size << ");\n";
      } else {
        initialise(address, type, list->getInit(0), out);
      }
      return;
    }
    // Clears the whole object first, so left-out elements, padding and unused bits are zero, and
    // the loops below may skip implicit values.
    out << "  zero(" << address << ", " << size << ");\n";
    if (const auto *array = context().getAsArrayType(type)) {
      clang::QualType element = array->getElementType();
      std::uint32_t element_size = size_of(element);
      for (unsigned i = 0; i < list->getNumInits(); ++i) {
        const clang::Expr *e = list->getInit(i);
        if (llvm::isa<clang::ImplicitValueInitExpr>(e)) continue;
        // The element at index 3 of an array of 4-byte elements goes to offset 12.
        initialise("padd(" + address + ", " + std::to_string(i * element_size) + ", 1)", element, e, out);
      }
      // The elements past the list are already zero; a filler of any other value would not be
      // stored, so it is refused.
      if (list->hasArrayFiller() && !llvm::isa<clang::ImplicitValueInitExpr>(list->getArrayFiller()))
        error(init->getBeginLoc(), "this array initialiser is not C90");
      return;
    }
    if (const auto *record = type->getAsRecordDecl()) {
      const record_layout &layout = layout_of(record);
      if (record->isUnion()) {
        // A list sets one member of a union, and every member starts at offset 0. With no
        // initialiser the union stays zero.
        const clang::FieldDecl *field = list->getInitializedFieldInUnion();
        if (field && list->getNumInits() > 0) {
          const field_place &place = layout.fields.at(field);
          const clang::Expr *e = list->getInit(0);
          if (place.width) {
            out << "  (void)st_bits<" << host_type(field->getType(), field->getLocation()) << ">("
                << address << ", 0, " << place.width << ", " << rv(e) << ");\n";
          } else if (!llvm::isa<clang::ImplicitValueInitExpr>(e)) {
            initialise(address, field->getType(), e, out);
          }
        }
        return;
      }
      unsigned i = 0;
      for (const clang::FieldDecl *field : record->fields()) {
        if (i >= list->getNumInits()) break;
        const clang::Expr *e = list->getInit(i++);
        if (llvm::isa<clang::ImplicitValueInitExpr>(e)) continue;
        const field_place &place = layout.fields.at(field);
        std::string at = "padd(" + address + ", " + std::to_string(place.byte) + ", 1)";
        // A bit-field has no address of its own, so the store names byte, first bit and width:
        // byte 2, bit 3, width 5 gives "padd(address, 2, 1), 3, 5". Its neighbours in the same
        // bytes were cleared above.
        if (place.width) {
          out << "  (void)st_bits<" << host_type(field->getType(), field->getLocation()) << ">(" << at
              << ", " << place.bit << ", " << place.width << ", " << rv(e) << ");\n";
        } else {
          initialise(at, field->getType(), e, out);
        }
      }
      return;
    }
  }
  // A record from an expression, such as another variable, is copied whole.
  if (type->isRecordType()) {
    out << "  copy(" << address << ", " << aggregate_address(init) << ", " << size << ");\n";
    return;
  }
  if (type->isArrayType()) {
    error(init->getBeginLoc(), "an array is initialised from a brace list or a string literal");
    return;
  }
  out << "  (void)st<" << host_type(type, init->getBeginLoc()) << ">(" << address << ", " << rv(init)
      << ");\n";
}

// Each case must end its text with a newline, because the next statement may begin with a #line
// directive, which has to stand at the start of a line.
void program_emitter::statement(const clang::Stmt *s, std::ostream &out) {
  if (!s) return;
  using namespace clang;
  const SourceManager &sm = context().getSourceManager();
  // Gives the statement's line twice: to the host compiler by #line and to the running program by
  // F.line. With no valid place it writes neither.
  auto mark = [&] {
    PresumedLoc p = sm.getPresumedLoc(sm.getExpansionLoc(s->getBeginLoc()));
    if (p.isInvalid()) return;
    out << line_marker(s->getBeginLoc());
    fn_->statement_line = p.getLine();
    out << "  F.line(" << p.getLine() << ");\n";
  };
  switch (s->getStmtClass()) {
    case Stmt::CompoundStmtClass:
      out << "{\n";
      for (const Stmt *c : llvm::cast<CompoundStmt>(s)->body()) statement(c, out);
      out << "}\n";
      return;
    case Stmt::NullStmtClass:
      out << ";\n";
      return;
    case Stmt::DeclStmtClass:
      for (const Decl *d : llvm::cast<DeclStmt>(s)->decls()) {
        if (const auto *v = llvm::dyn_cast<VarDecl>(d)) {
          // Marks only a declaration that emits an initialisation here; the others produce no code
          // at this point.
          if (v->getInit() && !v->isStaticLocal() && !v->hasExternalStorage()) mark();
          declaration(v, out);
        }
      }
      return;
    case Stmt::IfStmtClass: {
      const auto *i = llvm::cast<IfStmt>(s);
      mark();
      // The braces are needed even around a single statement: its F.line call comes first and
      // would otherwise become the whole branch.
      out << "if (truth(" << rv(i->getCond()) << ")) {\n";
      statement(i->getThen(), out);
      out << "}";
      if (i->getElse()) {
        out << " else {\n";
        statement(i->getElse(), out);
        out << "}";
      }
      out << "\n";
      return;
    }
    case Stmt::WhileStmtClass: {
      const auto *w = llvm::cast<WhileStmt>(s);
      // Stands before the loop, so F.line runs once and not at each test.
      mark();
      out << "while (truth(" << rv(w->getCond()) << ")) {\n";
      statement(w->getBody(), out);
      out << "}\n";
      return;
    }
    case Stmt::DoStmtClass: {
      const auto *d = llvm::cast<DoStmt>(s);
      out << "do {\n";
      statement(d->getBody(), out);
      out << "} while (truth(" << rv(d->getCond()) << "));\n";
      return;
    }
    case Stmt::ForStmtClass: {
      const auto *f = llvm::cast<ForStmt>(s);
      mark();
      // The initialiser is a statement of its own ahead of the loop, and the braces keep the two
      // together as one. The increment stays in the loop's head, so that "continue" still runs it.
      out << "{\n";
      if (f->getInit()) statement(f->getInit(), out);
      out << "for (; " << (f->getCond() ? "truth(" + rv(f->getCond()) + ")" : "") << "; "
          << (f->getInc() ? rv_void(f->getInc()) : "") << ") {\n";
      statement(f->getBody(), out);
      out << "}\n}\n";
      return;
    }
    case Stmt::SwitchStmtClass: {
      const auto *w = llvm::cast<SwitchStmt>(s);
      mark();
      out << "switch (" << rv(w->getCond()) << ") {\n";
      // A stack, because switches nest: a case label reads the last entry, which belongs to the
      // innermost switch around it.
      fn_->switch_types.push_back(w->getCond()->getType());
      statement(w->getBody(), out);
      fn_->switch_types.pop_back();
      out << "}\n";
      return;
    }
    case Stmt::CaseStmtClass: {
      const auto *c = llvm::cast<CaseStmt>(s);
      if (c->getRHS()) {
        error(c->getBeginLoc(), "case ranges are not C90");
        return;
      }
      // The label's value converted to the controlling expression's promoted type.
      QualType controlling = fn_->switch_types.back();
      llvm::APSInt v = c->getLHS()->EvaluateKnownConstInt(context());
      // With a 16-bit signed controlling type, "case 65535" becomes -1, the value the switch
      // really compares with. The width is changed before the sign is set, so a wider result is
      // extended by the label's own signedness.
      v = v.extOrTrunc(static_cast<unsigned>(context().getTypeSize(controlling)));
      v.setIsSigned(controlling->isSignedIntegerOrEnumerationType());
      out << "case " << integer_literal(v, controlling) << ":\n";
      // Labels in a row, as in "case 1: case 2:", are nested statements, and this call writes the
      // next one.
      statement(c->getSubStmt(), out);
      return;
    }
    case Stmt::DefaultStmtClass:
      out << "default:\n";
      statement(llvm::cast<DefaultStmt>(s)->getSubStmt(), out);
      return;
    case Stmt::BreakStmtClass:
      out << "break;\n";
      return;
    case Stmt::ContinueStmtClass:
      out << "continue;\n";
      return;
    case Stmt::GotoStmtClass:
      // The prefix keeps C label names clear of C++ keywords.
      out << "goto L_" << llvm::cast<GotoStmt>(s)->getLabel()->getName().str() << ";\n";
      return;
    case Stmt::LabelStmtClass: {
      const auto *l = llvm::cast<LabelStmt>(s);
      // The semicolon gives the label an empty statement, so it may stand before a declaration
      // that emits nothing. The attribute prevents a warning for a label no goto uses.
      out << "L_" << l->getName() << ": __attribute__((unused));\n";
      statement(l->getSubStmt(), out);
      return;
    }
    case Stmt::ReturnStmtClass: {
      const auto *r = llvm::cast<ReturnStmt>(s);
      mark();
      const Expr *e = r->getRetValue();
      QualType rt = fn_->function->getReturnType();
      if (!e) {
        // C90 allows a return without a value in a function that has a result; C++ needs one, so
        // an empty value is given.
        out << (rt->isVoidType() ? "return;\n" : "return {};\n");
      } else if (rt->isVoidType()) {
        // The expression is still evaluated for its effects before the return.
        out << rv_void(e) << ";\nreturn;\n";
      } else if (rt->isRecordType()) {
        out << "return " << blob_of(e) << ";\n";
      } else {
        out << "return " << rv(e) << ";\n";
      }
      return;
    }
    default:
      break;
  }
  // Expressions have many statement classes, so they are recognised here by their common base and
  // not by a case each.
  if (const auto *e = llvm::dyn_cast<Expr>(s)) {
    mark();
    out << rv_void(e) << ";\n";
    return;
  }
  error(s->getBeginLoc(), std::string("this statement is not C90: ") + s->getStmtClassName());
}

}  // namespace morvane::cc
