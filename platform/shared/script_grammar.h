// The two lists that script a run, the same on every layer:
//   keys    comma-separated KEY@WHEN: KEY esc (01h), esc-up (81h), 0xHH or
//           ctrl-break; WHEN start, N (the N-th poll, from 1) or Nms
//   points  comma-separated N (frame N, from 1), mode or exit
// Blanks (spaces and tabs) around an item are dropped, and a list of blanks
// is empty.  Freestanding: the DOS build has no C++ library.  Number is the
// unsigned type the layer counts in; a larger N is refused.
#pragma once

#include <cstdint>

namespace script {

template <typename Number>
struct Key {
    enum class Kind : std::uint8_t { Scan, CtrlBreak };
    enum class When : std::uint8_t { Start, Poll, Milliseconds };
    Kind kind = Kind::Scan;
    std::uint8_t code = 0;  // the scan code, for Kind::Scan
    When when = When::Start;
    Number at = 0;  // poll number or milliseconds
};

template <typename Number>
struct Point {
    enum class Kind : std::uint8_t { Frame, Mode, Exit };
    Kind kind = Kind::Frame;
    Number frame = 0;
};

// [begin, end) of a list.
struct Span {
    const char* begin;
    const char* end;

    bool Is(const char* word) const {
        const char* p = begin;
        while (p < end && *word != '\0' && *p == *word) ++p, ++word;
        return p == end && *word == '\0';
    }
    bool Blank() const {
        for (const char* p = begin; p < end; ++p) {
            if (*p != ' ' && *p != '\t') return false;
        }
        return true;
    }
};

inline Span Trimmed(Span span) {
    while (span.begin < span.end && (*span.begin == ' ' || *span.begin == '\t')) ++span.begin;
    while (span.end > span.begin && (span.end[-1] == ' ' || span.end[-1] == '\t')) --span.end;
    return span;
}

// Decimal digits only, and at least one.
template <typename Number>
bool Decimal(Span span, Number& value) {
    if (span.begin == span.end) return false;
    constexpr Number Largest = static_cast<Number>(~Number{0});
    value = 0;
    for (const char* p = span.begin; p < span.end; ++p) {
        if (*p < '0' || *p > '9') return false;
        const Number digit = static_cast<Number>(*p - '0');
        if (value > (Largest - digit) / 10) return false;
        value = static_cast<Number>(value * 10 + digit);
    }
    return true;
}

// 0x or 0X, then two hex digits.
inline bool HexByte(Span span, std::uint8_t& value) {
    if (span.end - span.begin != 4 || span.begin[0] != '0' || (span.begin[1] != 'x' && span.begin[1] != 'X')) {
        return false;
    }
    value = 0;
    for (const char* p = span.begin + 2; p < span.end; ++p) {
        const char c = *p;
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return false;
        value = static_cast<std::uint8_t>(value << 4 | digit);
    }
    return true;
}

// Calls item(span) for each comma-separated item, trimmed; false as soon as
// one is refused.
template <typename Item>
bool EachItem(Span list, Item&& item) {
    if (list.Blank()) return true;
    while (true) {
        const char* comma = list.begin;
        while (comma < list.end && *comma != ',') ++comma;
        if (!item(Trimmed(Span{list.begin, comma}))) return false;
        if (comma == list.end) return true;
        list.begin = comma + 1;
    }
}

template <typename Number>
bool ParseKey(Span item, Key<Number>& key) {
    const char* at = item.begin;
    while (at < item.end && *at != '@') ++at;
    if (at == item.end) return false;
    const Span name{item.begin, at};
    Span when{at + 1, item.end};
    key = Key<Number>{};
    if (name.Is("esc")) key.code = 0x01;
    else if (name.Is("esc-up")) key.code = 0x81;
    else if (name.Is("ctrl-break")) key.kind = Key<Number>::Kind::CtrlBreak;
    else if (!HexByte(name, key.code)) return false;

    if (when.Is("start")) return true;
    if (when.end - when.begin > 2 && when.end[-2] == 'm' && when.end[-1] == 's') {
        key.when = Key<Number>::When::Milliseconds;
        when.end -= 2;
        return Decimal(when, key.at);
    }
    key.when = Key<Number>::When::Poll;
    return Decimal(when, key.at) && key.at >= 1;
}

// take(key) for each key in the order written; it may refuse one (false).
template <typename Number, typename Take>
bool ParseKeys(Span list, Take&& take) {
    return EachItem(list, [&take](Span item) {
        Key<Number> key;
        return ParseKey(item, key) && take(key);
    });
}

// take(point) for each point in the order written; it may refuse one.
template <typename Number, typename Take>
bool ParsePoints(Span list, Take&& take) {
    return EachItem(list, [&take](Span item) {
        Point<Number> point;
        if (item.Is("mode")) {
            point.kind = Point<Number>::Kind::Mode;
        } else if (item.Is("exit")) {
            point.kind = Point<Number>::Kind::Exit;
        } else if (!Decimal(item, point.frame) || point.frame < 1) {
            return false;
        }
        return take(point);
    });
}

}  // namespace script
