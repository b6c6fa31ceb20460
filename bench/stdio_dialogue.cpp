// The reference point for the benchmark: the same dialogue written with formatted stdio,
// scanf("%d") for every value and printf("%d\t") for every element. Built for the benchmark
// only; QUADRA_MATRICES is 2 for the two-matrix program and 1 for the single-matrix one.

#include <cstdio>
#include <cstdlib>

int main() {
    int order = 0;
    std::printf("Enter the order of the matrix: ");
    if (std::scanf("%d", &order) != 1 || order < 0) {
        order = 0;
    }
    const char labels[] = {'A', 'B'};
    const auto count = static_cast<std::size_t>(order) * static_cast<std::size_t>(order);
    int* matrices[QUADRA_MATRICES];
    for (int m = 0; m < QUADRA_MATRICES; ++m) {
        matrices[m] = static_cast<int*>(std::calloc(count + 1, sizeof(int)));
    }
    for (int m = 0; m < QUADRA_MATRICES; ++m) {
        std::printf("\nEnter the elements of matrix %c: ", labels[m]);
        for (std::size_t i = 0; i < count; ++i) {
            if (std::scanf("%d", &matrices[m][i]) != 1) {
                matrices[m][i] = 0;
            }
        }
    }
    for (int m = 0; m < QUADRA_MATRICES; ++m) {
        std::printf("\nMatrix %c:\n", labels[m]);
        for (int r = 0; r < order; ++r) {
            for (int c = 0; c < order; ++c) {
                std::printf("%d\t", matrices[m][static_cast<std::size_t>(r * order + c)]);
            }
            std::printf("\n");
        }
    }
    for (int m = 0; m < QUADRA_MATRICES; ++m) {
        unsigned sum = 0;
        for (int d = 0; d < order; ++d) {
            sum += static_cast<unsigned>(matrices[m][static_cast<std::size_t>(d * order + d)]);
        }
        std::printf("The sum of diagonal elements of %c is %d\n", labels[m], static_cast<int>(sum));
        std::free(matrices[m]);
    }
    return 0;
}
