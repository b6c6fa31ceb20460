#include "matrix_io/matrix_reading.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "matrix_io/matrix_writing.h"
#include "matrix_io/run_resources.h"
#include "storage/element_storage.h"
#include "team/row_writing.h"
#include "team/text_reading.h"
#include "tuning.h"

namespace quadra {
namespace {

// Reads elements [first, first + count) on the team where it pays, as far as the block readers
// go and a stream keeps up, with readFile or readStream and a team whose slots hold text (and an
// echo, where echoed); returns what the team read (no values where the team does not pay). The
// team reads only text that is there already, in a regular file or waiting in a stream, and
// enough of it to pay for its rounds; what it leaves goes back to the input, with the end or the
// read error where it stopped.
template <class ReadFile, class ReadStream>
TextRead readOnTeamWherePaying(MatrixIo& io, std::size_t count, bool echoed,
                               const ReadFile& readFile, const ReadStream& readStream) {
    const RunSettings& settings = settingsOf(io);
    TextRead none{.values = 0, .next = 0, .untaken = {}};
    if (settings.threads < 2 || count == 0 || count < settings.teamWork.fewestValues) {
        return none;
    }
    Input& input = inputOf(io);
    std::optional<TakenInput> taken = takeInput(input, settings.teamWork.pieceBytes);
    if (!taken) {
        return none;
    }
    Team* const team = startTeamOnce(io, echoed);
    if (team == nullptr || teamSize(*team) < 2) {
        putBackInput(input, {.next = taken->next,
                             .untaken = std::move(taken->pending),
                             .ended = false,
                             .readError = 0});
        return none;
    }
    TextRead read =
        taken->isFile
            ? readFile(*team, FileText{.fd = taken->fd, .begin = taken->next, .end = taken->end})
            : readStream(*team,
                         StreamText{.fd = taken->fd, .readBefore = std::move(taken->pending)});
    putBackInput(input, {.next = read.next,
                         .untaken = std::move(read.untaken),
                         .ended = read.ended,
                         .readError = read.readError});
    return read;
}

// Reads into elements [first, first + count) of the storage on the team where it pays; returns
// how many values it read.
std::size_t readIntoStorageOnTeamWherePaying(MatrixIo& io, ElementStorage& storage,
                                             std::size_t first, std::size_t count) {
    const ValuesWanted wanted{.textToValues = settingsOf(io).kernels->functions->textToValues,
                              .storage = storage,
                              .first = first,
                              .count = count,
                              .pieceBytes = settingsOf(io).teamWork.pieceBytes};
    return readOnTeamWherePaying(
               io, count, false,
               [&](Team& team, const FileText& file) { return readFileOnTeam(team, file, wanted); },
               [&](Team& team, StreamText stream) {
                   return readStreamOnTeam(team, std::move(stream), wanted);
               })
        .values;
}

// Reads elements [first, first + count) of rows of rowLength into their echo on the team where
// it pays, adding up their diagonal; returns how many values it read.
std::size_t echoOnTeamWherePaying(MatrixIo& io, std::size_t rowLength, std::size_t first,
                                  std::size_t count, std::uint32_t& diagonalSum) {
    Output& output = outputOf(io);
    const EchoWanted wanted{.kernels = *settingsOf(io).kernels->functions,
                            .rowLength = rowLength,
                            .first = first,
                            .count = count,
                            .pieceBytes = settingsOf(io).teamWork.pieceBytes,
                            .write = [&output](std::span<const std::span<const char>> parts) {
                                writeUnbuffered(output, parts);
                                return !outputDrops(output);
                            }};
    const TextRead read = readOnTeamWherePaying(
        io, count, true,
        [&](Team& team, const FileText& file) { return echoFileOnTeam(team, file, wanted); },
        [&](Team& team, StreamText stream) {
            return echoStreamOnTeam(team, std::move(stream), wanted);
        });
    diagonalSum += read.diagonalSum;
    return read.values;
}

// Reads count integers on this thread into elements [first, first + count) of the storage, a
// buffer's worth at a time, each narrowed where it was read and stored; returns how many were
// read.
std::size_t readIntegersIntoStorage(MatrixIo& io, ElementStorage& storage, std::size_t first,
                                    std::size_t count, std::span<std::int32_t> buffer) {
    const kernels::Functions& kernels = *settingsOf(io).kernels->functions;
    std::size_t done = 0;
    while (done < count) {
        const std::span<std::int32_t> room = buffer.first(std::min(buffer.size(), count - done));
        const std::size_t got = readIntegers(inputOf(io), kernels, room);
        storeNarrowedElements(storage, first + done, narrowValuesInPlace(room.first(got)));
        done += got;
        if (got < room.size()) {
            break;
        }
    }
    return done;
}

// Reads count integers on this thread as elements [first, first + count) of rows of rowLength,
// a buffer's worth at a time, each written as soon as it is read and added to the sum where it
// stands on the diagonal; returns how many were read.
std::size_t echoIntegersOnThisThread(MatrixIo& io, std::size_t rowLength, std::size_t first,
                                     std::size_t count, std::span<std::int32_t> buffer,
                                     std::uint32_t& diagonalSum) {
    const kernels::Functions& kernels = *settingsOf(io).kernels->functions;
    Output& output = outputOf(io);
    std::size_t done = 0;
    while (done < count) {
        const std::span<std::int32_t> room = buffer.first(std::min(buffer.size(), count - done));
        const std::span<const std::int32_t> got =
            room.first(readIntegers(inputOf(io), kernels, room));
        const NarrowedValues values{reinterpret_cast<const unsigned char*>(got.data()), got.size(),
                                    kFullWidth};
        diagonalSum += diagonalSumOf(rowLength, first + done, values);
        if (!outputDrops(output)) {
            writeValuesAsRows(output, kernels, rowLength, first + done, values);
        }
        done += got.size();
        if (got.size() < room.size()) {
            break;
        }
    }
    return done;
}

}  // namespace

EchoedMatrix echoElementsAsRead(MatrixIo& io, std::size_t order) {
    Output& output = outputOf(io);
    // What waits is written before any element is taken, as readElements does.
    flushOutput(output);
    if (hasFailed(diagnosticsOf(io))) {
        return {.read = 0, .diagonalSum = 0};
    }
    const std::size_t count = order * order;
    std::vector<std::int32_t> buffer(std::min(count, tuning::kStoreBatchValues));
    std::uint32_t diagonalSum = 0;
    std::size_t done = 0;
    while (done < count) {
        done += echoOnTeamWherePaying(io, order, done, count - done, diagonalSum);
        if (done == count) {
            break;
        }
        const std::size_t stretch = std::min(tuning::kStretchValues, count - done);
        const std::size_t got =
            echoIntegersOnThisThread(io, order, done, stretch, buffer, diagonalSum);
        done += got;
        if (got < stretch) {
            break;
        }
    }
    if (!outputDrops(output)) {
        writeZerosAsRows(output, *settingsOf(io).kernels->functions, order, done, count - done);
    }
    return {.read = done, .diagonalSum = static_cast<std::int32_t>(diagonalSum)};
}

std::size_t readElements(MatrixIo& io, ElementStorage& storage, std::size_t first,
                         std::size_t count) {
    // The prompt goes out before any element is taken, even one already buffered: where it
    // can't be written, nothing more is read, on one thread as on the team.
    flushOutput(outputOf(io));
    if (hasFailed(diagnosticsOf(io))) {
        return 0;
    }
    beginReading(storage, first);
    std::vector<std::int32_t> buffer(std::min(count, tuning::kStoreBatchValues));
    const std::size_t end = first + count;
    std::size_t done = first;
    while (done < end) {
        done += readIntoStorageOnTeamWherePaying(io, storage, done, end - done);
        if (done == end) {
            break;
        }
        const std::size_t stretch = std::min(tuning::kStretchValues, end - done);
        const std::size_t got = readIntegersIntoStorage(io, storage, done, stretch, buffer);
        done += got;
        if (got < stretch) {
            // The storage behind this stretch is fresh and reads as 0 without being written,
            // so a run cut short gives no pages to what it never read.
            break;
        }
    }
    endReading(storage, done);
    return done - first;
}

}  // namespace quadra
