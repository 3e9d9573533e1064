// Translation of a whole C program (all its units together: it has one static data
// area) into C++ of the program dialect, over the helpers of <morvane/c_program.h>.
#pragma once

#include <clang/AST/ASTContext.h>
#include <clang/AST/Decl.h>
#include <clang/AST/Expr.h>
#include <clang/AST/Stmt.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "parse.h"
#include "record_layout.h"

namespace morvane::cc {

struct program_options {
  std::string name;        // the program's DOS name and the executable's
  unsigned stack = 4096;   // bytes of target stack
};

// Translates the units; false when something could not be translated (each reported
// at its place). The C++ goes to `out`.
bool emit_program(const std::vector<translation_unit *> &units, const program_options &options,
                  std::ostream &out);

// ---- Inside the translator ----

// A function of the program, defined in one of its units.
struct function_symbol {
  std::string name;  // the C++ name of its call entry
  const clang::FunctionDecl *definition = nullptr;
  const translation_unit *unit = nullptr;
  bool variadic = false;
};

// An object in the program's static data.
struct global_symbol {
  std::string name;
  std::uint32_t offset = 0;
  const clang::VarDecl *definition = nullptr;  // the one whose initialiser counts
  const translation_unit *unit = nullptr;
};

// Where a local variable lives.
struct local_variable {
  enum class place { host, frame, pushed, global } where = place::host;
  std::string name;            // the host variable, for place::host
  std::uint32_t offset = 0;    // in the frame, or among the pushed arguments
  const global_symbol *global = nullptr;
};

// An lvalue: a host variable, an object in target memory, or a bit-field in a unit.
struct lvalue {
  enum class kind { host, memory, bits } where = kind::memory;
  std::string text;  // the host variable, or an expression of the address (a c_rt::ptr)
  unsigned shift = 0, width = 0;
  clang::QualType type;
};

class program_emitter;

// The state of one function's translation.
struct function_state {
  const clang::FunctionDecl *function = nullptr;
  const translation_unit *unit = nullptr;
  std::map<const clang::VarDecl *, local_variable> locals;
  std::set<const clang::VarDecl *> addressed;
  std::uint32_t frame_locals = 0;  // bytes of the locals' area
  std::uint32_t fixed_pushed = 0;  // a variadic function's fixed arguments, in bytes
  std::vector<std::string> host_declarations;
  unsigned counter = 0;
  unsigned statement_line = 0;
  std::vector<clang::QualType> switch_types;  // the controlling types of the switches we are in
};

class program_emitter {
 public:
  program_emitter(const std::vector<translation_unit *> &units, const program_options &options);
  bool run(std::ostream &out);

  // Types.
  std::string host_type(clang::QualType t, clang::SourceLocation at);
  std::uint32_t size_of(clang::QualType t) const;
  const clang::ASTContext &context() const { return *unit_->context; }

 private:
  // Whole program.
  void collect_symbols();
  void check_unit_constructs(translation_unit &unit);
  const function_symbol *find_function(const clang::FunctionDecl *decl) const;
  const global_symbol *find_global(const clang::VarDecl *decl) const;
  std::string function_key(const clang::FunctionDecl *decl, const translation_unit *unit) const;
  std::string global_key(const clang::VarDecl *decl, const translation_unit *unit) const;
  bool is_library_function(const clang::FunctionDecl *decl) const;
  std::string library_name(const clang::FunctionDecl *decl) const;
  std::uint32_t literal_offset(const clang::StringLiteral *literal);

  // Functions.
  std::string signature_parameter_type(const clang::FunctionDecl *def, unsigned i);
  std::string result_type(const clang::FunctionDecl *def);
  void emit_declarations(std::ostream &out);
  void emit_function(const function_symbol &f, std::ostream &out);
  void emit_thunk(const function_symbol &f, std::ostream &out, bool declaration);
  void plan_locals(const clang::Stmt *body);
  std::string canonical_signature(const clang::FunctionProtoType *type, clang::SourceLocation at);
  std::string signature_of(clang::QualType result, const std::vector<clang::QualType> &parameters,
                           bool variadic, clang::SourceLocation at);
  std::uint32_t pushed_size(clang::QualType t, clang::SourceLocation at);
  std::vector<clang::QualType> definition_parameters(const clang::FunctionDecl *def);
  std::string canonical_class(clang::QualType t, bool result, clang::SourceLocation at);

  // Statements.
  void statement(const clang::Stmt *s, std::ostream &out);
  void declaration(const clang::VarDecl *v, std::ostream &out);
  void initialise(const std::string &address, clang::QualType type, const clang::Expr *init,
                  std::ostream &out);
  std::string line_marker(clang::SourceLocation at);

  // Expressions.
  std::string rv(const clang::Expr *e);
  std::string rv_void(const clang::Expr *e);
  lvalue lv(const clang::Expr *e);
  std::string aggregate_address(const clang::Expr *e);
  std::string blob_of(const clang::Expr *e);
  std::string load(const lvalue &l);
  std::string store(const lvalue &l, const std::string &value);
  std::string update(const lvalue &l, const std::string &make_new, bool give_old);
  std::string cast(const clang::CastExpr *e);
  std::string unary(const clang::UnaryOperator *e);
  std::string binary(const clang::BinaryOperator *e);
  std::string arithmetic(clang::BinaryOperatorKind op, clang::QualType type, const std::string &a,
                         const std::string &b, clang::QualType right_type,
                         clang::SourceLocation at);
  std::string call(const clang::CallExpr *e);
  std::string builtin_call(const clang::CallExpr *e, unsigned id);
  std::string direct_call(const clang::CallExpr *e, const clang::FunctionDecl *fd);
  std::string library_call(const clang::CallExpr *e, const clang::FunctionDecl *fd);
  std::string indirect_call(const clang::CallExpr *e);
  std::string function_address(const clang::FunctionDecl *fd, clang::SourceLocation at);
  std::string function_entry(const clang::FunctionDecl *fd, clang::SourceLocation at);
  std::string argument_value(const clang::Expr *e);
  std::string integer_literal(const llvm::APSInt &v, clang::QualType t);
  std::string constant_of(const clang::Expr *e);
  std::string temporary(std::uint32_t size);
  std::string unique(const std::string &base);

  // Static data.
  std::string emit_static_image();
  void put_initialiser(std::vector<std::uint8_t> &bytes, std::vector<std::string> &relocations,
                       std::uint32_t at, clang::QualType type, const clang::Expr *init);
  void put_field(std::vector<std::uint8_t> &bytes, std::vector<std::string> &relocations,
                 std::uint32_t at, const field_place &place, clang::QualType type,
                 const clang::Expr *init);
  void put_value(std::vector<std::uint8_t> &bytes, std::vector<std::string> &relocations,
                 std::uint32_t at, clang::QualType type, const clang::APValue &value,
                 clang::SourceLocation where);

  void error(clang::SourceLocation at, const std::string &message);

  const std::vector<translation_unit *> &units_;
  program_options options_;
  const translation_unit *unit_ = nullptr;  // the unit being translated
  function_state *fn_ = nullptr;            // the function being translated
  bool failed_ = false;

  std::vector<function_symbol> functions_;
  std::map<std::string, std::size_t> function_index_;
  std::vector<std::unique_ptr<global_symbol>> globals_;
  std::map<std::string, global_symbol *> global_index_;
  std::uint32_t globals_size_ = 0;
  std::map<std::string, std::uint32_t> literals_;  // bytes with their NUL -> offset
  std::vector<std::string> literal_order_;
  std::uint32_t literals_size_ = 0;
  std::map<const clang::RecordDecl *, record_layout> layouts_;
  std::set<std::string> library_addresses_;
  unsigned unit_number_ = 0;
  std::map<const translation_unit *, unsigned> unit_numbers_;

 public:
  const record_layout &layout_of(const clang::RecordDecl *r);
};

}  // namespace morvane::cc
