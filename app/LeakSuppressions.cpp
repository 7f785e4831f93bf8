// Leaks that LeakSanitizer reports inside the system libraries under Qt (D-Bus, fontconfig and
// the X and input-method plugins keep allocations until the process ends); the program's own
// allocations stay checked. Compiled only into sanitizer builds.

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n"
         "leak:libfontconfig.so\n"
         "leak:libQt6DBus.so\n"
         "leak:libQt6XcbQpa.so\n"
         "leak:libxcb\n"
         "leak:libX11.so\n";
}

// The list of suppressions used would otherwise be printed at every exit of the program.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
