// The whole program: its functions and objects across units, their C++ names, the
// functions' definitions and far entry points, and the program's registration.
#include <clang/AST/RecursiveASTVisitor.h>
#include <clang/Basic/SourceManager.h>

#include "emitter.h"
#include "library_functions.h"

namespace morvane::cc {

namespace {

// The static locals of a function body.
class static_local_finder : public clang::RecursiveASTVisitor<static_local_finder> {
 public:
  // Filled in the order the traversal meets them, nested blocks included; collect_symbols names
  // and places the statics in that order.
  std::vector<const clang::VarDecl *> found;
  bool VisitVarDecl(clang::VarDecl *v) {
    if (v->isStaticLocal()) found.push_back(v);
    // Returning false would end the whole traversal at the first variable.
    return true;
  }
};

// Replaces every character that is not a letter or digit, so "my-prog 2" gives "my_prog_2".
// Different names can give the same result. The result may begin with a digit, so it is used only
// after a prefix. The cast matters because isalnum is undefined for a negative char.
std::string identifier(std::string_view name) {
  std::string r;
  for (char c : name) r += (std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return r;
}

}  // namespace

program_emitter::program_emitter(const std::vector<translation_unit *> &units,
                                 const program_options &options)
    : units_(units), options_(options) {
  // Units are numbered from 1 in the order given. The numbers go into the keys and the emitted
  // names of static symbols, so another order of units gives other names.
  for (std::size_t i = 0; i < units.size(); ++i)
    unit_numbers_[units[i]] = static_cast<unsigned>(i + 1);
}

// Reports against unit_, so unit_ must already be the unit that owns the location. It does not
// stop the work: callers go on to find further errors, and run tests failed_ between its stages.
void program_emitter::error(clang::SourceLocation at, const std::string &message) {
  failed_ = true;
  report_error(*unit_, at, message);
}

// A static function is keyed by unit, as in "2:helper", an external one by its bare name, so
// statics of the same name in different units stay apart while external definitions meet. No C
// identifier holds a colon, so the two forms cannot collide.
std::string program_emitter::function_key(const clang::FunctionDecl *decl,
                                          const translation_unit *unit) const {
  if (decl->getFormalLinkage() == clang::InternalLinkage)
    return std::to_string(unit_numbers_.at(unit)) + ":" + decl->getName().str();
  return decl->getName().str();
}

std::string program_emitter::global_key(const clang::VarDecl *decl,
                                        const translation_unit *unit) const {
  // Two functions, or two blocks of one, may each have a static of the same name, so the name
  // cannot be the key. The address of the canonical declaration is; it serves for lookup only and
  // never reaches the output.
  if (decl->isStaticLocal()) {
    char at[32];
    std::snprintf(at, sizeof at, "%p", static_cast<const void *>(decl->getCanonicalDecl()));
    return std::string("local:") + at;
  }
  if (decl->getFormalLinkage() == clang::InternalLinkage)
    return std::to_string(unit_numbers_.at(unit)) + ":" + decl->getName().str();
  return decl->getName().str();
}

// The key of a static function depends on unit_, which must be the unit the declaration comes
// from. Gives null when no unit defines the function. The pointer goes into a vector, so it holds
// only once collect_symbols has added the last function.
const function_symbol *program_emitter::find_function(const clang::FunctionDecl *decl) const {
  auto it = function_index_.find(function_key(decl, unit_));
  return it == function_index_.end() ? nullptr : &functions_[it->second];
}

const global_symbol *program_emitter::find_global(const clang::VarDecl *decl) const {
  auto it = global_index_.find(global_key(decl, unit_));
  return it == global_index_.end() ? nullptr : it->second;
}

bool program_emitter::is_library_function(const clang::FunctionDecl *decl) const {
  return is_library_name(decl->getName());
}

std::string program_emitter::library_name(const clang::FunctionDecl *decl) const {
  llvm::StringRef name = decl->getName();
  // The prefix is 10 characters long: "__morvane_x" becomes "::morvane::x", and a name without it
  // is kept whole.
  if (name.startswith("__morvane_")) name = name.drop_front(10);
  return "::morvane::" + name.str();
}

// Must finish before any function is translated: bodies look up symbols in these tables, and
// literal_offset places literals after the final globals_size_. The first pass names the symbols,
// the second gives the objects their offsets.
void program_emitter::collect_symbols() {
  for (translation_unit *u : units_) {
    unit_ = u;
    std::string unit_tag = std::to_string(unit_numbers_[u]);
    for (clang::Decl *d : u->context->getTranslationUnitDecl()->decls()) {
      if (auto *f = llvm::dyn_cast<clang::FunctionDecl>(d)) {
        if (!f->doesThisDeclarationHaveABody()) continue;
        std::string key = function_key(f, u);
        // Only external definitions of different units can meet here, since the key of a static
        // function holds its unit. The first definition is kept.
        if (function_index_.count(key)) {
          error(f->getLocation(), "'" + f->getName().str() + "' is defined in more than one unit");
          continue;
        }
        function_symbol s;
        bool internal = f->getFormalLinkage() == clang::InternalLinkage;
        // In unit 2 a static helper becomes "s2_helper", an external one "f_helper". The prefix
        // also lets a C function have a name that is a keyword in C++, such as "class".
        s.name = (internal ? "s" + unit_tag + "_" : "f_") + f->getName().str();
        s.definition = f;
        s.unit = u;
        s.variadic = f->isVariadic();
        // A static function may share a library function's name. After the error the symbol is
        // still recorded, so that the rest of the unit is checked too.
        if (is_library_name(f->getName()) && !internal)
          error(f->getLocation(),
                "'" + f->getName().str() +
                    "' is a function of the library: a program cannot define it again");
        // An index and not a pointer, because functions_ may move its elements as it grows.
        function_index_[key] = functions_.size();
        functions_.push_back(s);
        static_local_finder finder;
        finder.TraverseStmt(f->getBody());
        for (const clang::VarDecl *v : finder.found) {
          // The index keeps a raw pointer to each object; held by unique_ptr, the object stays in
          // place when globals_ grows.
          auto g = std::make_unique<global_symbol>();
          // The running count tells apart statics of the same name in different blocks of one
          // function: "l1_f_n_4" and "l1_f_n_5".
          g->name = "l" + unit_tag + "_" + f->getName().str() + "_" + v->getName().str() + "_" +
                    std::to_string(globals_.size());
          g->definition = v;
          g->unit = u;
          global_index_[global_key(v, u)] = g.get();
          globals_.push_back(std::move(g));
        }
      } else if (auto *v = llvm::dyn_cast<clang::VarDecl>(d)) {
        // An extern declaration without an initialiser defines nothing. Tentative definitions such
        // as "int x;" go on.
        if (v->isThisDeclarationADefinition() == clang::VarDecl::DeclarationOnly) continue;
        std::string key = global_key(v, u);
        auto it = global_index_.find(key);
        // A further definition of a known object adds no second one. After "int x;" then "int x =
        // 5;" there is one entry, which keeps its name and its place in globals_ but takes the
        // second declaration as its definition. A repeated tentative definition changes nothing.
        if (it != global_index_.end()) {
          global_symbol &g = *it->second;
          if (v->getInit()) {
            if (g.definition->getInit() && g.definition != v->getPreviousDecl() && g.unit != u) {
              error(v->getLocation(),
                    "'" + v->getName().str() + "' is initialised in more than one unit");
            }
            g.definition = v;
            // The unit changes together with the definition, because the initialiser's locations
            // and lookups belong to the unit that wrote it.
            g.unit = u;
          }
          continue;
        }
        auto g = std::make_unique<global_symbol>();
        bool internal = v->getFormalLinkage() == clang::InternalLinkage;
        g->name = (internal ? "s" + unit_tag + "_g_" : "g_") + v->getName().str();
        g->definition = v;
        g->unit = u;
        global_index_[key] = g.get();
        globals_.push_back(std::move(g));
      }
    }
  }
  // Offsets in order of first definition: each object after the one before, no padding.
  for (auto &g : globals_) {
    unit_ = g->unit;
    // Objects of 1, 2 and 10 bytes get offsets 0, 1 and 3, and globals_size_ ends at 13.
    g->offset = globals_size_;
    clang::QualType t = g->definition->getType();
    if (const auto *a = context().getAsIncompleteArrayType(t)) {
      // A tentative definition of an array with no size has one element.
      globals_size_ += size_of(a->getElementType());
      continue;
    }
    if (t->isIncompleteType()) {
      error(g->definition->getLocation(),
            "'" + g->definition->getName().str() + "' has an incomplete type");
      // The object takes no room; the error already keeps the program from being written.
      continue;
    }
    globals_size_ += size_of(t);
  }
}

// Gives the offset of a literal in the static data, after all the globals, adding it on first use.
// With 100 bytes of globals, a first "hi" gets 100 and takes 3 bytes, the next new literal gets
// 103, and a second "hi" gets 100 again.
std::uint32_t program_emitter::literal_offset(const clang::StringLiteral *literal) {
  std::string bytes = literal->getBytes().str();
  // The literal's array may be longer than its text (never shorter than text and NUL).
  std::uint32_t n = size_of(literal->getType());
  // The padded bytes are the key, so "ab" in an array of 10 and "ab" in an array of 3 are separate
  // entries, each of its full size.
  bytes.resize(std::max<std::size_t>(n, bytes.size() + 1), '\0');
  auto it = literals_.find(bytes);
  if (it != literals_.end()) return it->second;
  std::uint32_t at = globals_size_ + literals_size_;
  literals_[bytes] = at;
  // Keeps the literals in the order their offsets were handed out.
  literal_order_.push_back(bytes);
  literals_size_ += static_cast<std::uint32_t>(bytes.size());
  return at;
}

// The counter belongs to the function being translated, so names are numbered per function, and
// fn_ must be set.
std::string program_emitter::unique(const std::string &base) {
  return base + "_" + std::to_string(++fn_->counter);
}

// A parameter as the function's host signature takes it: a prototyped function's
// parameters in their own types, an old-style definition's after the default argument
// promotions (a float arrives as a double).
std::vector<clang::QualType> program_emitter::definition_parameters(
    const clang::FunctionDecl *def) {
  std::vector<clang::QualType> r;
  for (const clang::ParmVarDecl *p : def->parameters()) {
    clang::QualType t = p->getType();
    // For an old-style "f(c, x) char c; float x;" the result is int and double; for the prototyped
    // "f(char c, float x)" it is char and float. emit_function converts each argument back to the
    // parameter's declared type.
    if (!def->hasWrittenPrototype()) {
      if (t->isSpecificBuiltinType(clang::BuiltinType::Float))
        t = context().DoubleTy;
      else if (t->isPromotableIntegerType())
        t = context().getPromotedIntegerType(t);
    }
    r.push_back(t);
  }
  return r;
}

std::string program_emitter::result_type(const clang::FunctionDecl *def) {
  return host_type(def->getReturnType(), def->getLocation());
}

// Written ahead of all the definitions, so functions may call each other in any order. A variadic
// function gets one declaration; any other gets its __body, the inline wrapper for direct calls
// and the __far entry.
void program_emitter::emit_declarations(std::ostream &out) {
  for (const function_symbol &f : functions_) {
    unit_ = f.unit;
    const clang::FunctionDecl *def = f.definition;
    std::string r = result_type(def);
    if (f.variadic) {
      std::vector<clang::QualType> params = definition_parameters(def);
      std::string sizes;
      // One pushed size for each named parameter, in order. emit_function builds the same list for
      // the definition, and the two must agree or they name different types.
      for (std::size_t i = 0; i < params.size(); ++i)
        sizes += (i ? ", " : "") + std::to_string(pushed_size(params[i], def->getLocation()));
      out << r << " " << f.name << "(variadic_args<" << sizes << "> arguments);\n";
      continue;
    }
    std::string params;
    std::string args;
    std::vector<clang::QualType> types = definition_parameters(def);
    for (std::size_t i = 0; i < types.size(); ++i) {
      // Each piece begins with a comma because return_bytes comes first in __body. The wrapper has
      // no such parameter, so it drops the first two characters.
      params += ", " + host_type(types[i], def->getLocation()) + " a" + std::to_string(i);
      args += (i ? ", " : "") + std::string("a") + std::to_string(i);
    }
    out << r << " " << f.name << "__body(u16 return_bytes" << params << ");\n";
    // A direct call holds its return address; a far call's is held by the far call.
    out << "[[gnu::always_inline]] inline " << r << " " << f.name << "("
        << (params.empty() ? "" : params.substr(2)) << ") { return " << f.name << "__body(4"
        << (args.empty() ? "" : ", " + args) << "); }\n";
    emit_thunk(f, out, true);
  }
}

// Called twice for each function that is not variadic, first for the declaration and later for the
// definition, both with the same parameter list. The definition has the shape "R f_g__far(C0 a0) {
// return canon_result(f_g__body(0, uncanon<T0>(a0))); }".
void program_emitter::emit_thunk(const function_symbol &f, std::ostream &out, bool declaration) {
  unit_ = f.unit;
  const clang::FunctionDecl *def = f.definition;
  std::vector<clang::QualType> types = definition_parameters(def);
  std::string r = canonical_class(def->getReturnType(), true, def->getLocation());
  std::string params, args;
  for (std::size_t i = 0; i < types.size(); ++i) {
    params += (i ? ", " : "") + canonical_class(types[i], false, def->getLocation()) + " a" +
              std::to_string(i);
    args +=
        ", uncanon<" + host_type(types[i], def->getLocation()) + ">(a" + std::to_string(i) + ")";
  }
  if (declaration) {
    out << r << " " << f.name << "__far(" << params << ");\n";
    return;
  }
  out << "// The far entry point of " << def->getName().str()
      << ": its arguments and result in pushed form.\n";
  out << r << " " << f.name << "__far(" << params << ") { ";
  std::string body = f.name + "__body(0" + args + ")";
  // A void call cannot be the argument of canon_result, so it stands as a statement.
  if (r == "void")
    out << body << "; }\n";
  else
    out << "return canon_result(" << body << "); }\n";
}

std::string program_emitter::line_marker(clang::SourceLocation at) {
  const clang::SourceManager &sm = context().getSourceManager();
  // Code from a macro is placed at the line that uses the macro, and #line directives in the C
  // source are followed. Without a valid place the result is empty and no marker is written.
  clang::PresumedLoc p = sm.getPresumedLoc(sm.getExpansionLoc(at));
  if (p.isInvalid()) return "";
  std::string file;
  for (char c : std::string_view(p.getFilename())) {
    // The name goes into a quoted string, where a backslash or quote of its own needs a backslash
    // before it.
    if (c == '\\' || c == '"') file += '\\';
    file += c;
  }
  return "#line " + std::to_string(p.getLine()) + " \"" + file + "\"\n";
}

// The order is fixed: find the addressed variables, place the parameters, translate the body, and
// only then write the function, whose frame size and top declarations depend on what the body
// needed.
void program_emitter::emit_function(const function_symbol &f, std::ostream &out) {
  unit_ = f.unit;
  function_state state;
  state.function = f.definition;
  state.unit = f.unit;
  // The state lives on this call's stack; unique, temporary and the statement code reach it
  // through fn_, which is cleared at the end.
  fn_ = &state;
  const clang::FunctionDecl *def = f.definition;
  const clang::SourceManager &sm = context().getSourceManager();
  clang::PresumedLoc where = sm.getPresumedLoc(sm.getExpansionLoc(def->getLocation()));

  // Must come before the parameters and locals are placed, since each one's place is chosen once.
  plan_locals(def->getBody());
  std::vector<clang::QualType> types = definition_parameters(def);
  // Parameters: a variadic function's lie where its caller pushed them; another's live
  // in host variables, or at the start of its frame when their address is taken.
  std::ostringstream prologue;
  std::uint32_t pushed_at = 0;
  std::uint32_t arguments_bytes = 0;  // of the parameters kept in host variables
  for (unsigned i = 0; i < def->getNumParams(); ++i) {
    const clang::ParmVarDecl *p = def->getParamDecl(i);
    clang::QualType t = p->getType();
    std::string ht = host_type(t, p->getLocation());
    bool in_memory = state.addressed.count(p) || t->isRecordType();
    local_variable lv;
    std::string incoming = "a" + std::to_string(i);
    if (f.variadic) {
      lv.where = local_variable::place::pushed;
      // The offset of the parameter among the pushed arguments: pushed sizes of 2 and 4 give
      // offsets 0 and 2, and pushed_at ends at 6.
      lv.offset = pushed_at;
      pushed_at += pushed_size(types[i], p->getLocation());
      if (!in_memory) {
        // Read once into a host variable; a char was pushed as a word.
        lv.where = local_variable::place::host;
        lv.name = "v_" + p->getName().str() + "_" + std::to_string(i);
        std::string pushed_type = host_type(types[i], p->getLocation());
        std::string at = "padd(ptr(arguments.at.next), " + std::to_string(lv.offset) + ", 1)";
        std::string read = pushed_size(types[i], p->getLocation()) == 2 && size_of(t) == 1
                               ? "ld<u16>(" + at + ")"
                               : "ld<" + pushed_type + ">(" + at + ")";
        prologue << "  [[maybe_unused]] " << ht << " " << lv.name << " = cvt<" << ht << ">(" << read
                 << ");\n";
      }
    } else if (in_memory) {
      // Its slot is where its caller pushed it: the pushed size is taken.
      lv.where = local_variable::place::frame;
      // Parameters are placed before the body is translated, so they have the lowest offsets of
      // the frame.
      lv.offset = state.frame_locals;
      state.frame_locals += pushed_size(types[i], p->getLocation());
      prologue << "  st<" << ht << ">(F.at(" << lv.offset << "), cvt<" << ht << ">(" << incoming
               << "));\n";
    } else {
      // In a host variable, but its pushed bytes are taken from the stack all the same.
      arguments_bytes += pushed_size(types[i], p->getLocation());
      lv.where = local_variable::place::host;
      lv.name = "v_" + p->getName().str() + "_" + std::to_string(i);
      prologue << "  [[maybe_unused]] " << ht << " " << lv.name << " = cvt<" << ht << ">("
               << incoming << ");\n";
    }
    state.locals[p] = lv;
  }
  // For a variadic function, the offset just past the named arguments, where the unnamed ones
  // begin; otherwise 0.
  state.fixed_pushed = pushed_at;

  std::ostringstream body;
  // Goes to a buffer of its own, because translating it still adds to frame_locals and
  // host_declarations, which are written above it.
  statement(def->getBody(), body);
  // The frame: the addressed parameters, then the locals and temporaries (known once
  // the body is translated), and the pushed bytes of the parameters in host variables:
  // each call takes all its arguments from the stack, as a C caller pushes them.
  std::uint32_t frame_size = state.frame_locals + arguments_bytes;
  // The sum is kept in 32 bits so that a large frame is seen here. The limit is 65520; with the 4
  // return bytes of a direct call that makes 65524, so the u16 sum in the emitted code cannot
  // wrap.
  if (frame_size > 0xFFF0)
    error(def->getLocation(), "the function's frame is larger than a segment");

  std::string r = result_type(def);
  out << "inline constexpr function_info " << f.name << "__info{\"" << def->getName().str()
      << "\", \"" << (where.isValid() ? where.getFilename() : "") << "\", "
      << (where.isValid() ? where.getLine() : 0) << "};\n";
  out << line_marker(def->getLocation());
  if (f.variadic) {
    std::string sizes;
    for (std::size_t i = 0; i < types.size(); ++i)
      sizes += (i ? ", " : "") + std::to_string(pushed_size(types[i], def->getLocation()));
    out << r << " " << f.name << "(variadic_args<" << sizes << "> arguments) {\n";
    out << "  frame F(" << frame_size << ", " << f.name << "__info);\n";
  } else {
    std::string params;
    for (std::size_t i = 0; i < types.size(); ++i)
      params += ", " + host_type(types[i], def->getLocation()) + " a" + std::to_string(i);
    out << r << " " << f.name << "__body(u16 return_bytes" << params << ") {\n";
    // With a frame_size of 20, a direct call takes 24 bytes of stack and a call through __far
    // takes 20, as they pass 4 and 0 for return_bytes.
    out << "  frame F(static_cast<u16>(return_bytes + " << frame_size << "), " << f.name
        << "__info);\n";
  }
  for (const std::string &d : state.host_declarations) out << "  " << d << "\n";
  // The prologue declares variables as well, but it stands before every label of the body, so no
  // goto can jump past them.
  out << prologue.str();
  out << body.str();
  // Falling off the end of a function gives 0 (main's exit code among them).
  if (r != "void") out << "  return " << r << "{};\n";
  out << "}\n";
  fn_ = nullptr;
}

// Writes nothing to out until the functions and the static image are made, so an error up to then
// leaves out untouched. Errors about the form of main come after text has been written, so the
// caller must go by the result.
bool program_emitter::run(std::ostream &out) {
  // Every unit is checked before stopping, so one run reports the refused constructs of them all.
  for (translation_unit *u : units_) check_unit_constructs(*u);
  // A refused construct is reported once, at its place, not again wherever its type is used.
  if (failed_) return false;
  collect_symbols();
  const function_symbol *main_fn = nullptr;
  // Only an external main is found by the bare name; a static one has its unit in the key. The
  // pointer stays good because functions_ no longer grows.
  if (auto it = function_index_.find("main"); it != function_index_.end())
    main_fn = &functions_[it->second];
  if (!main_fn) {
    // error needs a unit, and no symbol supplies one here, so the first unit stands in; units_
    // must not be empty.
    unit_ = units_.front();
    error(units_.front()->context->getSourceManager().getLocForStartOfFile(
              units_.front()->context->getSourceManager().getMainFileID()),
          "the program has no function 'main'");
    return false;
  }
  std::ostringstream functions;
  // Translated before the declarations are written, since a body may add literals, and the size of
  // the static data is known only after the last one.
  for (const function_symbol &f : functions_) emit_function(f, functions);
  for (const function_symbol &f : functions_)
    if (!f.variadic) emit_thunk(f, functions, false);
  std::string image = emit_static_image();
  if (failed_) return false;

  std::string ns = identifier(options_.name);
  out << "// Made by morvane-cc from C; the C is the source to change.\n";
  out << "#include <morvane/c_program.h>\n\n";
  out << "namespace morvane_c_program_" << ns << " {\n";
  // Outside namespace morvane, so that a helper's name never finds a library function.
  out << "using namespace ::morvane::c_rt;\n";
  out << "using ::morvane::t_int;\n\n";
  out << "// Where the program's own static data begins in its data segment.\n";
  out << "inline const u16 SB = ::morvane::program_statics_offset();\n";
  // Read only now that bodies have added their literals; the size check and the registration both
  // use it.
  std::uint32_t statics = globals_size_ + literals_size_;
  out << "static_assert(" << statics << " <= 0xFFFF - ::morvane::library_static_data_size,\n"
      << "              \"the program's static data (" << statics
      << " bytes) does not fit the 64 KB data segment beside the library's\");\n";
  for (auto &g : globals_) out << "inline constexpr u16 " << g->name << " = " << g->offset << ";\n";
  out << "\n";
  emit_declarations(out);
  out << "\n" << functions.str() << "\n" << image << "\n";

  // The target main: C's main in any of its forms.
  unit_ = main_fn->unit;
  const clang::FunctionDecl *m = main_fn->definition;
  out << "t_int main([[maybe_unused]] t_int argc, [[maybe_unused]] far_ptr<far_ptr<char>> argv) "
         "{\n";
  std::vector<clang::QualType> mt = definition_parameters(m);
  // Uses the wrapper for direct calls, so main's frame counts the 4 return bytes too.
  std::string call = main_fn->name + "(";
  // A third parameter such as envp is refused, as is a variadic main.
  if (main_fn->variadic || mt.size() > 2) {
    error(m->getLocation(), "main takes no arguments, or argc and argv");
  } else {
    if (mt.size() >= 1) call += "cvt<" + host_type(mt[0], m->getLocation()) + ">(argc)";
    if (mt.size() == 2) {
      if (!mt[1]->isPointerType())
        error(m->getLocation(), "main's second parameter is char *argv[]");
      call += ", ptr(argv)";
    }
  }
  call += ")";
  // A void main gives exit code 0; any integer result is converted to t_int.
  if (m->getReturnType()->isVoidType())
    out << "  " << call << ";\n  return 0;\n";
  else if (m->getReturnType()->isIntegerType())
    out << "  return static_cast<t_int>(" << call << ");\n";
  else
    error(m->getLocation(), "main returns int (or nothing)");
  out << "}\n\n";
  out << "namespace {\n";
  // Initialising this constant runs the lambda once, which puts the program in the catalog without
  // any call from outside.
  out << "[[maybe_unused]] const bool registered = [] {\n";
  out << "  ::morvane::platform::program_descriptor p = ::morvane::make_program(\"" << options_.name
      << "\", main, " << options_.stack << ");\n";
  // A program with neither objects nor literals sets no own_data.
  if (statics > 0) out << "  p.own_data = static_image();\n";
  out << "  ::morvane::platform::program_catalog::add(std::move(p));\n";
  out << "  return true;\n";
  out << "}();\n";
  out << "}  // namespace\n\n";
  out << "}  // namespace morvane_c_program_" << ns << "\n";
  return !failed_;
}

bool emit_program(const std::vector<translation_unit *> &units, const program_options &options,
                  std::ostream &out) {
  // Each program needs a new emitter, because the symbol tables and sizes are only ever added to.
  program_emitter e(units, options);
  return e.run(out);
}

}  // namespace morvane::cc
