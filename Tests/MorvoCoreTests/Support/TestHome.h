#pragma once
// Every test process works in a home of its own: HOME, the XDG base folders and XDG_RUNTIME_DIR
// point into a fresh temporary folder, so that nothing a test runs (the Trash mover's recovery,
// the settings, the desktop's services) ever reads or changes the files of whoever runs the tests.

#include <string>

namespace morvo::test {

// Points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR
// into a new temporary folder (removed when the process ends) and returns its home. Call it first
// thing in main(), before anything reads them. A process that a test started in a home the test
// made for it (kTestHomeVariable equal to HOME) keeps that one. Aborts when the folder cannot be
// made: a test must not go on in the real home.
std::string isolateHome();

// The environment variable that marks HOME as a test's own.
inline constexpr const char* kTestHomeVariable = "MORVO_TEST_HOME";

}  // namespace morvo::test
