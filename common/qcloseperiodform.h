#pragma once
// The one period-closing form of both programs (Ui_QClosePeriod). Generated
// here, in common/, and reached through this header so that each program's
// dialog uses the same form without generating its own copy.
#include "ui_qcloseperiod.h"
