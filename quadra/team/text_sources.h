#pragma once

// The two forms of text that the team reads, as the reading in text_reading.cpp sees them:
// each fetches piece k's text into a slot and, once the reading is done, says where the
// one-thread reader goes on. For this folder's sources alone.

#include <sys/types.h>

#include <cstddef>
#include <limits>
#include <span>
#include <string_view>

#include "kernels/kernel_set.h"
#include "storage/element_storage.h"
#include "team/team.h"
#include "team/text_reading.h"
#include "team/turns.h"

namespace quadra {

inline constexpr std::size_t kNoPiece = std::numeric_limits<std::size_t>::max();

// A piece's text in its slot, and what reading it gave.
struct Piece {
    std::size_t index = kNoPiece;
    off_t origin = 0;  // where text[0] stands in the input
    const char* text = nullptr;
    std::size_t length = 0;   // the bytes of text that the piece holds
    std::size_t cut = 0;      // text[0, cut) holds its whole tokens; the rest is carried on
    std::size_t carried = 0;  // bytes at its front carried from the piece before
    bool readable = true;     // false: its text could not be had or cut
    kernels::ReadProgress progress{0, 0};
    bool complete = false;  // every token before the cut was read
};

// What the steps in turn hand on to one another: the values placed, and where the text not
// taken begins, at a byte of a piece and at an offset in the input.
struct Placed {
    std::size_t values = 0;
    bool stopped = false;  // no later piece is placed
    std::size_t untakenPiece = 0;
    std::size_t untakenByte = 0;
    off_t untakenAt = 0;
    std::size_t lastWholePiece = kNoPiece;  // the last piece placed whole, if any
};

// A file: piece k is the text from the first cut at or behind begin + k * pieceBytes to the
// first cut at or behind the next such mark, where a cut is a place just behind white space (or
// the end of the file), so that no token is split.
class FileSource {
  public:
    FileSource(Team& team, const FileText& file, std::size_t pieceBytes);
    static constexpr bool kReadInTurn = false;  // each piece is fetched where it is worked on
    std::size_t pieceCount() const;
    off_t firstOffset() const { return file_.begin; }
    // Fetches the piece into the slot: false where no piece from this one on holds text. A piece
    // whose text could not be had or cut is not readable.
    bool fetch(std::size_t index, std::size_t slot, Piece& piece);
    TextRead handBack(const Placed& placed, std::span<const Piece> pieces) const;

  private:
    off_t firstCut(const char* text, off_t low, off_t high, off_t mark) const;

    Team& team_;
    FileText file_;
    std::size_t pieceBytes_;
};

// A stream: one member reads it piece by piece in their order, each into its slot as soon as the
// slot is free, behind the unfinished token carried from the piece before and cut behind its
// last white space, while the others read the pieces into values. What was read before comes
// first. A member that reads the stream in turn, unlike one that only parses, keeps the pipe
// drained while the others work.
class StreamSource {
  public:
    static constexpr bool kReadInTurn = true;  // by one member, ahead of the others
    StreamSource(Team& team, StreamText stream);
    std::size_t pieceCount() const { return PieceClaims::kUnbounded; }
    off_t firstOffset() const { return 0; }
    // The reader's part, before it works on pieces like the others: reads each piece into its
    // slot as soon as the pipeline frees it, until nothing more is to be read or the placing
    // stops.
    void readAhead(const PipelineTurns& turns, std::span<Piece> pieces);
    // Waits until the piece has been read, or will not be: false where it will not.
    bool fetch(std::size_t index, std::size_t slot, Piece& piece);
    // The placing has stopped: nothing more is read.
    void stopReading() { stopAsked_.store(true, std::memory_order_relaxed); }
    TextRead handBack(const Placed& placed, std::span<const Piece> pieces) const;

  private:
    bool fill(std::size_t index, std::size_t slot, Piece& piece);
    bool readStreamInto(char* text, std::size_t& length, std::size_t capacity);

    Team& team_;
    StreamText stream_;
    Turns reading_;  // piece k's turn has come once it has been read
    std::atomic<bool> stopAsked_{false};
    std::atomic<std::size_t> piecesRead_{0};
    // Touched by the reader alone, and once the team is done.
    const Piece* carrier_ = nullptr;  // the piece whose unfinished token comes next
    off_t read_ = 0;                  // the bytes put in pieces so far
    std::size_t readBeforeUsed_ = 0;
    bool ended_ = false;
    int readError_ = 0;
};

}  // namespace quadra
