// Host keys (SDL scancodes: positions on the keyboard, independent of the layout) to the set 1
// scan codes of the virtual keyboard. Keys the PC keyboard lacks, and Print Screen and Pause
// (whose set 1 sequences no program here reads), give nothing.
#pragma once

#include <optional>

#include "host/key_script.h"

namespace moonpost::host {

std::optional<KeyCode> KeyFromSdlScancode(int sdl_scancode);

}  // namespace moonpost::host
