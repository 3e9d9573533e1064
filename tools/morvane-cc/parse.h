// Parsing and checking C90 with clang's libraries, as the 16-bit large-model target
// sees C: its sizes, its record layouts, its own headers and predefined macros only.
#pragma once

#include <clang/AST/ASTContext.h>
#include <clang/Basic/Diagnostic.h>

#include <memory>
#include <string>
#include <vector>

namespace morvane::cc {

struct parse_options {
  std::vector<std::string> include_dirs;  // -I, in order
  std::vector<std::string> macros;        // -D and -U as given: "-DNAME=V", "-UNAME"
  std::string c_headers;                  // the library's C headers
};

// One translation unit, checked; its AST lives as long as the program.
struct translation_unit {
  std::string file;
  clang::ASTContext *context = nullptr;
  clang::DiagnosticsEngine *diagnostics = nullptr;
  // Begun again for the translator's own errors, after clang has ended the file.
  clang::DiagnosticConsumer *printer = nullptr;
  const clang::LangOptions *language = nullptr;
};

// Parses and checks one C file; clang's diagnostics go to standard error as clang
// prints them. Returns null when the file has errors.
std::unique_ptr<translation_unit> parse_c_file(const std::string &file, const parse_options &options);

// Reports an error of the translator at a place in the unit, in clang's form.
void report_error(const translation_unit &unit, clang::SourceLocation at, const std::string &message);

}  // namespace morvane::cc
