// Linked into the tests of the sanitizer build that play sounds and films, offscreen, which
// unwind each allocation's stack in full (see SanitizerOptions.cpp).
extern "C" const bool tovrelUnwindsInFull = true;
