#pragma once
// The one way a benchmark program runs its benchmarks. run() first gives the process folders of its
// own (XDG config, data, cache and state in a fresh temporary folder, and a session bus address that
// leads nowhere, so no preference, secret or keyring of the user is read or written), runs every
// benchmark the command line selects through `display` (a console reporter by default), and returns
// non-zero when a benchmark reported an error (SkipWithError), when one produced no figure (no
// iteration measured) or when none ran at all: a broken benchmark fails its CTest entry.
// Programs without a main of their own get one from the library (BenchMain.cpp) that calls run().
#include <benchmark/benchmark.h>

namespace qvbench {

int run(int argc, char** argv, benchmark::BenchmarkReporter* display = nullptr);

} // namespace qvbench
