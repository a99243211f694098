// Browser keys (KeyboardEvent.code: positions on the keyboard, independent of the layout) to the
// set 1 scan codes of the virtual keyboard, as sdl_keys.h does for SDL. Codes the PC keyboard
// lacks, and PrintScreen and Pause, give nothing.
#pragma once

#include <optional>
#include <string_view>

#include "host/key_script.h"

namespace moonpost::web {

using host::KeyCode;

std::optional<KeyCode> KeyFromDomCode(std::string_view code);

}  // namespace moonpost::web
