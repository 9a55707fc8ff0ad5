#include "stats/periods.h"
