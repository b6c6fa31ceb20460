#include "dialogue.h"

int main() {
    using namespace quadra;
    Console console = openStandardConsole("quadra");
    const std::int32_t order = askForOrder(console);
    SquareMatrix a = provideStorage(console, 'A', order, kLargestOrder);
    SquareMatrix b = provideStorage(console, 'B', order, kLargestOrder);
    readMatrix(console, a);
    readMatrix(console, b);
    echoMatrix(console, a);
    echoMatrix(console, b);
    reportSum(console, a.label, sumDiagonal(a));
    reportSum(console, b.label, sumDiagonal(b));
    return closeConsole(console);
}
