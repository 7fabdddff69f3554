// Variable console: the per-frame key handling lands with the console itself.
#include <cstdint>

void consoleHandleKey(int32_t key) { (void)key; }
