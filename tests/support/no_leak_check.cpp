// Linked into the test programs that start GTK: GTK, fontconfig and WebKit keep process-lifetime
// allocations that the leak checker would report as leaks.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
