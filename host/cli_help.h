// What our programs add to CLI11 so that a command line says what it means:
// - HelpFormatter: the usage line as the program gives it (e.g. "[-- DOS COMMAND TAIL]") before
//   the description, and
//   each option followed by its value's name only (no "TEXT ... REQUIRED", "Excludes:"; the
//   descriptions say such things in words, and the manual pages are made from this help);
// - CommandLineProblem: refuses what CLI11 would take silently: an option that needs a value
//   followed by another option ("--wav --stats" would name a file "--stats"), and a long option
//   with one dash ("-headless" would be read as -h -e -a ... and print the help);
// - DidYouMean: the nearest option to a mistyped one, offered with an unknown option.
// Header-only: moonpost-pc (apps/) and modplay both declare their options with CLI11.
#pragma once

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace moonpost::host {

class HelpFormatter : public CLI::Formatter {
 public:
  // `usage` follows "Usage: ", e.g. "moonpost-pc [OPTIONS] [-- DOS COMMAND TAIL]".
  explicit HelpFormatter(std::string usage) : usage_(std::move(usage)) {}

  // The usage line first, then the description: the order help2man and readers expect.
  std::string make_usage(const CLI::App* app, std::string) const override {
    const std::string& description = app->get_description();
    return "Usage: " + usage_ + "\n" + (description.empty() ? "" : "\n" + description + "\n");
  }
  std::string make_description(const CLI::App*) const override { return ""; }

  std::string make_option_opts(const CLI::Option* option) const override {
    if (option->get_expected_max() == 0 || !option->nonpositional()) return "";
    return " " + option->get_type_name();
  }

 private:
  std::string usage_;
};

// True for an argument that is an option's name rather than a value: "--x" or "-x...", but not
// "-" (standard input or output) or "-5s" (a negative number, which the option's own check names).
inline bool LooksLikeOption(std::string_view arg) {
  return arg.size() >= 2 && arg[0] == '-' &&
         (arg[1] == '-' || std::isalpha(static_cast<unsigned char>(arg[1])) != 0);
}

// The option of `app` named `name` ("--wav" or "-o"), or null.
inline const CLI::Option* FindOption(const CLI::App& app, std::string_view name) {
  for (const CLI::Option* option : app.get_options()) {
    if (!option->nonpositional()) continue;
    for (const std::string& l : option->get_lnames()) {
      if (name == "--" + l) return option;
    }
    for (const std::string& s : option->get_snames()) {
      if (name == "-" + s) return option;
    }
  }
  return nullptr;
}

// Edit distance between two short words (insertions, deletions, substitutions).
inline std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// "--headless" for "--headles" or "-headless": the long option nearest to `arg` (up to two edits,
// and fewer than half its letters), or empty when none is near.
inline std::string DidYouMean(const CLI::App& app, std::string_view arg) {
  const std::string_view word = arg.substr(0, arg.find('='));
  std::string best;
  std::size_t best_distance = 3;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& l : option->get_lnames()) {
      const std::string name = "--" + l;
      const std::size_t d = EditDistance(word, name);
      if (d < best_distance && d * 2 < l.size()) {
        best = name;
        best_distance = d;
      }
    }
  }
  return best;
}

// The first problem CLI11 would not report in `args` (the program's name first, nothing after
// a "--"), as one clause, or empty.
inline std::string CommandLineProblem(const CLI::App& app, const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // "-headless": CLI11 would take it as -h -e -a ...; only a short option with its value
    // attached ("-ofile.wav") is a word of one dash.
    const CLI::Option* short_option = arg.size() > 2 ? FindOption(app, arg.substr(0, 2)) : nullptr;
    if (arg.size() > 2 && arg[0] == '-' && arg[1] != '-' && std::isalpha(static_cast<unsigned char>(arg[1])) != 0 &&
        (short_option == nullptr || short_option->get_expected_max() == 0)) {
      const std::string near = DidYouMean(app, "-" + arg);
      return arg + ": long options take two dashes" + (near.empty() ? "" : " (did you mean " + near + "?)");
    }
    if (arg.size() > 2 && arg.starts_with("--") && FindOption(app, arg.substr(0, arg.find('='))) == nullptr) {
      const std::string near = DidYouMean(app, arg);
      return "unknown option " + arg + (near.empty() ? "" : " (did you mean " + near + "?)");
    }
    const CLI::Option* option = FindOption(app, arg);
    if (option == nullptr || option->get_expected_max() == 0 || i + 1 >= args.size()) continue;
    if (LooksLikeOption(args[i + 1])) {
      return arg + " needs a value (" + option->get_type_name() + ") before the next option, " + args[i + 1];
    }
    ++i;  // the value, whatever it is
  }
  return "";
}

}  // namespace moonpost::host
