#include "matrix_io/matrix_reading.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "matrix_io/run_resources.h"
#include "storage/page_maker.h"
#include "team/file_chunks.h"
#include "team/stream_chunks.h"
#include "tuning.h"

namespace quadra {
namespace {

// The text of the input file not yet taken, where reading `values` of it on the team pays: the
// team reads only text that is all there already, in a regular file, and enough of it to pay for
// its rounds. Nothing where the rest is to be read in turn.
std::optional<FileExtent> fileTextWorthTheTeam(const MatrixIo& io, std::size_t values) {
    const RunSettings& settings = settingsOf(io);
    if (settings.threads < 2 || values == 0 || values < settings.teamWork.fewestValues) {
        return std::nullopt;
    }
    const std::optional<FileExtent> extent = untakenFileExtent(inputOf(io));
    if (!extent ||
        extent->end - extent->next < 2 * static_cast<off_t>(settings.teamWork.chunkBytes)) {
        return std::nullopt;
    }
    return extent;
}

// Reads into elements [first, first + count) of the storage on the team where it pays, as far
// as the block readers go; returns how many values it read (0 where the team does not pay).
std::size_t readFileOnTeamWherePaying(MatrixIo& io, ElementStorage& storage, std::size_t first,
                                      std::size_t count, PageMaker& pages) {
    const std::optional<FileExtent> extent = fileTextWorthTheTeam(io, count);
    if (!extent) {
        return 0;
    }
    flushOutput(outputOf(io));  // the prompt comes first, as it does before any read
    Team* const team = hasFailed(diagnosticsOf(io)) ? nullptr : startTeamOnce(io);
    if (team == nullptr) {
        return 0;
    }
    const RunSettings& settings = settingsOf(io);
    const ChunksPlaced placed = readFileChunksOnTeam(
        *team, ChunkedFileRead{.fd = inputDescriptorOf(inputOf(io)),
                               .begin = extent->next,
                               .end = extent->end,
                               .chunkBytes = settings.teamWork.chunkBytes,
                               .textToValues = settings.kernels->functions->textToValues,
                               .storage = storage,
                               .first = first,
                               .count = count,
                               .pages = pages});
    continueInputAt(inputOf(io), placed.next);
    return placed.values;
}

// Reads into elements [first, first + count) of the storage on the team where the input is a
// stream with text waiting in bulk, as far as the block readers go and the stream keeps up;
// returns how many values it read (0 where the team does not pay). What the team read and did
// not take goes back to the input.
std::size_t readStreamOnTeamWherePaying(MatrixIo& io, ElementStorage& storage, std::size_t first,
                                        std::size_t count, PageMaker& pages) {
    const RunSettings& settings = settingsOf(io);
    if (settings.threads < 2 || count == 0 || count < settings.teamWork.fewestValues) {
        return 0;
    }
    Input& input = inputOf(io);
    const std::optional<std::size_t> waiting = streamBytesWaiting(input);
    if (!waiting) {
        return 0;
    }
    letPipeHold(input, tuning::kPipeBytes);
    if (*waiting < settings.teamWork.chunkBytes) {
        return 0;
    }
    flushOutput(outputOf(io));  // the prompt comes first, as it does before any read
    Team* const team = hasFailed(diagnosticsOf(io)) ? nullptr : startTeamOnce(io);
    if (team == nullptr || teamSize(*team) < 2) {
        return 0;  // one member reads the stream, the others its pieces
    }
    const std::string readBefore = takePendingInput(input);
    const StreamChunksPlaced placed = readStreamChunksOnTeam(
        *team, ChunkedStreamRead{.fd = inputDescriptorOf(input),
                                 .readBefore = readBefore,
                                 .textToValues = settings.kernels->functions->textToValues,
                                 .storage = storage,
                                 .first = first,
                                 .count = count,
                                 .pages = pages});
    putBackInput(input, placed.untaken, placed.ended, placed.readError);
    return placed.values;
}

// Reads count integers on this thread into elements [first, first + count) of the storage, a
// buffer's worth at a time, in place where the storage allows; returns how many were read.
std::size_t readIntegersIntoStorage(MatrixIo& io, ElementStorage& storage, std::size_t first,
                                    std::size_t count, std::span<std::int32_t> buffer) {
    const kernels::Functions& kernels = *settingsOf(io).kernels->functions;
    std::size_t done = 0;
    while (done < count) {
        const std::span<std::int32_t> room = roomForValues(
            storage, first + done, buffer.first(std::min(buffer.size(), count - done)));
        const std::size_t got = readIntegers(inputOf(io), kernels, room);
        storeWrittenValues(storage, first + done, room.first(got));
        done += got;
        if (got < room.size()) {
            break;
        }
    }
    return done;
}

}  // namespace

std::size_t readElements(MatrixIo& io, ElementStorage& storage, std::size_t first,
                         std::size_t count) {
    const PageMakerHandle pages = startPageMaker(storage, first, pagingThreadsFor(io));
    std::vector<std::int32_t> buffer(std::min(count, tuning::kStoreBatchValues));
    const std::size_t end = first + count;
    std::size_t done = first;
    while (done < end) {
        done += readFileOnTeamWherePaying(io, storage, done, end - done, *pages);
        done += readStreamOnTeamWherePaying(io, storage, done, end - done, *pages);
        if (done == end) {
            break;
        }
        const std::size_t portion = std::min(tuning::kReadPortionValues, end - done);
        allowPagesUpTo(*pages, done + portion);
        const std::size_t got = readIntegersIntoStorage(io, storage, done, portion, buffer);
        done += got;
        if (got < portion) {
            // The storage behind this portion is fresh and reads as 0 without being written,
            // so a run cut short gives no pages to what it never read.
            break;
        }
    }
    return done - first;
}

}  // namespace quadra
