#pragma once
// Kept for the tests that include it from here.
#include "support/wait_task.h"
