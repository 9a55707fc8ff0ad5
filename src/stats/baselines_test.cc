#include "stats/baselines.h"
