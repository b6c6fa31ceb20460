// The adds that bench/vector_width.cpp times, built with AVX-512 F: run only where the processor
// has it.

#include <immintrin.h>

#include <chrono>
#include <cstdio>

namespace {

// Keeps a register's value live and unknown to the compiler, so that no add is folded away.
template <class Vector>
void keep(Vector& v) {
    // The assembly is empty and adds no instruction; the read-write operand makes the compiler
    // assume that v was used and changed here.
    asm volatile("" : "+v"(v));
}

// Twelve chains in twelve registers: as many adds at once as the processor can take.
template <class Vector, class Add>
double secondsOfIndependentAdds(long iterations, Vector one, Add add) {
    Vector r0 = one, r1 = one, r2 = one, r3 = one, r4 = one, r5 = one;
    Vector r6 = one, r7 = one, r8 = one, r9 = one, r10 = one, r11 = one;
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < iterations; ++i) {
        r0 = add(r0, one), r1 = add(r1, one), r2 = add(r2, one), r3 = add(r3, one);
        r4 = add(r4, one), r5 = add(r5, one), r6 = add(r6, one), r7 = add(r7, one);
        r8 = add(r8, one), r9 = add(r9, one), r10 = add(r10, one), r11 = add(r11, one);
        // One statement takes all twelve registers as read and rewritten, so every chain must be
        // computed in every pass, though the sums are never used.
        asm volatile(""
                     : "+v"(r0), "+v"(r1), "+v"(r2), "+v"(r3), "+v"(r4), "+v"(r5), "+v"(r6),
                       "+v"(r7), "+v"(r8), "+v"(r9), "+v"(r10), "+v"(r11));
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

// Each add needs the result of the one before, so the time follows the latency of an add. Twelve a
// pass make as many adds as the independent chains do.
template <class Vector, class Add>
double secondsOfDependentAdds(long iterations, Vector one, Add add) {
    Vector v = one;
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < iterations; ++i) {
        for (int k = 0; k < 12; ++k) {
            v = add(v, one);
            // Inside the inner loop, since otherwise the twelve adds could be merged into a single
            // add of 12.
            keep(v);
        }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

}  // namespace

void timeBothWidths(long iterations) {
    // Packed adds wrap around, so long runs are fine: 200000000 passes of the dependent chain add
    // 2400000000 to each lane, more than an int32 holds.
    const auto add512 = [](__m512i a, __m512i b) { return _mm512_add_epi32(a, b); };
    const auto add256 = [](__m256i a, __m256i b) { return _mm256_add_epi32(a, b); };
    const __m512i one512 = _mm512_set1_epi32(1);
    const __m256i one256 = _mm256_set1_epi32(1);
    const double wide = secondsOfIndependentAdds(iterations, one512, add512);
    const double narrow = secondsOfIndependentAdds(iterations, one256, add256);
    const double wideChain = secondsOfDependentAdds(iterations, one512, add512);
    const double narrowChain = secondsOfDependentAdds(iterations, one256, add256);
    std::printf(
        "independent adds, 12 a loop, %ld loops: 512-bit %.3f s, 256-bit %.3f s, "
        "ratio %.2f\n",
        iterations, wide, narrow, wide / narrow);
    std::printf(
        "one dependent chain, 12 a loop:        512-bit %.3f s, 256-bit %.3f s, "
        "ratio %.2f\n",
        wideChain, narrowChain, wideChain / narrowChain);
    // Only the independent adds decide, with the limit midway between the expected ratios 1 and 2:
    // 0.26 s against 0.25 s gives 1.04, whole; 0.50 s against 0.25 s gives 2, halves.
    std::printf("%s\n", wide / narrow < 1.5 ? "512-bit instructions run whole"
                                            : "512-bit instructions run as two halves");
}
