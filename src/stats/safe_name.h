// Names made safe for a ranked line: a caller chooses their own name, and the BBS acts on some
// bytes of a bulletin it shows.
#pragma once

#include "base/str.h"

namespace zarvine {

/// The stored name (at most 36 characters; a longer stored length counts as 36) with every byte
/// the BBS or a caller's terminal would act on replaced by "?", one for one, so widths stay:
/// - a byte below 32, the byte 127 and "%" (the start of the BBS's display codes);
/// - a "|" followed by two digits (a colour code) and a "^" followed by one digit (a scheme
///   colour): the "|" or "^" alone becomes "?", the digits stay.
/// The digits are looked for in the stored name, within its length: "||12" gives "|?12", "^^1"
/// gives "^?1", "|1|23" gives "|1?23", and a "|" one before the end of a 36-character name
/// stays. `safe` gets the same length; its characters past the name are zero.
void MakeSafeName(const Str<36>& stored, Str<36>& safe);

}  // namespace zarvine
