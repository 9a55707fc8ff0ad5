// Paths and names in error lines: every byte shown, none sent raw to a terminal or a log.
#pragma once

#include <string>
#include <string_view>

namespace zarvine {

/// The bytes of a path or a name as an error line shows them, whole (an embedded NUL does not
/// end them): valid UTF-8 as it is, "\" as it is (DOS paths stay readable), and as "\xNN" with
/// two upper-case hex digits each byte below 32, the byte 127, each byte of a C1 control
/// character (U+0080..U+009F, which some terminals obey as escape sequences) and each byte that
/// is not part of valid UTF-8 (an overlong form, a surrogate, a code point past U+10FFFF, a
/// sequence cut short).
std::string ShowInMessage(std::string_view bytes);

/// The system's text for an errno value ("No such file or directory").
std::string ErrnoText(int error_number);

/// "NAME (path)" for an error line, the name and the path shown as ShowInMessage shows them.
std::string NameWithPath(std::string_view name, std::string_view path);

/// The name alone when `path` is the name itself (the file is in the current directory), else
/// NameWithPath: "ZARVINE.SNP", "ZARVINE.SNP (bbs/ZARVINE.SNP)".
std::string FileNameWithPath(std::string_view name, std::string_view path);

}  // namespace zarvine
