#pragma once
// The till's journal: its tables and record kinds are described once for
// both programs (common/journaltables.h).
#include "journaltables.h"
