// Opening the BBS's files for reading (internal to stats).
#pragma once

#include <string>

namespace zarvine {

/// Opens the file read-only. A FIFO without a writer opens at once and reads as empty instead
/// of hanging the run. On failure returns -1 and fills `error` ("cannot open: <reason>").
int OpenBbsFile(const std::string& path, std::string* error);

}  // namespace zarvine
