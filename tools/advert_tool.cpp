// advert_tool: an advert folder's checks and build steps (./dev advert runs it; docs/advert.md).
//
//   advert_tool new DIR ASSETS            a starting folder at DIR from Moonpost's own content
//   advert_tool check DIR ASSETS          every check; prints the program's name when all pass
//   advert_tool convert DIR ASSETS OUT    the checks, then OUT/advert_data.cpp (the records of
//                                         assets/advert.h and assets/pictures.h), OUT/music.mod
//                                         (the module the program carries) and OUT/advert_data.d
//                                         (the files read, for the build's dependencies)
//   advert_tool copy-out DIR FILE...      copies files and folders into DIR/out/
//
// ASSETS is Moonpost's own advert folder (the project's assets/), which gives what DIR leaves
// out. Problems go to stderr, one line each; the exit code is 1 when there is one (nothing is
// written then), 2 for a wrong command line.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tools/advert_folder.h"
#include "tools/advert_output.h"

namespace {

namespace fs = std::filesystem;
using namespace moonpost::tools;

int Usage() {
  std::fprintf(stderr,
               "usage: advert_tool new DIR ASSETS | check DIR ASSETS | convert DIR ASSETS OUT | copy-out DIR FILE...\n");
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
  if (command == "copy-out" && args.size() >= 3) {
    const std::vector<fs::path> files(args.begin() + 2, args.end());
    const std::vector<std::string> problems = CopyOut(args[1], files);
    Print("error: ", problems);
    return problems.empty() ? 0 : 1;
  }
  return Usage();
}
