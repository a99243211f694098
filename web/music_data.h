// The intro's music module, compiled into the page's program (generated from the advert's music.mod).
#pragma once

namespace moonpost::web {
extern const unsigned char kMusic[];
extern const unsigned kMusicBytes;
}  // namespace moonpost::web
