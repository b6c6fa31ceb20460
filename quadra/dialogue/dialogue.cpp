#include "dialogue/dialogue.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "matrix_io/matrix_io.h"
#include "matrix_io/matrix_reading.h"
#include "matrix_io/matrix_writing.h"
#include "storage/element_storage.h"
#include "storage/narrowing.h"
#include "tuning.h"

namespace quadra {
namespace {

// What is kept of a text that a message quotes: one byte more than is shown, to tell whether
// the text went on beyond the quote.
constexpr std::size_t kKeptTextLength = kQuotedTextLength + 1;

// What some editors put at the start of a UTF-8 file; it is not white space, so the order
// cannot be read behind it.
constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

struct SquareMatrix {
    char label;                     // 'A' or 'B', as the texts name it
    std::int32_t order;             // 0 for an order of 0 or less; then there is no storage
    ElementStorageHandle elements;  // row by row, order * order of them; none for order 0
};

// One run of the dialogue.
struct Dialogue {
    const Console& console;
    const RunSettings& settings;
    MatrixIo& io;
};

// The order as read, and the first bytes of its text as typed, for a message that quotes it.
struct TypedOrder {
    std::int32_t value;
    std::string typed;
};

std::size_t elementCountOfOrder(std::int32_t order) {
    const auto side = static_cast<std::size_t>(order);
    return side * side;
}

// A size in bytes for a person: MiB below a GiB, GiB from there, with one decimal.
std::string bytesToReadableSize(double bytes) {
    const bool gibibytes = bytes >= 1024.0 * 1024 * 1024;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s",
                  bytes / (gibibytes ? 1024.0 * 1024 * 1024 : 1024.0 * 1024),
                  gibibytes ? "GiB" : "MiB");
    return text;
}

// The message for a value that could not be read, from what it was needed for ("the order",
// "element 3 of 4 of matrix A") and the text that stood in its place.
std::string missingValueMessage(std::string_view need, std::string_view found) {
    if (found.empty()) {
        return "the input ended at " + std::string(need);
    }
    std::string message = std::string(need) + " is not a number: " + quotedForMessage(found);
    if (need == "the order" && found.starts_with(kByteOrderMark)) {
        message += " (the input begins with a UTF-8 byte-order mark: save it without one)";
    }
    return message;
}

// Reports the first value that could not be read as soon as it is found, under the output
// written so far, so that at a terminal it stands right under what was typed; the dialogue
// then runs to its end. Only the first such value counts, and none once an error has been
// reported: a read error or a failure to write was reported already, and every later read
// fails the same way.
void reportMissingValue(Dialogue& dialogue, std::string_view need) {
    Diagnostics& diagnostics = diagnosticsOf(dialogue.console);
    if (hasReportedError(diagnostics)) {
        return;
    }
    flushOutput(outputOf(dialogue.console));
    if (hasFailed(diagnostics)) {
        return;
    }
    reportError(diagnostics, missingValueMessage(
                                 need, readTextAtHand(inputOf(dialogue.console), kKeptTextLength)));
}

// Writes the order prompt and reads the order; an unreadable order reads as 0.
TypedOrder askForOrder(Dialogue& dialogue) {
    writeText(outputOf(dialogue.console), "Enter the order of the matrix: ");
    TypedOrder order{.value = 0, .typed = {}};
    if (const std::optional<std::int32_t> value =
            readIntegerAsTyped(inputOf(dialogue.console), kKeptTextLength, order.typed)) {
        order.value = *value;
    } else {
        reportMissingValue(dialogue, "the order");
    }
    return order;
}

// The order that the matrices get: 0 for an order of 0 or less, or after a failure; an order
// above the largest is reported as a failure, quoted as typed (a huge number saturates to one
// that nobody typed), and gives 0 too, so that the rest of the dialogue does nothing.
std::int32_t acceptOrder(Dialogue& dialogue, const TypedOrder& order, std::int32_t largestOrder) {
    Diagnostics& diagnostics = diagnosticsOf(dialogue.console);
    if (hasFailed(diagnostics) || order.value <= 0) {
        return 0;
    }
    if (order.value > largestOrder) {
        reportFailure(diagnostics, "order " + quotedForMessage(order.typed) +
                                       " is too large (the largest is " +
                                       std::to_string(largestOrder) + ")");
        return 0;
    }
    return order.value;
}

// Storage for one of the run's `matrices` matrices of an accepted order. Storage that can't be
// had is reported as a failure, with what the run's matrices need, and gives a matrix without
// elements.
SquareMatrix provideStorage(Dialogue& dialogue, char label, std::int32_t order, int matrices) {
    SquareMatrix matrix{.label = label, .order = 0, .elements = nullptr};
    Diagnostics& diagnostics = diagnosticsOf(dialogue.console);
    if (hasFailed(diagnostics) || order <= 0) {
        return matrix;
    }
    matrix.elements = allocateElements(elementCountOfOrder(order),
                                       {.paging = dialogue.settings.pagingThreads,
                                        .returning = dialogue.settings.returningThreads});
    if (matrix.elements == nullptr) {
        const double needed =
            static_cast<double>(elementCountOfOrder(order) * sizeof(std::int32_t)) * matrices;
        reportFailure(diagnostics, "order " + std::to_string(order) + " needs " +
                                       bytesToReadableSize(needed) + " for its " +
                                       (matrices == 1 ? "matrix" : "matrices") +
                                       ", more than the memory available");
        return matrix;
    }
    matrix.order = order;
    return matrix;
}

void writeElementPrompt(Output& output, char label) {
    writeText(output, "\nEnter the elements of matrix ");
    writeChar(output, label);
    writeText(output, ": ");
}

void writeHeaderLine(Output& output, char label) {
    writeText(output, "\nMatrix ");
    writeChar(output, label);
    writeText(output, ":\n");
}

// The first element that could not be read of a matrix of `count`.
void reportMissingElement(Dialogue& dialogue, const SquareMatrix& matrix, std::size_t read,
                          std::size_t count) {
    reportMissingValue(dialogue, "element " + std::to_string(read + 1) + " of " +
                                     std::to_string(count) + " of matrix " + matrix.label);
}

// Where the input runs out or holds no integer, the rest of the elements stay 0 and the first
// one missing is reported.
void readMatrix(Dialogue& dialogue, SquareMatrix& matrix) {
    writeElementPrompt(outputOf(dialogue.console), matrix.label);
    if (matrix.elements == nullptr) {
        return;
    }
    const std::size_t count = elementCount(*matrix.elements);
    const std::size_t read = readElements(dialogue.io, *matrix.elements, 0, count);
    if (read < count) {
        reportMissingElement(dialogue, matrix, read, count);
    }
}

void echoMatrix(Dialogue& dialogue, const SquareMatrix& matrix) {
    writeHeaderLine(outputOf(dialogue.console), matrix.label);
    if (matrix.elements != nullptr) {
        writeRows(dialogue.io, *matrix.elements, static_cast<std::size_t>(matrix.order));
    }
}

// Wraps around in 32 bits, as two's-complement addition does.
std::int32_t sumDiagonal(const SquareMatrix& matrix) {
    if (matrix.elements == nullptr) {
        return 0;
    }
    const std::size_t count = elementCount(*matrix.elements);
    const auto side = static_cast<std::size_t>(matrix.order);
    std::uint32_t sum = 0;  // unsigned, so that wrapping past the 32-bit range is defined
    for (std::size_t diagonal = 0; diagonal < count; diagonal += side + 1) {
        sum += static_cast<std::uint32_t>(
            widenValueAt(storedElementsFrom(*matrix.elements, diagonal, 1), 0));
    }
    return static_cast<std::int32_t>(sum);
}

void reportSum(Dialogue& dialogue, char label, std::int32_t sum) {
    Output& output = outputOf(dialogue.console);
    writeText(output, "The sum of diagonal elements of ");
    writeChar(output, label);
    writeText(output, " is ");
    writeInteger(output, sum);
    writeChar(output, '\n');
}

// Writes what is pending and gives the exit status.
int closeDialogue(Dialogue& dialogue) {
    flushOutput(outputOf(dialogue.console));
    return exitStatus(diagnosticsOf(dialogue.console));
}

// Whether each matrix's echo is written as its elements are read, with no storage: only where
// nothing can tell that it comes sooner than once every matrix is read. A person watches the
// prompts come at a terminal; a person typing, or a program that answers each prompt, hands
// the input over a little at a time and sees the next prompt only once it has answered the
// last; and where messages land in one sequence with the output, each must stand right under
// the prompt of the matrix that needed the value. Decided once the order is read.
bool echoStreams(const Dialogue& dialogue) {
    switch (dialogue.settings.echoTiming) {
        case EchoTiming::afterTheReading:
            return false;
        case EchoTiming::asItIsRead:
            return true;
        case EchoTiming::asTheStreamsAllow:
            break;
    }
    const Console& console = dialogue.console;
    return !outputIsTerminal(console) && !inputIsTerminal(console) &&
           !messagesLandWithOutput(console) &&
           inputComesInBulk(inputOf(console), tuning::kBulkInputBytes);
}

// The dialogue with each echo written after every matrix is read, from their storage.
int runStoredDialogue(Dialogue& dialogue, std::vector<SquareMatrix>& matrices) {
    for (SquareMatrix& matrix : matrices) {
        readMatrix(dialogue, matrix);
    }
    // Nothing more is read: whoever reads a file next begins right behind what was used.
    giveBackUntakenInput(inputOf(dialogue.console));
    for (const SquareMatrix& matrix : matrices) {
        echoMatrix(dialogue, matrix);
    }
    for (const SquareMatrix& matrix : matrices) {
        reportSum(dialogue, matrix.label, sumDiagonal(matrix));
    }
    return closeDialogue(dialogue);
}

// The dialogue with each echo written as its matrix is read, which writes the same bytes and
// messages, reads as far and ends as the stored dialogue does. The first prompt goes out alone
// before anything is read, as it does there; every later prompt comes next, ahead of the
// echoes, where the stored dialogue writes it only once the matrices before it are read. So the
// output's failures are held: a failure of a later prompt counts where that prompt would have
// been written, a failure of the echoes once every matrix is read, and until then the reading
// goes on as it would have. The matrices come with their order, and no storage.
int runStreamedDialogue(Dialogue& dialogue, std::vector<SquareMatrix>& matrices) {
    Output& output = outputOf(dialogue.console);
    writeElementPrompt(output, matrices.front().label);
    flushOutput(output);
    holdWriteFailures(output);
    // A reader of the echoes takes them in bulk, as the team writes them.
    letOutputPipeHold(output, tuning::kPipeBytes);
    std::vector<std::uint64_t> promptEnds;  // where each later prompt ends in the output
    for (std::size_t later = 1; later < matrices.size(); ++later) {
        writeElementPrompt(output, matrices[later].label);
        promptEnds.push_back(outputPosition(output));
    }
    std::vector<std::int32_t> sums;
    for (std::size_t index = 0; index < matrices.size(); ++index) {
        const SquareMatrix& matrix = matrices[index];
        if (index > 0) {
            releaseWriteFailureBefore(output, promptEnds[index - 1]);
        }
        writeHeaderLine(output, matrix.label);
        const auto order = static_cast<std::size_t>(matrix.order);
        const EchoedMatrix echoed = echoElementsAsRead(dialogue.io, order);
        if (echoed.read < order * order) {
            reportMissingElement(dialogue, matrix, echoed.read, order * order);
        }
        sums.push_back(echoed.diagonalSum);
    }
    giveBackUntakenInput(inputOf(dialogue.console));
    stopHoldingWriteFailures(output);
    for (std::size_t index = 0; index < matrices.size(); ++index) {
        reportSum(dialogue, matrices[index].label, sums[index]);
    }
    return closeDialogue(dialogue);
}

}  // namespace

int runDialogue(const Console& console, const RunSettings& settings, std::string_view labels,
                std::int32_t largestOrder) {
    const MatrixIoHandle io = openMatrixIo(console, settings);
    Dialogue dialogue{.console = console, .settings = settings, .io = *io};
    const std::int32_t order = acceptOrder(dialogue, askForOrder(dialogue), largestOrder);
    std::vector<SquareMatrix> matrices;
    for (const char label : labels) {
        matrices.push_back(provideStorage(dialogue, label, order, static_cast<int>(labels.size())));
    }
    if (order > 0 && !hasFailed(diagnosticsOf(console)) && echoStreams(dialogue)) {
        // The storage was provided, as the stored dialogue provides it, only to fail alike
        // where it can't be had: the streamed dialogue needs none.
        for (SquareMatrix& matrix : matrices) {
            matrix.elements.reset();
        }
        return runStreamedDialogue(dialogue, matrices);
    }
    return runStoredDialogue(dialogue, matrices);
}

}  // namespace quadra
