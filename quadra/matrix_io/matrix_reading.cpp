#include "matrix_io/matrix_reading.h"

#include <algorithm>
#include <optional>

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

// Reads into the front of values on the team where it pays, as far as the block readers go;
// returns how many values it read (0 where the team does not pay). values begin at
// pagesOffset in the elements that pages serves.
std::size_t readFileOnTeamWherePaying(MatrixIo& io, std::span<std::int32_t> values,
                                      PageMaker& pages, std::size_t pagesOffset) {
    const std::optional<FileExtent> extent = fileTextWorthTheTeam(io, values.size());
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
                               .values = values,
                               .pages = pages,
                               .pagesOffset = pagesOffset});
    continueInputAt(inputOf(io), placed.next);
    return placed.values;
}

// Reads into the front of values on the team where the input is a stream with text waiting
// in bulk, as far as the block readers go and the stream keeps up; returns how many values it
// read (0 where the team does not pay). What the team read and did not take goes back to the
// input. values begin at pagesOffset in the elements that pages serves.
std::size_t readStreamOnTeamWherePaying(MatrixIo& io, std::span<std::int32_t> values,
                                        PageMaker& pages, std::size_t pagesOffset) {
    const RunSettings& settings = settingsOf(io);
    if (settings.threads < 2 || values.empty() || values.size() < settings.teamWork.fewestValues) {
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
                                 .values = values,
                                 .pages = pages,
                                 .pagesOffset = pagesOffset});
    putBackInput(input, placed.untaken, placed.ended, placed.readError);
    return placed.values;
}

}  // namespace

std::size_t readElements(MatrixIo& io, std::span<std::int32_t> elements) {
    const PageMakerHandle pages = startPageMaker(elements, pagingThreadsFor(io));
    const kernels::Functions& kernels = *settingsOf(io).kernels->functions;
    std::size_t done = 0;
    while (done < elements.size()) {
        done += readFileOnTeamWherePaying(io, elements.subspan(done), *pages, done);
        done += readStreamOnTeamWherePaying(io, elements.subspan(done), *pages, done);
        if (done == elements.size()) {
            break;
        }
        const std::size_t portion = std::min(tuning::kReadPortionValues, elements.size() - done);
        allowPagesUpTo(*pages, done + portion);
        const std::size_t got = readIntegers(inputOf(io), kernels, elements.subspan(done, portion));
        done += got;
        if (got < portion) {
            // The storage behind this portion is fresh and reads as 0 without being written,
            // so a run cut short gives no pages to what it never read.
            break;
        }
    }
    return done;
}

}  // namespace quadra
