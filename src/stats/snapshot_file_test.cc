#include "stats/snapshot_file.h"
