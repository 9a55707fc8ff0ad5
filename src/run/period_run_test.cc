#include "run/period_run.h"
#include <gtest/gtest.h>
