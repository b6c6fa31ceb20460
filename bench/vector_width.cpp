// Tells whether the processor runs 512-bit vector instructions whole or as two 256-bit halves:
// it times twelve independent chains of integer adds on 512-bit registers and on 256-bit ones.
// Whole, both take the same time (twice the bytes); as halves, the 512-bit adds take twice as
// long. One dependent chain at each width shows the latency too.
//
//   vector_width [ITERATIONS]
//
// Built for x86-64 only; where the processor lacks AVX-512 F it says so and exits 1, before any
// AVX-512 instruction runs.

#include <cstdio>
#include <cstdlib>

void timeBothWidths(long iterations);  // in vector_width_adds.cpp, built with AVX-512 F

int main(int argc, char** argv) {
    const long iterations = argc > 1 ? std::atol(argv[1]) : 200000000L;
    if (!__builtin_cpu_supports("avx512f")) {
        std::printf("this processor has no AVX-512 F\n");
        return 1;
    }
    timeBothWidths(iterations);
    return 0;
}
