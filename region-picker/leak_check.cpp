// The leak check of the checked builds (AddressSanitizer's), as this program and its painting tests
// need it; linked into them alone.
//
// fontconfig and pango keep caches of patterns and fonts for the life of the process, some of
// them no longer referenced at its end; a leak check at the end must not count them against this
// program.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpango\nleak:libharfbuzz.so\nleak:libcairo.so\n";
}

// And the check says nothing about them: this program never writes on standard error.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
