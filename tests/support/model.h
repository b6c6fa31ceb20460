#pragma once

// Deliberately simple models of what the console programs do, written from their rules one
// character at a time, to hold the fast code to: the tests and the fuzz targets use them.

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace model {

// Reads integers from a text by the reading rule: white space skipped, an optional sign, then
// all the digits, saturated to 32 bits; where no integer begins, 0 now and ever after.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::int32_t next() {
        while (!stopped_ && at_ < text_.size() && isSpace(text_[at_])) {
            ++at_;
        }
        std::size_t digits = at_;
        if (digits < text_.size() && (text_[digits] == '+' || text_[digits] == '-')) {
            ++digits;
        }
        if (stopped_ || digits >= text_.size() || !isDigit(text_[digits])) {
            stopped_ = true;
            return 0;
        }
        tokenStart_ = at_;
        const bool negative = text_[at_] == '-';
        std::int64_t magnitude = 0;
        for (at_ = digits; at_ < text_.size() && isDigit(text_[at_]); ++at_) {
            magnitude = std::min<std::int64_t>(magnitude * 10 + (text_[at_] - '0'), 1LL << 31);
        }
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(
            negative ? -magnitude : magnitude, std::numeric_limits<std::int32_t>::min(),
            std::numeric_limits<std::int32_t>::max()));
    }

    bool stopped() const { return stopped_; }
    // The text of the integer read last, as typed.
    std::string_view lastToken() const { return text_.substr(tokenStart_, at_ - tokenStart_); }
    // Where the text that stopped the reading begins (or the end of the text).
    std::string_view rest() const { return text_.substr(at_); }

  private:
    static bool isSpace(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t tokenStart_ = 0;
    bool stopped_ = false;
};

inline std::vector<std::int32_t> reads(std::string_view text, std::size_t count) {
    Reader reader(text);
    std::vector<std::int32_t> values;
    for (std::size_t i = 0; i < count; ++i) {
        values.push_back(reader.next());
    }
    return values;
}

// What a text ends as where a read fails right behind it: without a token that the failure
// cuts, since the digits behind the failure can't be known.
inline std::string_view textBeforeFailedRead(std::string_view text) {
    const std::size_t lastSpace = text.find_last_of(" \t\n\r\v\f");
    return text.substr(0, lastSpace == std::string_view::npos ? 0 : lastSpace + 1);
}

inline std::string decimal(std::int64_t value) {
    char digits[24];
    return {digits, std::to_chars(digits, digits + sizeof digits, value).ptr};
}

// What the echo of one matrix writes, header line included.
inline std::string echo(char label, const std::vector<std::int32_t>& elements, std::int32_t order) {
    std::string text = std::string("\nMatrix ") + label + ":\n";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        text += decimal(elements[i]) + '\t';
        if ((i + 1) % static_cast<std::size_t>(order) == 0) {
            text += '\n';
        }
    }
    return text;
}

struct Run {
    std::string output;
    std::string errors;
    int status;
};

// A text as a message quotes it: at most 20 bytes, escaped, between double quotes, with "..."
// before the closing quote where the text is longer.
inline constexpr std::size_t kQuotedBytes = 20;
inline std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text.substr(0, kQuotedBytes)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += std::string("\\") + c;
        } else if (byte >= 32 && byte <= 126) {
            out += c;
        } else {
            static const char kHex[] = "0123456789abcdef";
            out += std::string("\\x") + kHex[byte / 16] + kHex[byte % 16];
        }
    }
    return out + (text.size() > kQuotedBytes ? "...\"" : "\"");
}

// The message for the first value that could not be read: the text that stood in its place,
// up to its line's end (cut where that is more than 20 bytes), or else the end of the input; a
// byte-order mark in front of the order is named.
inline std::string missingValueMessage(const std::string& need, std::string_view rest) {
    rest = rest.substr(0, rest.find_first_of("\r\n"));
    if (rest.empty()) {
        return "the input ended at " + need;
    }
    std::string message = need + " is not a number: " + quoted(rest);
    if (need == "the order" && rest.starts_with("\xef\xbb\xbf")) {
        message += " (the input begins with a UTF-8 byte-order mark: save it without one)";
    }
    return message;
}

// The whole dialogue for the given labels ("AB" for quadra, "A" for quadra-mono).
inline Run dialogue(std::string_view input, std::string_view labels, std::int32_t largestOrder,
                    std::string_view program) {
    Reader reader(input);
    Run run{"Enter the order of the matrix: ", "", 0};
    std::string missing;  // what the first value that could not be read was needed for
    const std::int32_t order = reader.next();
    if (reader.stopped()) {
        missing = "the order";
    }
    if (order > largestOrder) {
        run.errors = std::string(program) + ": order " + quoted(reader.lastToken()) +
                     " is too large (the largest is " + decimal(largestOrder) + ")\n";
        run.status = 1;
        return run;
    }
    const std::int32_t side = std::max(order, 0);
    std::vector<std::vector<std::int32_t>> matrices;
    for (const char label : labels) {
        run.output += std::string("\nEnter the elements of matrix ") + label + ": ";
        matrices.emplace_back();
        const std::int64_t count = std::int64_t{side} * side;
        for (std::int64_t i = 0; i < count; ++i) {
            matrices.back().push_back(reader.next());
            if (reader.stopped() && missing.empty()) {
                missing =
                    "element " + decimal(i + 1) + " of " + decimal(count) + " of matrix " + label;
            }
        }
    }
    for (std::size_t m = 0; m < labels.size(); ++m) {
        run.output += echo(labels[m], matrices[m], side);
    }
    for (std::size_t m = 0; m < labels.size(); ++m) {
        std::int64_t sum = 0;
        for (std::int32_t d = 0; d < side; ++d) {
            sum += matrices[m][static_cast<std::size_t>(d) * static_cast<std::size_t>(side + 1)];
        }
        // Two's-complement wrap-around, written out as arithmetic.
        sum = ((sum % (1LL << 32)) + (1LL << 32)) % (1LL << 32);
        if (sum >= (1LL << 31)) {
            sum -= 1LL << 32;
        }
        run.output += std::string("The sum of diagonal elements of ") + labels[m] + " is " +
                      decimal(sum) + "\n";
    }
    if (!missing.empty()) {
        run.errors =
            std::string(program) + ": " + missingValueMessage(missing, reader.rest()) + "\n";
        run.status = 1;
    }
    return run;
}

}  // namespace model
