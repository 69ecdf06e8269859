// main() for benchmark programs without one of their own (linked only when the program has none).
#include "bench/support/BenchRun.hpp"

int main(int argc, char** argv) { return qvbench::run(argc, argv); }
