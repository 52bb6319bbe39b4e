#pragma once
// What a scale driver library exports, under plain C names, and what the
// cash desk resolves by those names. Texts are NUL-terminated UTF-8; a null
// pointer reads as empty.

// A failed weighing; every other result (0 included) is grams.
constexpr int WEIGHT_ERROR = -1;

#if defined(_WIN32)
#define ZUV_SCALE_EXPORT extern "C" __declspec(dllexport)
#else
#define ZUV_SCALE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

extern "C" {
// The five numbers are Qt serial-port codes (parity: 0 none, 2 even, 3 odd,
// 4 space, 5 mark).
typedef bool (*ScaleOpenPortFn)(const char *portName, int baud, int dataBits, int stopBits,
                                int flowControl, int parity);
typedef void (*ScaleClosePortFn)();
typedef int (*ScaleGetWeightFn)(int value, int tries);
typedef const char *(*ScaleGetErrorFn)();
typedef void (*ScaleSetPathLogFileFn)(const char *dir);
}
