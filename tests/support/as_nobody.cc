/*
 * Builds the setpriv prefix from the effective user id; check CanRunAsNobody first, since
 * AsNobodyPrefix returns its words even when setpriv is missing.
 */
#include "as_nobody.h"

#include <unistd.h>

namespace zarvine::test_support {
namespace {

constexpr char kSetpriv[] = "/usr/bin/setpriv";

}  // namespace

std::vector<std::string> AsNobodyPrefix() {
  if (geteuid() != 0) return {};
  return {kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
}

bool CanRunAsNobody() { return geteuid() != 0 || access(kSetpriv, X_OK) == 0; }

}  // namespace zarvine::test_support
