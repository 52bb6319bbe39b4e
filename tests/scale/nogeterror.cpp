// Exports every scale-driver function but getError.
#include "scaledriver.h"

ZUV_SCALE_EXPORT bool OpenPort(const char *, int, int, int, int, int) { return true; }
ZUV_SCALE_EXPORT void ClosePort() {}
ZUV_SCALE_EXPORT int getWeight(int, int) { return 0; }
