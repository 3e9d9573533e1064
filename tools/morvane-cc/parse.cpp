#include "parse.h"

#include <clang/AST/ASTConsumer.h>
#include <clang/AST/ExternalASTSource.h>
#include <clang/AST/RecursiveASTVisitor.h>
#include <clang/Basic/Builtins.h>
#include <clang/Basic/TargetInfo.h>
#include <clang/Frontend/CompilerInstance.h>
#include <clang/Frontend/CompilerInvocation.h>
#include <clang/Frontend/FrontendAction.h>
#include <clang/Frontend/TextDiagnosticPrinter.h>
#include <clang/Lex/PPCallbacks.h>
#include <clang/Lex/Preprocessor.h>
#include <llvm/Support/raw_ostream.h>

#include "record_layout.h"

namespace morvane::cc {

namespace {

// The target's sizes: char 8 bits, short and int 16, long 32, float 32, double and long
// double 64, every pointer 32 (segment and offset), and no alignment anywhere.
void set_target_sizes(clang::TargetInfo &target) {
  target.PointerWidth = 32;
  target.IntWidth = 16;
  target.LongWidth = 32;
  target.LongLongWidth = 64;
  target.FloatWidth = 32;
  target.DoubleWidth = 64;
  target.LongDoubleWidth = 64;
  target.DoubleFormat = &llvm::APFloat::IEEEdouble();
  target.LongDoubleFormat = &llvm::APFloat::IEEEdouble();
  target.PointerAlign = target.BoolAlign = target.IntAlign = target.HalfAlign = 8;
  target.BFloat16Align = target.FloatAlign = target.DoubleAlign = target.LongDoubleAlign = 8;
  target.Float128Align = target.Ibm128Align = target.LongAlign = target.LongLongAlign = 8;
  target.LargeArrayMinWidth = 0;
  target.LargeArrayAlign = 8;
  target.SuitableAlign = target.DefaultAlignForAttributeAligned = 8;
  target.MinGlobalAlign = 0;
  target.NewAlign = 8;
}

// Gives clang every record's layout by the target's rule.
class target_layout_source : public clang::ExternalASTSource {
 public:
  bool layoutRecordType(const clang::RecordDecl *record, uint64_t &size, uint64_t &alignment,
                        llvm::DenseMap<const clang::FieldDecl *, uint64_t> &field_offsets,
                        llvm::DenseMap<const clang::CXXRecordDecl *, clang::CharUnits> &,
                        llvm::DenseMap<const clang::CXXRecordDecl *, clang::CharUnits> &) override {
    record_layout layout = lay_out_record(record, record->getASTContext());
    size = layout.size * 8;
    alignment = 8;
    for (const auto &[field, place] : layout.fields) {
      field_offsets[field] = place.byte * 8ull + place.bit;
    }
    return true;
  }
};

// The keywords of 16-bit DOS compilers: `far` means what every pointer is and is
// ignored; `near`, `huge` and `interrupt` ask for what this target does not have.
class dos_keywords : public clang::PPCallbacks {
 public:
  explicit dos_keywords(clang::DiagnosticsEngine &diagnostics) : diagnostics_(diagnostics) {}
  void MacroExpands(const clang::Token &name, const clang::MacroDefinition &, clang::SourceRange,
                    const clang::MacroArgs *) override {
    const clang::IdentifierInfo *id = name.getIdentifierInfo();
    if (!id) return;
    llvm::StringRef word = id->getName();
    std::string why;
    if (word == "near" || word == "_near" || word == "__near")
      why = "is not supported: every pointer is far (segment and offset) in the large model";
    else if (word == "huge" || word == "_huge" || word == "__huge")
      why = "pointers are not supported: a far pointer's arithmetic steps its offset only";
    else if (word == "interrupt" || word == "_interrupt" || word == "__interrupt")
      why = "functions are not supported: a program cannot install interrupt handlers";
    if (why.empty()) return;
    unsigned id_error = diagnostics_.getCustomDiagID(clang::DiagnosticsEngine::Error, "'%0' %1");
    diagnostics_.Report(name.getLocation(), id_error) << word << why;
  }

 private:
  clang::DiagnosticsEngine &diagnostics_;
};

struct parsed {
  clang::ASTContext *context = nullptr;
};

class keep_ast : public clang::ASTConsumer {
 public:
  explicit keep_ast(parsed &out) : out_(out) {}
  void HandleTranslationUnit(clang::ASTContext &context) override { out_.context = &context; }

 private:
  parsed &out_;
};

class parse_action : public clang::ASTFrontendAction {
 public:
  explicit parse_action(parsed &out) : out_(out) {}

 protected:
  bool BeginSourceFileAction(clang::CompilerInstance &ci) override {
    // Before the ASTContext exists: its built-in types take these sizes.
    set_target_sizes(ci.getTarget());
    ci.getPreprocessor().addPPCallbacks(std::make_unique<dos_keywords>(ci.getDiagnostics()));
    return true;
  }
  std::unique_ptr<clang::ASTConsumer> CreateASTConsumer(clang::CompilerInstance &ci,
                                                        llvm::StringRef) override {
    ci.getASTContext().setExternalSource(llvm::makeIntrusiveRefCnt<target_layout_source>());
    // clang initialises its built-ins (__builtin_va_start ...) only for an AST without
    // an external source.
    clang::Preprocessor &pp = ci.getPreprocessor();
    pp.getBuiltinInfo().initializeBuiltins(pp.getIdentifierTable(), ci.getLangOpts());
    return std::make_unique<keep_ast>(out_);
  }

 private:
  parsed &out_;
};

}  // namespace

std::unique_ptr<translation_unit> parse_c_file(const std::string &file, const parse_options &options) {
  std::vector<std::string> args = {
      "-triple", "msp430", "-std=c89", "-fsyntax-only", "-nostdsysteminc", "-nobuiltininc",
      "-undef", "-D__STDC__=1", "-D__MSDOS__=1", "-D__LARGE__=1", "-Dfar=", "-D_far=",
      "-D__far=", "-Dnear=", "-D_near=", "-D__near=", "-Dhuge=", "-D_huge=", "-D__huge=",
      "-Dinterrupt=", "-D_interrupt=", "-D__interrupt=", "-fno-builtin",
      // main may also be `void main()`, as DOS compilers took it.
      "-ffreestanding"};
  for (const std::string &dir : options.include_dirs) args.push_back("-I" + dir);
  args.push_back("-isystem");
  args.push_back(options.c_headers);
  for (const std::string &m : options.macros) args.push_back(m);
  args.push_back("-x");
  args.push_back("c");
  args.push_back(file);
  std::vector<const char *> argv;
  for (const std::string &a : args) argv.push_back(a.c_str());

  auto ci = std::make_unique<clang::CompilerInstance>();
  auto diag_options = llvm::makeIntrusiveRefCnt<clang::DiagnosticOptions>();
  auto *printer = new clang::TextDiagnosticPrinter(llvm::errs(), diag_options.get());
  ci->createDiagnostics(printer, true);
  if (!clang::CompilerInvocation::CreateFromArgs(ci->getInvocation(), argv, ci->getDiagnostics()))
    return nullptr;
  // Line comments, as the DOS compilers of C90's time accepted them.
  ci->getInvocation().getLangOpts()->LineComment = true;
  // The AST outlives the action: every unit of a program is translated together.
  ci->getFrontendOpts().DisableFree = true;
  parsed out;
  parse_action action(out);
  bool ok = ci->ExecuteAction(action) && !ci->getDiagnostics().hasErrorOccurred();
  clang::DiagnosticsEngine *diagnostics = &ci->getDiagnostics();
  // The compiler instance is kept too: the diagnostics and the AST's managers live in it.
  ci.release();
  if (!ok || !out.context) return nullptr;
  auto unit = std::make_unique<translation_unit>();
  unit->file = file;
  unit->context = out.context;
  unit->diagnostics = diagnostics;
  unit->printer = printer;
  unit->language = &out.context->getLangOpts();
  printer->BeginSourceFile(*unit->language, nullptr);
  return unit;
}

void report_error(const translation_unit &unit, clang::SourceLocation at, const std::string &message) {
  clang::DiagnosticsEngine &d = *unit.diagnostics;
  unsigned id = d.getCustomDiagID(clang::DiagnosticsEngine::Error, "%0");
  d.Report(at, id) << message;
}

}  // namespace morvane::cc
