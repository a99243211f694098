#include "apps/intro_program.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include <fmt/format.h>

#include "host/system/printable_name.h"

namespace moonpost::apps {

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool IsProgramFileName(const std::string& name) {
  return name.size() > 4 && name.find('/') == std::string::npos && Lower(name.substr(name.size() - 4)) == ".exe";
}

std::vector<std::string> ProgramsIn(const fs::path& folder) {
  std::vector<std::string> programs;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code type_ec;
    if (IsProgramFileName(name) && it->is_regular_file(type_ec)) programs.push_back(name);
  }
  std::sort(programs.begin(), programs.end());
  return programs;
}

ProgramChoice ChooseProgram(const fs::path& folder, const std::string& named) {
  const std::vector<std::string> programs = ProgramsIn(folder);
  ProgramChoice choice;
  if (!named.empty()) {
    const auto found = std::find_if(programs.begin(), programs.end(),
                                    [&](const std::string& p) { return Lower(p) == Lower(named); });
    if (found == programs.end()) {
      choice.error = fmt::format("--program: no {} in {}", host::PrintableName(named), host::PrintableName(folder.string()));
    } else {
      choice.file = *found;
    }
    return choice;
  }
  if (programs.size() == 1) {
    choice.file = programs.front();
  } else if (programs.empty()) {
    choice.file = std::string(assets::BuiltInAdvert().program_file);
  } else {
    std::string list;
    for (const std::string& p : programs) list += (list.empty() ? "" : ", ") + host::PrintableName(p);
    choice.error = fmt::format("{} holds {} programs ({}): choose one with --program NAME.exe",
                               host::PrintableName(folder.string()), programs.size(), list);
  }
  return choice;
}

std::vector<std::string> IntroProgram::Load(const fs::path& folder, const std::string& file, bool any_name) {
  block_.reset();
  const fs::path path = folder / file;
  std::error_code ec;
  if (!fs::exists(path, ec)) return {};
  tools::ProgramAdvert read = tools::ReadProgramAdvert(path);
  const std::string shown = host::PrintableName(file);
  std::vector<std::string> problems;
  for (const std::string& error : read.errors) problems.push_back(fmt::format("{}: {}", shown, error));
  if (!problems.empty()) return problems;
  const std::string built_in(assets::BuiltInAdvert().program_file);
  if (!read.has_block) {
    if (any_name || Lower(file) == Lower(built_in)) return {};
    return {fmt::format("{}: not a program this one runs: it carries no advert (it runs {} and the programs "
                        "`./dev advert build` makes)", shown, built_in)};
  }
  const std::string own(read.advert->advert().program_file);
  if (Lower(file) != Lower(own)) {
    return {fmt::format("{}: carries the advert of {}, which reads its music from the file of that name: "
                        "rename it back to {}", shown, own, own)};
  }
  block_ = std::move(read.advert);
  return {};
}

}  // namespace moonpost::apps
