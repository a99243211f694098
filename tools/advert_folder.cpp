#include "tools/advert_folder.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "modplay/module_check.h"
#include "player/compatibility.h"
#include "tools/advert_output.h"

namespace moonpost::tools {

namespace fs = std::filesystem;

namespace {

// The file `relative` of `folder`, when it is a regular file reached without a link and
// without leaving the folder; otherwise an error saying why.
struct Resolved {
  fs::path path;
  std::string error;
  bool missing = false;
};
Resolved ResolveInside(const fs::path& folder, std::string_view relative) {
  Resolved r;
  const fs::path rel(relative);
  if (relative.empty() || rel.is_absolute()) {
    r.error = "must name a file inside the advert folder by a relative path";
    return r;
  }
  for (const fs::path& part : rel) {
    if (part == ".." || part == "." || part.empty()) {
      r.error = "must name a file inside the advert folder (no \".\" or \"..\" in the path)";
      return r;
    }
  }
  r.path = folder / rel;
  std::error_code ec;
  const fs::file_status link_status = fs::symlink_status(r.path, ec);
  if (ec || !fs::exists(link_status)) {
    r.missing = true;
    r.error = "is not there";
    return r;
  }
  const fs::path real = fs::canonical(r.path, ec);
  const fs::path expected = fs::canonical(folder, ec) / rel;
  if (ec || real != expected.lexically_normal()) {
    r.error = "is reached through a link; put the file itself in the advert folder";
    return r;
  }
  if (!fs::is_regular_file(link_status)) r.error = "is not a regular file";
  return r;
}

// The C++ literal of a code page 437 text: every byte outside printable ASCII as an octal escape
// (three digits, so that the next character can never extend it).
std::string CppLiteral(std::string_view bytes) {
  std::string s = "\"";
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || c == '?') {
      s += '\\';
      s += c;
    } else if (b >= 0x20 && b < 0x7F) {
      s += c;
    } else {
      s += fmt::format("\\{:03o}", b);
    }
  }
  return s + "\"";
}

void AppendBytes(std::string& text, const std::uint8_t* bytes, std::size_t count) {
  constexpr std::size_t kValuesPerLine = 32;
  for (std::size_t i = 0; i < count; ++i) {
    text += fmt::format("{},", bytes[i]);
    if ((i + 1) % kValuesPerLine == 0 || i + 1 == count) text += '\n';
  }
}

// The back face from the front one: mirrored left to right about column 120.5 (x -> 241 - x),
// so that a front inside columns 0..234 lands inside the back's columns 5..241 (7..241).
Picture MirroredLogo(const Picture& logo) {
  Picture back = logo;
  std::uint8_t* pixels = back.data() + assets::kPaletteBytes;
  const std::uint8_t* front = logo.data() + assets::kPaletteBytes;
  std::fill(pixels, pixels + assets::kPixelBytes, 0);
  for (int y = 0; y < assets::kPictureHeight; ++y) {
    for (int x = 0; x <= 241; ++x) pixels[y * 320 + (241 - x)] = front[y * 320 + x];
  }
  return back;
}

void CheckModule(const fs::path& path, std::string_view shown, AdvertCheck& check) {
  const modplay::CheckResult result = modplay::CheckModuleFile(path);
  if (result.verdict != modplay::Verdict::kPlayable) {
    check.errors.push_back(fmt::format("{}: {} (modplay's checks; the intro's player would not play it)", shown,
                                       result.reason));
    return;
  }
  if (!result.warning.empty()) check.warnings.push_back(fmt::format("{}: {}", shown, result.warning));
  if (const std::string too_large = IntroMemoryProblem(result.header); !too_large.empty()) {
    check.errors.push_back(fmt::format("{}: {}", shown, too_large));
    return;
  }
  const auto bytes = ReadWholeFile(path);
  if (!bytes) {
    check.errors.push_back(fmt::format("{}: cannot be read", shown));
    return;
  }
  check.content.module.assign(bytes->begin(), bytes->end());
  const std::string& signature = result.header.loader_signature;
  if (!signature.empty() && check.content.module.size() >= 1084) {
    // The player's loader knows 31 instruments only by "M.K." and its kin; other four-channel
    // signatures would be read as 15 instruments.
    std::copy(signature.begin(), signature.end(), check.content.module.begin() + 1080);
    check.warnings.push_back(fmt::format("{}: its signature \"{}\" is carried as \"{}\", which the intro's player "
                                         "reads as the same four-channel layout",
                                         shown, result.header.signature, signature));
  }
  // Commands the intro's player ignores or plays its own way: it still plays, so warnings.
  const player::ModuleLayout& layout = result.header.variant == modplay::ModuleVariant::k31Instruments
                                           ? player::k31InstrumentLayout
                                           : player::k15InstrumentLayout;
  for (const player::CompatibilityFinding& finding : player::FindIncompatibilities(check.content.module, layout)) {
    check.warnings.push_back(fmt::format("{}: the intro's player does not play it as written: {}", shown,
                                         player::DescribeFinding(finding)));
  }
}

}  // namespace

AdvertCheck CheckAdvertFolder(const fs::path& folder, const fs::path& assets) {
  AdvertCheck check;
  AdvertContent& content = check.content;
  const std::string toml_name = std::string(kAdvertFile);

  // advert.toml itself.
  TomlFile toml;
  const Resolved toml_file = ResolveInside(folder, kAdvertFile);
  if (!toml_file.error.empty()) {
    check.errors.push_back(fmt::format("{}: {} (in {})", toml_name, toml_file.error, folder.string()));
  } else if (const auto source = ReadWholeFile(toml_file.path)) {
    content.inputs.push_back(toml_file.path);
    toml = ReadToml(*source, toml_name);
  } else {
    check.errors.push_back(fmt::format("{}: cannot be read", toml_name));
  }
  std::vector<std::string_view> file_keys;
  for (const AdvertFileKey& k : kAdvertFileKeys) file_keys.push_back(k.key);
  if (check.errors.empty()) {
    TextCheck text = CheckAdvertText(toml, toml_name, file_keys);
    check.errors.insert(check.errors.end(), text.errors.begin(), text.errors.end());
    content.text = std::move(text.text);
  }

  // The files: named in advert.toml, or under their default names, or Moonpost's own.
  std::array<fs::path, kAdvertFileKeys.size()> paths;
  std::array<bool, kAdvertFileKeys.size()> own{};
  for (std::size_t i = 0; i < kAdvertFileKeys.size(); ++i) {
    const AdvertFileKey& k = kAdvertFileKeys[i];
    const auto named = toml.values.find(std::string(k.key));
    if (named != toml.values.end()) {
      if (named->second.is_list) {
        check.errors.push_back(fmt::format("{} line {}: {} names one file: write it as one text, not a list",
                                           toml_name, named->second.line, k.key));
        continue;
      }
      const TomlText& t = named->second.texts.front();
      const Resolved r = ResolveInside(folder, t.text);
      if (!r.error.empty()) {
        check.errors.push_back(fmt::format("{} line {}: {} = {}: the file {}", toml_name, t.line, k.key,
                                           TomlQuote(t.text), r.error));
        continue;
      }
      paths[i] = r.path;
      own[i] = true;
      continue;
    }
    const Resolved r = ResolveInside(folder, k.default_name);
    if (r.missing) {
      paths[i] = assets / k.moonpost_path;
      content.notes.push_back(fmt::format("{}: none in the folder, Moonpost's own is used", k.default_name));
    } else if (!r.error.empty()) {
      check.errors.push_back(fmt::format("{}: the file {}", k.default_name, r.error));
    } else {
      paths[i] = r.path;
      own[i] = true;
    }
  }

  // The pictures, with the converter's rules and messages.
  bool pictures_read = true;
  for (const PictureFile& file : kPictureFiles) {
    const fs::path& path = paths[static_cast<std::size_t>(file.kind)];
    if (path.empty()) {
      pictures_read = false;
      continue;
    }
    std::string error;
    if (!LoadIndexedPng(path, content.pictures[file.kind], error)) {
      check.errors.push_back(error);
      pictures_read = false;
    } else {
      content.inputs.push_back(path);
    }
  }
  constexpr auto kLogo = static_cast<std::size_t>(PictureKind::kLogo);
  constexpr auto kMirrored = static_cast<std::size_t>(PictureKind::kMirroredLogo);
  if (pictures_read && own[kLogo] && !own[kMirrored]) {
    content.pictures[PictureKind::kMirroredLogo] = MirroredLogo(content.pictures[PictureKind::kLogo]);
    for (std::string& note : content.notes) {
      if (note.starts_with("logo_mirrored.png:")) {
        note = "logo_mirrored.png: none in the folder, the back face is logo.png mirrored left to right";
      }
    }
  }
  if (pictures_read) {
    const std::vector<std::string> broken = CheckPictures(content.pictures);
    check.errors.insert(check.errors.end(), broken.begin(), broken.end());
  }

  // The music.
  constexpr auto kMusic = kAdvertFileKeys.size() - 1;
  if (!paths[kMusic].empty()) {
    CheckModule(paths[kMusic], own[kMusic] ? paths[kMusic].filename().string() : "music.mod (Moonpost's)", check);
    content.inputs.push_back(paths[kMusic]);
  }
  return check;
}

std::string AdvertSource(const AdvertContent& content, std::string_view from) {
  std::string text = fmt::format(
      "// Generated at build time by tools/advert_tool from the advert folder {}. Do not edit: change\n"
      "// the folder's advert.toml, pictures or music.\n"
      "#include \"assets/advert.h\"\n#include \"assets/pictures.h\"\n\n"
      "namespace moonpost::assets {{\n\nnamespace {{\n",
      from);
  text += "constexpr std::string_view kCredits[] = {\n";
  for (const std::string& line : content.text.credits) text += "    " + CppLiteral(line) + ",\n";
  text += "};\nconstexpr std::string_view kScreen[] = {\n";
  for (const std::string& line : content.text.screen) text += "    " + CppLiteral(line) + ",\n";
  text += "};\n}  // namespace\n\n";
  text += "const std::span<const std::string_view> kCreditLines = kCredits;\n";
  text += "const std::span<const std::string_view> kAdvertScreen = kScreen;\n";
  text += fmt::format("const std::string_view kProgramFile = {};\n", CppLiteral(content.text.name + ".exe"));
  text += fmt::format("const std::uint32_t kModuleSize = {};\n", content.module.size());
  for (const PictureFile& file : kPictureFiles) {
    const Picture& picture = content.pictures[file.kind];
    text += fmt::format("\n// {}\nconst Picture {} = {{{{\n", file.file_name, file.record_name);
    AppendBytes(text, picture.data(), picture.size());
    text += "}};\n";
  }
  text += "\n}  // namespace moonpost::assets\n";
  return text;
}

}  // namespace moonpost::tools

namespace moonpost::tools {

namespace {

std::string TomlList(const std::vector<std::string>& lines) {
  std::string s = "[\n";
  for (const std::string& line : lines) s += "  " + TomlQuote(line) + ",\n";
  return s + "]\n";
}

}  // namespace

std::string StarterToml(const std::string& name, const std::string& title, const std::vector<std::string>& box,
                        const std::string& footer, const std::vector<std::string>& credits) {
  std::string s = fmt::format(
      "# An advert: the text of the intro. `./dev advert build FOLDER` checks everything and builds it.\n"
      "# Texts are in double quotes (write \\\" for a quote and \\\\ for a backslash) or in single quotes\n"
      "# (taken as written). Lines starting with # are comments.\n"
      "#\n"
      "# Beside this file, each optional (a missing one is Moonpost's own):\n"
      "#   background.png  320x200 indexed PNG; its palette is the palette of the whole show\n"
      "#   logo.png        the logo's front face (logo_mirrored.png its back; without one, the front\n"
      "#                   mirrored left to right)\n"
      "#   font.png        the capitals A to Z of the credits, 10x10 in cells of 12 pixels\n"
      "#   music.mod       a 4-channel module (ProTracker and its kin)\n"
      "# The pictures' rules are in docs/advert.md; every broken one is named with its pixel.\n"
      "# Another file name can be given with a key, e.g. music = \"songs/theme.mod\" (inside this folder).\n"
      "\n"
      "# The program's name: 1 to 8 small letters, digits, _ or -. The build makes NAME.exe.\n"
      "name = {}\n"
      "\n"
      "# The advert screen, printed when the show ends (Esc) on the 80x25 DOS text screen. Any\n"
      "# character of code page 437 (ASCII, accented letters, box drawing, a few symbols); no tabs.\n"
      "# title: up to {} characters, in a small box on top (\"\" for none).\n"
      "title = {}\n"
      "# box: up to {} lines of up to {} characters inside the frame; spaces at the start are kept.\n"
      "box = {}"
      "# footer: one line of up to {} characters below the frame.\n"
      "footer = {}\n"
      "\n"
      "# The credits: one line at a time across the middle of the screen, centred, then the next;\n"
      "# after the last the first comes back. Up to {} characters a line; the font draws only the\n"
      "# capitals A to Z (anything else would vanish, a space leaves a gap). \"\" is a pause.\n"
      "credits = {}",
      TomlQuote(name), kTitleColumns, TomlQuote(title), kMaxBoxLines, kBoxTextColumns, TomlList(box), kFooterColumns,
      TomlQuote(footer), kCreditColumns, TomlList(credits));
  return s;
}

std::vector<std::string> WriteStarterFolder(const fs::path& folder, const fs::path& assets) {
  // Moonpost's own content, read back from its folder.
  const AdvertCheck own = CheckAdvertFolder(assets, assets);
  if (!own.errors.empty()) return own.errors;
  const auto source = ReadWholeFile(assets / kAdvertFile);
  const TomlFile toml = ReadToml(source ? *source : "", kAdvertFile);
  auto one = [&](const char* key) {
    const auto it = toml.values.find(key);
    return it == toml.values.end() ? std::string() : it->second.texts.front().text;
  };
  auto list = [&](const char* key) {
    std::vector<std::string> lines;
    if (const auto it = toml.values.find(key); it != toml.values.end()) {
      for (const TomlText& t : it->second.texts) lines.push_back(t.text);
    }
    return lines;
  };

  std::vector<std::string> problems;
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(folder, ec))) {
    return {fmt::format("{}: is a link; give the folder itself", folder.string())};
  }
  fs::create_directory(folder, ec);
  if (ec || !fs::is_directory(folder)) return {fmt::format("{}: cannot be made: {}", folder.string(), ec.message())};
  std::vector<std::pair<fs::path, std::string>> files;
  files.emplace_back(folder / kAdvertFile,
                     StarterToml(one("name"), one("title"), list("box"), one("footer"), list("credits")));
  for (const AdvertFileKey& k : kAdvertFileKeys) {
    const auto bytes = ReadWholeFile(assets / k.moonpost_path);
    if (!bytes) return {fmt::format("{}: cannot be read", (assets / k.moonpost_path).string())};
    files.emplace_back(folder / k.default_name, *bytes);
  }
  for (const auto& [path, bytes] : files) {
    if (fs::exists(fs::symlink_status(path, ec))) {
      problems.push_back(fmt::format("{}: is there already; nothing was written (pick a new folder)", path.string()));
    }
  }
  if (!problems.empty()) return problems;
  for (const auto& [path, bytes] : files) WriteNewFile(path, bytes, problems);
  return problems;
}

}  // namespace moonpost::tools
