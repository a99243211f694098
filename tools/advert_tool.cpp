// advert_tool: an advert folder's checks and build steps (./dev advert runs it; docs/advert.md).
//
//   advert_tool new DIR ASSETS            a starting folder at DIR from Moonpost's own content
//   advert_tool check DIR ASSETS          every check; prints the program's name when all pass
//   advert_tool convert DIR ASSETS OUT    the checks, then OUT/advert_data.cpp (the records of
//                                         assets/advert.h and assets/pictures.h), OUT/music.mod
//                                         (the module the program carries), OUT/name.txt and
//                                         OUT/advert_data.d (the files read, for the build's
//                                         dependencies)
//   advert_tool program DIR ASSETS EXE MODULE OUT
//                                         the checks, then OUT: the advert's program, made of
//                                         EXE's program image (moonpost.exe, whose music is the
//                                         file MODULE), the folder's music and its advert block
//                                         (tools/advert_block.h)
//   advert_tool web DIR ASSETS OUT        the checks, then OUT/advert.bin (the web page's data
//                                         file: what follows the program image in the advert's
//                                         program) and OUT/page_title.html (the web page's
//                                         title as HTML text)
//   advert_tool copy-out DIR FILE...      copies files and folders into DIR/out/
//
// ASSETS is Moonpost's own advert folder (the project's assets/), which gives what DIR leaves
// out. Problems go to stderr, one line each; the exit code is 1 when there is one (nothing is
// written then), 2 for a wrong command line.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tools/advert_block.h"
#include "tools/advert_folder.h"
#include "tools/advert_output.h"

namespace {

namespace fs = std::filesystem;
using namespace moonpost::tools;

int Usage() {
  std::fprintf(stderr,
               "usage: advert_tool new DIR ASSETS | check DIR ASSETS | convert DIR ASSETS OUT | "
               "program DIR ASSETS EXE MODULE OUT | web DIR ASSETS OUT | copy-out DIR FILE...\n");
  return 2;
}

void Print(const char* kind, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::fprintf(stderr, "%s%s\n", kind, line.c_str());
}

// Every check, reported; the content when all pass.
std::optional<AdvertContent> Checked(const fs::path& folder, const fs::path& assets) {
  AdvertCheck check = CheckAdvertFolder(folder, assets);
  Print("note: ", check.content.notes);
  Print("warning: ", check.warnings);
  Print("error: ", check.errors);
  if (!check.errors.empty()) {
    std::fprintf(stderr, "advert: %zu problem(s) in %s; nothing was built\n", check.errors.size(), folder.c_str());
    return std::nullopt;
  }
  return std::move(check.content);
}

// A text as HTML shows it, for the web page's title and heading.
std::string HtmlText(const std::string& text) {
  std::string html;
  for (char c : text) {
    switch (c) {
      case '&': html += "&amp;"; break;
      case '<': html += "&lt;"; break;
      case '>': html += "&gt;"; break;
      case '"': html += "&quot;"; break;
      case '\'': html += "&#39;"; break;
      default: html += c;
    }
  }
  return html;
}

std::string DepFile(const fs::path& target, const std::vector<fs::path>& inputs) {
  auto escape = [](const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c == ' ' || c == '#' || c == '\\') out += '\\';
      if (c == '$') out += '$';
      out += c;
    }
    return out;
  };
  std::string text = escape(target.string()) + ":";
  for (const fs::path& p : inputs) text += " \\\n  " + escape(fs::absolute(p).lexically_normal().string());
  return text + "\n";
}

// The advert's program: `exe`'s image with the advert's music and block after it.
// What follows the program image in the advert's program: its music and its advert block (with
// the footer); the web page's data file too. Checked as the programs will read it back, so a
// fault in the writer stops the build.
std::optional<std::string> AdvertTail(const AdvertContent& content) {
  std::string bytes(content.module.begin(), content.module.end());
  bytes += AdvertBlock(content.text, content.pictures, static_cast<std::uint32_t>(content.module.size()));
  const ProgramAdvert read = ReadAdvertBytes(bytes);
  if (!read.advert) {
    Print("error: the advert block made does not read back: ", read.errors);
    return std::nullopt;
  }
  return bytes;
}

int MakeProgram(const AdvertContent& content, const fs::path& exe, const fs::path& module, const fs::path& out) {
  const auto program = ReadWholeFile(exe);
  const auto music = ReadWholeFile(module);
  if (!program || !music) {
    std::fprintf(stderr, "error: cannot read %s\n", (!program ? exe : module).c_str());
    return 1;
  }
  if (EndsWithAdvertFooter(*program)) {
    std::fprintf(stderr, "error: %s carries an advert already: give moonpost.exe itself\n", exe.c_str());
    return 1;
  }
  if (program->size() <= music->size() ||
      program->compare(program->size() - music->size(), music->size(), *music) != 0) {
    std::fprintf(stderr, "error: %s does not end with its music %s: give moonpost.exe and its module\n",
                 exe.c_str(), module.c_str());
    return 1;
  }
  const std::optional<std::string> tail = AdvertTail(content);
  if (!tail) return 1;
  std::vector<std::string> problems;
  WriteProgram(out, program->substr(0, program->size() - music->size()) + *tail, problems);
  Print("error: ", problems);
  return problems.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.empty()) return Usage();
  const std::string& command = args[0];
  if (command == "new" && args.size() == 3) {
    const std::vector<std::string> problems = WriteStarterFolder(args[1], args[2]);
    Print("error: ", problems);
    return problems.empty() ? 0 : 1;
  }
  if (command == "check" && args.size() == 3) {
    const auto content = Checked(args[1], args[2]);
    if (!content) return 1;
    std::printf("%s\n", content->text.name.c_str());
    return 0;
  }
  if (command == "convert" && args.size() == 4) {
    const auto content = Checked(args[1], args[2]);
    if (!content) return 1;
    const fs::path out = args[3];
    const fs::path source = out / "advert_data.cpp";
    const std::string from = fs::absolute(args[1]).lexically_normal().filename().string();
    std::vector<std::string> problems;
    WriteIfChanged(out / "music.mod", std::string(content->module.begin(), content->module.end()), problems);
    WriteIfChanged(out / "name.txt", content->text.name + "\n", problems);
    WriteIfChanged(source, AdvertSource(*content, from), problems);
    WriteIfChanged(out / "advert_data.d", DepFile(source, content->inputs), problems);
    Print("error: ", problems);
    return problems.empty() ? 0 : 1;
  }
  if (command == "program" && args.size() == 6) {
    const auto content = Checked(args[1], args[2]);
    if (!content) return 1;
    return MakeProgram(*content, args[3], args[4], args[5]);
  }
  if (command == "web" && args.size() == 4) {
    const auto content = Checked(args[1], args[2]);
    if (!content) return 1;
    const std::optional<std::string> tail = AdvertTail(*content);
    if (!tail) return 1;
    const fs::path out = args[3];
    std::vector<std::string> problems;
    WriteIfChanged(out / "advert.bin", *tail, problems);
    WriteIfChanged(out / "page_title.html", HtmlText(content->text.page_title), problems);
    Print("error: ", problems);
    return problems.empty() ? 0 : 1;
  }
  if (command == "copy-out" && args.size() >= 3) {
    const std::vector<fs::path> files(args.begin() + 2, args.end());
    const std::vector<std::string> problems = CopyOut(args[1], files);
    Print("error: ", problems);
    return problems.empty() ? 0 : 1;
  }
  return Usage();
}
