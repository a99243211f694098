#include "apps/advert_copy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "host/system/output_file.h"

namespace moonpost::apps {

bool OutputGoesNowhere(int fd) {
  if (isatty(fd)) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0) return true;
  return !S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode);
}

std::optional<std::filesystem::path> AdvertCopyPath(const char* xdg_state_home, const char* home,
                                                    std::string_view program) {
  std::filesystem::path state;
  if (xdg_state_home != nullptr && xdg_state_home[0] == '/') {
    state = xdg_state_home;  // a relative value is to be ignored, as the base directory rules say
  } else if (home != nullptr && home[0] == '/') {
    state = std::filesystem::path(home) / ".local" / "state";
  } else {
    return std::nullopt;
  }
  return state / std::filesystem::path(program) / "advert.txt";
}

AdvertCopy::AdvertCopy(std::FILE* out) : out_(out) {
  cookie_io_functions_t io{};
  io.write = &AdvertCopy::Write;
  tee_ = fopencookie(this, "w", io);
  if (tee_ == nullptr) throw std::runtime_error("cannot make the advert's copy stream");
  setvbuf(tee_, nullptr, _IONBF, 0);  // each write passes on at once, as to the terminal
}

AdvertCopy::~AdvertCopy() { std::fclose(tee_); }

ssize_t AdvertCopy::Write(void* cookie, const char* bytes, size_t size) {
  auto* self = static_cast<AdvertCopy*>(cookie);
  self->text_.append(bytes, size);
  // The copy is what matters here: a closed or refusing standard output loses nothing of it.
  if (std::fwrite(bytes, 1, size, self->out_) == size) std::fflush(self->out_);
  return static_cast<ssize_t>(size);
}

bool AdvertCopy::Save(const std::filesystem::path& path, std::string& error) {
  host::OutputFile file;
  if (!file.Open(path)) {
    error = path.string() + ": " + file.error();
    return false;
  }
  if (std::fwrite(text_.data(), 1, text_.size(), file.stream()) != text_.size() || !file.Commit()) {
    error = path.string() + ": " + (file.error().empty() ? std::string("cannot write") : file.error());
    return false;
  }
  return true;
}

}  // namespace moonpost::apps
