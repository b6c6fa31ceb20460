// A stream's text, read by one member piece after piece, each piece behind the unfinished token
// of the piece before it.

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "descriptors/descriptor_io.h"
#include "kernels/scalar.h"
#include "team/text_sources.h"
#include "tuning.h"

namespace quadra {
namespace {

using kernels::isSpace;

// The text that a slot's piece may hold: no more than its values can be read from, since a
// value takes a byte and another to end it.
std::span<char> pieceText(Team& team, std::size_t slot) {
    const std::span<char> text = slotText(team, slot);
    return text.first(std::min(text.size(), 2 * slotValues(team, slot).size() - 2));
}

// The place just behind the last white space of the text, or 0.
std::size_t cutOf(const char* text, std::size_t length) {
    std::size_t cut = length;
    while (cut > 0 && !isSpace(text[cut - 1])) {
        --cut;
    }
    return cut;
}

}  // namespace

StreamSource::StreamSource(Team& team, StreamText stream)
    : team_(team), stream_(std::move(stream)), reading_(slotCount(team)) {}

// Reads what the stream has for a piece, into text up to capacity: waits for it up to
// tuning::kStreamPause where it has nothing yet, then takes what it has ready without waiting.
// False where it ended, failed or stayed empty, so that nothing more is read. A wait that fails
// only ends the team's reading: the one-thread reader reads on, and meets any failure itself.
bool StreamSource::readStreamInto(char* text, std::size_t& length, std::size_t capacity) {
    bool gotAny = false;
    while (length < capacity) {
        const std::chrono::milliseconds pause =
            gotAny ? std::chrono::milliseconds(0) : tuning::kStreamPause;
        if (waitUntilReady(stream_.fd, POLLIN, pause) != Wait::ready) {
            return gotAny;
        }
        const ssize_t got = readSome(stream_.fd, std::span(text + length, capacity - length));
        if (got <= 0) {
            ended_ = got == 0;
            readError_ = got < 0 ? errno : 0;
            return false;
        }
        length += static_cast<std::size_t>(got);
        gotAny = true;
    }
    return true;
}

// Fills the slot with its piece: the token carried on, then what was read before, then the
// stream. False where nothing more is to be read: the stream ended, failed or ran dry, or one
// token fills the whole slot.
bool StreamSource::fill(std::size_t index, std::size_t slot, Piece& piece) {
    const std::span<char> text = pieceText(team_, slot);
    const std::size_t carried = carrier_ == nullptr ? 0 : carrier_->length - carrier_->cut;
    if (carried > 0) {
        std::memmove(text.data(), carrier_->text + carrier_->cut, carried);
    }
    piece = Piece{.index = index, .origin = read_, .text = text.data(), .carried = carried};
    piece.length = carried;
    const std::string_view before = std::string_view(stream_.readBefore).substr(readBeforeUsed_);
    const std::size_t fromBefore = std::min(before.size(), text.size() - piece.length);
    if (fromBefore > 0) {
        std::memcpy(text.data() + piece.length, before.data(), fromBefore);
    }
    piece.length += fromBefore;
    readBeforeUsed_ += fromBefore;
    const bool beforeUsedUp = fromBefore == before.size();
    if (beforeUsedUp && fromBefore > 0) {
        // It is all in the slots now: its memory goes back before the storage grows further.
        stream_.readBefore = std::string();
        readBeforeUsed_ = 0;
    }
    bool more = true;
    if (beforeUsedUp) {
        more = readStreamInto(text.data(), piece.length, text.size());
    }
    piece.cut = cutOf(text.data(), piece.length);
    // The block readers may look past the end: what they find there must be initialised.
    std::memset(text.data() + piece.length, 0, kernels::kInputPadding);
    carrier_ = &piece;
    read_ += static_cast<off_t>(piece.cut);
    return more && !(piece.cut == 0 && piece.length == text.size());
}

void StreamSource::readAhead(const PipelineTurns& turns, std::span<Piece> pieces) {
    const std::size_t slots = pieces.size();
    for (std::size_t index = 0;; ++index) {
        turns.awaitSlotFree(index, stopAsked_);
        if (stopAsked_.load(std::memory_order_relaxed)) {
            break;
        }
        const bool more = fill(index, index % slots, pieces[index % slots]);
        piecesRead_.store(index + 1, std::memory_order_relaxed);
        reading_.pass(index);
        if (!more) {
            break;
        }
    }
    reading_.passAll();
}

bool StreamSource::fetch(std::size_t index, std::size_t, Piece&) {
    reading_.awaitCompleted(index + 1);
    return index < piecesRead_.load(std::memory_order_relaxed);
}

// The text that the team read and did not take, in its order: from where the placing stopped
// on, each later piece without the token carried into it, and what it never put in a piece.
// Behind a piece placed whole, that begins with the next piece, which holds the token carried
// on; where no next piece was read, it is the carried token of the piece placed whole, whose
// slot no later piece took.
TextRead StreamSource::handBack(const Placed& placed, std::span<const Piece> pieces) const {
    const std::size_t piecesRead = piecesRead_.load(std::memory_order_relaxed);
    std::size_t firstPiece = placed.untakenPiece;
    std::size_t firstByte = placed.untakenByte;
    if (firstPiece >= piecesRead && placed.lastWholePiece != kNoPiece) {
        firstPiece = placed.lastWholePiece;
        firstByte = pieces[firstPiece % pieces.size()].cut;
    }
    std::vector<const Piece*> untaken;
    for (const Piece& piece : pieces) {
        if (piece.index != kNoPiece && piece.index >= firstPiece && piece.index < piecesRead) {
            untaken.push_back(&piece);
        }
    }
    std::sort(untaken.begin(), untaken.end(),
              [](const Piece* a, const Piece* b) { return a->index < b->index; });
    const auto textFrom = [&](const Piece& piece) {
        const std::size_t from = piece.index == firstPiece ? firstByte : piece.carried;
        return std::string_view(piece.text + from, piece.length - from);
    };
    const std::string_view before = std::string_view(stream_.readBefore).substr(readBeforeUsed_);
    std::size_t bytes = before.size();
    for (const Piece* piece : untaken) {
        bytes += textFrom(*piece).size();
    }
    TextRead read{.values = 0, .next = 0, .untaken = {}, .ended = ended_, .readError = readError_};
    read.untaken.reserve(bytes);  // at once: this may be many pieces' worth
    for (const Piece* piece : untaken) {
        read.untaken += textFrom(*piece);
    }
    read.untaken += before;
    return read;
}

}  // namespace quadra
