// The machine the actions work on: the real one, or the plan the run layer hands them. The seam,
// the real machine and the accessor of the run's machine live in base, where the script layer
// reaches them too.
#pragma once

#include "base/machine.h"
#include "base/run_context.h"
