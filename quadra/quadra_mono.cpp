#include "dialogue.h"

int main() {
    using namespace quadra;
    Console console = openStandardConsole("quadra-mono");
    const std::int32_t order = askForOrder(console);
    SquareMatrix a = provideStorage(console, 'A', order, kLargestOrder);
    readMatrix(console, a);
    echoMatrix(console, a);
    reportSum(console, a.label, sumDiagonal(a));
    return closeConsole(console);
}
