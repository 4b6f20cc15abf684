// latin1.h - the host tools' one conversion between UTF-8 and Latin-1.
//
// The modules work on single bytes, which the host tools hand them as
// Latin-1; people's files (edit fields, CSV) are UTF-8.  edhost and tmk
// convert at their edges with these two operations.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 text to Latin-1.  Returns true with *out set when every character is
// in Latin-1 (U+0000 to U+00FF).  Otherwise returns false and sets *bad to the
// byte offset in text of the first character that is not, or that is not
// valid UTF-8 (an overlong form, a stray continuation byte, a cut sequence).
bool latin1_from_utf8(std::string_view text, std::string* out, size_t* bad);

// Latin-1 bytes to UTF-8 (every byte is a character).
std::string latin1_to_utf8(std::string_view bytes);
