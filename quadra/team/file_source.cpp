// A regular file's text, fetched piece by piece at each piece's own offset.

#include <algorithm>
#include <cstring>

#include "descriptors/descriptor_io.h"
#include "kernels/scalar.h"
#include "team/text_sources.h"
#include "tuning.h"

namespace quadra {

FileSource::FileSource(Team& team, const FileText& file, std::size_t pieceBytes)
    : team_(team), file_(file), pieceBytes_(pieceBytes) {}

std::size_t FileSource::pieceCount() const {
    return file_.end <= file_.begin
               ? 0
               : static_cast<std::size_t>(file_.end - file_.begin - 1) / pieceBytes_ + 1;
}

// The first cut at or behind mark, given the file's bytes [low, high) at text; -1 if none
// lies within them.
off_t FileSource::firstCut(const char* text, off_t low, off_t high, off_t mark) const {
    for (off_t place = std::max(mark, low + 1); place <= high; ++place) {
        if (place == file_.end || kernels::isSpace(text[place - 1 - low])) {
            return place;
        }
    }
    return -1;
}

// Reads the piece's share of the file, the byte before it (which tells whether a token starts
// at its mark) and up to tuning::kCutReach behind it, where its last token must end. A read
// that fails or comes back short leaves the piece the bytes before the failure: where its
// share and its cut lie among them, the piece is whole all the same; else it is unreadable,
// and the one-thread reader takes the text up from the piece's start, to meet the failure
// itself.
bool FileSource::fetch(std::size_t index, std::size_t slot, Piece& piece) {
    const off_t step = static_cast<off_t>(pieceBytes_);
    const off_t mark = file_.begin + static_cast<off_t>(index) * step;
    const off_t nextMark = std::min(file_.end, mark + step);
    const off_t low = index == 0 ? mark : mark - 1;
    const off_t high = std::min(file_.end, nextMark + static_cast<off_t>(tuning::kCutReach));
    char* const text = slotText(team_, slot).data();
    piece = Piece{.index = index};
    const Transfer got =
        readAt(file_.fd, std::span(text, static_cast<std::size_t>(high - low)), low);
    const off_t readEnd = low + static_cast<off_t>(got.bytes);
    // The block readers may look past the end: what they find there must be initialised.
    std::memset(text + got.bytes, 0, kernels::kInputPadding);
    const off_t begin = index == 0 ? mark : firstCut(text, low, readEnd, mark);
    const off_t end = firstCut(text, low, readEnd, nextMark);
    if (begin < 0 || end < 0) {
        piece.readable = false;
        return true;
    }
    piece.origin = begin;
    piece.text = text + (begin - low);
    piece.length = piece.cut = static_cast<std::size_t>(end - begin);
    return true;
}

TextRead FileSource::handBack(const Placed& placed, std::span<const Piece>) const {
    return {.values = 0, .next = placed.untakenAt, .untaken = {}};
}

}  // namespace quadra
