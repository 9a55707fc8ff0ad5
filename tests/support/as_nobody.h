// Running a program as the unprivileged user nobody, so that file permissions count even when
// the tests themselves run as root (as CI does).
#pragma once

#include <string>
#include <vector>

namespace zarvine::test_support {

/// The words to put before a command so that it runs as nobody (user and group 65534, no
/// supplementary groups): setpriv's when the tests run as root, none otherwise, since an
/// ordinary user is already bound by permissions.
std::vector<std::string> AsNobodyPrefix();

/// False only when the tests run as root and setpriv is missing, so nothing can drop root.
bool CanRunAsNobody();

}  // namespace zarvine::test_support
