/*
 * Tests the packed block that carries a picture, a sprite and a palette: how rows become run
 * pairs, which art is refused, how the block is laid out and how it is read back. Most tests start
 * from generated art with a known number of runs, change a detail and compare the pairs, the
 * pixels or the error text. The block holds the sprite first, then a pair stream of fixed length,
 * then the palette. Expansion is also tested alone, on streams written by hand, since the encoder
 * would not produce some of them.
 */
#include "assetlib/trailer_codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>

#include "test_support.h"

namespace zelmot {
namespace {

using ::testing::HasSubstr;
using testing::PictureWithRuns;
using testing::SampleSprite;
using namespace trailer;

// Only an AssetError counts as a refusal; any other exception escapes and fails the test. When
// nothing is thrown, the returned text matches none of the expected parts, so the failure shows
// that the input was accepted.
std::string RefusalMessage(const std::function<void()>& f) {
    try {
        f();
    } catch (const AssetError& e) {
        return e.what();
    }
    return "(accepted)";
}

// Takes a block with nothing in front of it, since the stream is found by skipping the sprite's
// bytes from the start. Each pair is two bytes, the run length less one and then the index; the
// stream's length is even, so i + 1 stays inside it.
std::vector<RunPair> PairsOf(std::span<const std::uint8_t> block) {
    std::vector<RunPair> pairs;
    const auto stream = block.subspan(SpriteBytes, StreamBytes);
    for (std::size_t i = 0; i < stream.size(); i += 2) pairs.push_back({stream[i], stream[i + 1]});
    return pairs;
}

// --- run-length encoding ---------------------------------------------------

struct RowCase {
    const char* name;
    std::vector<std::pair<std::size_t, std::uint8_t>> runs;  // length, value
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as RowCase.
// Without it a failure would print the case as raw bytes.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class EncodeRow : public ::testing::TestWithParam<RowCase> {};

// Each case paints row 7 with the given runs (the other rows are two runs
// each) and expects exactly those runs back for that row.
TEST_P(EncodeRow, GivesTheRowsRunsBack) {
    // The smallest valid picture, two runs of 160 in each row, makes the position of a row's pairs
    // easy to work out: row y starts at pair 2 * y.
    IndexedImage img = PictureWithRuns(2 * PictureHeight);
    std::size_t x = 0;
    for (const auto& [length, value] : GetParam().runs) {
        for (std::size_t i = 0; i < length; ++i) img.At(x++, 7) = value;
    }
    // The lengths of a case must add up to a full row, as in 1 + 1 + 256 + 61 + 1 = 320; otherwise
    // old pixels would remain and add runs of their own.
    ASSERT_EQ(x, PictureWidth);
    const std::vector<RunPair> pairs = EncodePicture(img);
    ASSERT_EQ(pairs.size(), 2 * (PictureHeight - 1) + GetParam().runs.size());
    for (std::size_t i = 0; i < GetParam().runs.size(); ++i) {
        const auto& [length, value] = GetParam().runs[i];
        // Rows 0 to 6 give two pairs each, so row 7 starts at pair 14. A length is stored less
        // one, so that 256 fits in a byte as 255.
        EXPECT_EQ(pairs[14 + i], (RunPair{static_cast<std::uint8_t>(length - 1), value})) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, EncodeRow,
                         ::testing::Values(RowCase{"LongestRunFirst", {{256, 15}, {64, 2}}},
                                           RowCase{"LongestRunLast", {{64, 2}, {256, 15}}},
                                           RowCase{"SinglePixels", {{1, 3}, {1, 4}, {256, 15}, {61, 2}, {1, 3}}},
                                           RowCase{"SameValueApart", {{100, 9}, {20, 10}, {200, 9}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Encode, RunsStopAtTheRowEndEvenWhenTheNextRowGoesOn) {
    IndexedImage img = PictureWithRuns(2 * PictureHeight);
    for (std::size_t x = 0; x < PictureWidth; ++x) {
        img.At(x, 0) = x < 160 ? 3 : 4;
        img.At(x, 1) = x < 160 ? 4 : 3;  // row 1 starts with row 0's last value
    }
    const std::vector<RunPair> pairs = EncodePicture(img);
    // Pair 1 ends row 0 and pair 2 starts row 1. Both are 160 pixels of index 4, and an encoder
    // that ran on past the row end would join them into one stretch of 320.
    EXPECT_EQ(pairs[1], (RunPair{159, 4}));
    EXPECT_EQ(pairs[2], (RunPair{159, 4}));
}

TEST(Encode, SplitsRunsLongerThan256) {
    IndexedImage img = PictureWithRuns(2 * PictureHeight);
    for (std::size_t x = 0; x < PictureWidth; ++x) {
        img.At(x, 0) = x < 63 ? 3 : 15;  // 63 + 257
        img.At(x, 1) = 9;                // the whole row
    }
    const std::vector<RunPair> pairs = EncodePicture(img);
    // Row 0 needs three pairs (63, then 257 as 256 + 1), row 1 needs two (320 as 256 + 64) and the
    // other 198 rows two each: 3 + 2 + 396 = 401.
    ASSERT_EQ(pairs.size(), 2 * PictureHeight + 1);
    EXPECT_THAT(std::vector<RunPair>(pairs.begin(), pairs.begin() + 5),
                ::testing::ElementsAre(RunPair{62, 3}, RunPair{255, 15}, RunPair{0, 15}, RunPair{255, 9},
                                       RunPair{63, 9}));
    // Pairs 1 and 2, like pairs 3 and 4, are neighbours with the same index; reading the block
    // back shows that such a split restores the row.
    const auto block = BuildTrailer(img, SampleSprite(), StandardPalette());
    EXPECT_EQ(ReadTrailer(block).picture.pixels, img.pixels);
}

// --- checks ----------------------------------------------------------------

struct RefusalCase {
    const char* name;
    // Changes valid art in place, so the refusal comes from this one change.
    std::function<void(IndexedImage& picture, IndexedImage& sprite)> spoil;
    std::vector<std::string> expected;  // parts of the message
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, NamesTheProblem) {
    // 4000 runs are far below the 13117 pairs that fit, so a case meets the budget check only when
    // it replaces the picture on purpose.
    IndexedImage picture = PictureWithRuns(4000);
    IndexedImage sprite = SampleSprite();
    GetParam().spoil(picture, sprite);
    const std::string message = RefusalMessage([&] { BuildTrailer(picture, sprite, StandardPalette()); });
    for (const std::string& part : GetParam().expected) EXPECT_THAT(message, HasSubstr(part));
}

// The cases sit just outside the limits: one row too few, one column too many, index 1 or 16 in a
// picture that takes 2-15, one pair over the budget. Some spoil the first or the last pixel, so a
// scan that stops short would be noticed. Index 255 is allowed in the sprite, as transparency, but
// not in the picture.
INSTANTIATE_TEST_SUITE_P(
    Art, Refusal,
    ::testing::Values(
        RefusalCase{"PictureTooSmall",
                    [](auto& p, auto&) { p = IndexedImage(320, 199, 15); },
                    {"picture", "320x199", "320x200"}},
        RefusalCase{
            "SpriteTooWide", [](auto&, auto& s) { s = IndexedImage(71, 20, 255); }, {"sprite", "71x20", "70x20"}},
        RefusalCase{"PictureIndexBelowRange",
                    [](auto& p, auto&) { p.At(5, 9) = 1; },
                    {"picture", "index 1", "column 5, row 9", "2-15"}},
        RefusalCase{
            "PictureIndexAboveRange", [](auto& p, auto&) { p.At(319, 199) = 16; }, {"index 16", "column 319, row 199"}},
        RefusalCase{"PictureTransparent", [](auto& p, auto&) { p.At(0, 0) = 255; }, {"picture", "index 255"}},
        RefusalCase{"SpriteIndexBelowRange",
                    [](auto&, auto& s) { s.At(69, 19) = 3; },
                    {"sprite", "index 3", "column 69, row 19", "4-15"}},
        RefusalCase{"SpriteIndexAboveRange", [](auto&, auto& s) { s.At(0, 0) = 254; }, {"sprite", "index 254"}},
        RefusalCase{"OverBudget",
                    [](auto& p, auto&) { p = PictureWithRuns(PairCount + 1); },
                    {"needs 13118 pairs", "13117 fit"}},
        RefusalCase{
            "FarOverBudget", [](auto& p, auto&) { p = PictureWithRuns(64000); }, {"needs 64000 pairs", "13117 fit"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the block -------------------------------------------------------------

// Walks the stream of a packed block: where each pair starts, in pixels.
struct Walk {
    std::vector<RunPair> pairs;
    std::vector<std::size_t> start;
    // The pairs are declared before the starts and so are filled first, which the loop relies on.
    explicit Walk(std::span<const std::uint8_t> block) : pairs(PairsOf(block)) {
        std::size_t p = 0;
        for (const RunPair& pair : pairs) {
            start.push_back(p);
            // The count is the length less one: a first pair with count 159 covers pixels 0 to
            // 159, and the next one starts at 160.
            p += pair.count + 1u;
        }
    }
};

class Packed : public ::testing::TestWithParam<std::size_t> {};

// Whatever the picture needs, the stream is filled to the fixed pair count
// with pairs that start past the picture, and no two neighbours share a
// value within a row or in the filler.
TEST_P(Packed, FillsTheStreamOnlyPastThePicture) {
    const IndexedImage picture = PictureWithRuns(GetParam());
    const std::vector<std::uint8_t> block = BuildTrailer(picture, SampleSprite(), StandardPalette());
    ASSERT_EQ(block.size(), TrailerBytes);
    const Walk walk(block);
    ASSERT_EQ(walk.pairs.size(), PairCount);
    for (std::size_t i = 0; i < PairCount; ++i) {
        // The parameter is the number of pairs the picture itself needs. With 400, pairs 0 to 399
        // start inside the picture and the other 12717 are filler.
        if (i < GetParam()) {
            EXPECT_LT(walk.start[i], PictureSize) << "pair " << i;
        } else {
            EXPECT_GE(walk.start[i], PictureSize) << "pair " << i;
        }
        // Equal neighbours are allowed where a picture row starts, since runs end with the row.
        // The first filler pair starts at 64000, also a multiple of 320, but the second condition
        // excludes it, so it must differ from the picture's last pair.
        const bool rowStart = walk.start[i] % PictureWidth == 0 && walk.start[i] < PictureSize;
        if (i > 0 && !rowStart) {
            EXPECT_NE(walk.pairs[i].value, walk.pairs[i - 1].value) << "pair " << i;
        }
    }
}

// The fewest runs a picture can have, a picture that leaves room for one filler pair, and one that
// leaves room for none.
INSTANTIATE_TEST_SUITE_P(Budgets, Packed,
                         ::testing::Values(std::size_t{400}, std::size_t{13116}, std::size_t{PairCount}));

TEST(Pack, RoundTripGivesTheArtBack) {
    const IndexedImage picture = PictureWithRuns(9000);
    const IndexedImage sprite = SampleSprite();
    // The bytes in front show that the reader finds the block from the end of the file; its start
    // is at 1234 here, not at 0.
    std::vector<std::uint8_t> file(1234, 0xAB);  // an executable in front
    const std::vector<std::uint8_t> block = BuildTrailer(picture, sprite, StandardPalette());
    file.insert(file.end(), block.begin(), block.end());

    const Unpacked u = ReadTrailer(file);
    EXPECT_EQ(u.picture.pixels, picture.pixels);
    EXPECT_EQ(u.sprite.pixels, sprite.pixels);
    EXPECT_EQ(u.palette, StandardPalette());
    EXPECT_EQ(u.stats.pairs, PairCount);
    EXPECT_EQ(u.stats.picturePairs, 9000u);
    // A filler pair yields one pixel: 13117 - 9000 = 4117 of them make 68117 pixels in all, of
    // which 64000 belong to the picture.
    EXPECT_EQ(u.stats.pixels, PictureSize + (PairCount - 9000));
    EXPECT_FALSE(u.stats.runsCrossRows);
}

TEST(Pack, PaletteIsTheGreyRampThenBlackThenWhite) {
    const std::vector<std::uint8_t> block = BuildTrailer(PictureWithRuns(400), SampleSprite(), StandardPalette());
    // The palette is the last part of the block, three bytes an entry, so entry 255 takes its
    // final three bytes.
    const auto palette = std::span(block).subspan(TrailerBytes - PaletteBytes);
    // Samples of the three parts: entries 0-15 rise from 0 to 63, 16-31 repeat that ramp, and from
    // 32 on all is black up to the white at 255.
    const std::pair<std::size_t, std::uint8_t> entries[] = {{0, 0},   {1, 4},   {2, 8},   {4, 17},  {8, 34},  {12, 51},
                                                            {14, 59}, {15, 63}, {16, 0},  {17, 4},  {20, 17}, {31, 63},
                                                            {32, 0},  {100, 0}, {254, 0}, {255, 63}};
    for (const auto& [entry, grey] : entries) {
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_EQ(palette[entry * 3 + c], grey) << "entry " << entry << " component " << c;
        }
    }
}

// --- reading a block -------------------------------------------------------

TEST(Read, RefusesAFileShorterThanTheBlock) {
    // One byte short is the nearest miss; the message must give both the size found, 28401, and
    // the size needed, 28402.
    const std::vector<std::uint8_t> file(TrailerBytes - 1, 0);
    const std::string message = RefusalMessage([&] { ReadTrailer(file); });
    EXPECT_THAT(message, HasSubstr("28401"));
    EXPECT_THAT(message, HasSubstr("28402"));
}

// The intro's loader reads a whole stream and no less.
TEST(Read, RefusesToExpandAStreamOfAnotherLength) {
    IndexedImage picture(PictureWidth, PictureHeight);
    // One pair short, but still an even number of bytes, so only the total length can be wrong.
    const std::vector<std::uint8_t> stream(StreamBytes - 2, 0);
    EXPECT_THAT(RefusalMessage([&] { ExpandStream(stream, picture); }), HasSubstr("26234 bytes"));
}

// Streams written by hand, to see how expansion treats pixels it falls
// short of, pixels past the picture and runs across rows.
struct StreamCase {
    const char* name;
    std::vector<RunPair> head;  // the rest of the pairs are (0, 9)
    // What the whole stream yields, including pixels past the picture's end.
    std::size_t pixels;
    std::size_t longest;
    bool crossesRows;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class Expand : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Expand, CountsWhatTheStreamYields) {
    std::vector<std::uint8_t> stream;
    for (const RunPair& p : GetParam().head) {
        stream.push_back(p.count);
        stream.push_back(p.value);
    }
    // Single pixels of index 9 fill the stream to its full length, because ExpandStream refuses
    // any other. An empty head thus gives 13117 runs of one pixel.
    while (stream.size() < StreamBytes) {
        stream.push_back(0);
        stream.push_back(9);
    }
    // No stream here holds index 77, so a pixel that still has it was not written.
    IndexedImage picture(PictureWidth, PictureHeight, 77);
    const StreamStats s = ExpandStream(stream, picture);
    EXPECT_EQ(s.pixels, GetParam().pixels);
    EXPECT_EQ(s.longestRun, GetParam().longest);
    EXPECT_EQ(s.runsCrossRows, GetParam().crossesRows);
    // Pixels past the picture count in s.pixels but are not stored, so the number written stops at
    // 64000. For AllSingles it is 13117, which leaves 50883 pixels untouched.
    const std::size_t yielded = std::min(s.pixels, PictureSize);
    const std::size_t untouched =
        static_cast<std::size_t>(std::count(picture.pixels.begin() + static_cast<std::ptrdiff_t>(yielded),
                                            picture.pixels.end(), std::uint8_t{77}));
    EXPECT_EQ(untouched, PictureSize - yielded) << "pixels the stream does not reach stay as they were";
    const std::size_t counted = std::accumulate(s.indexCounts.begin(), s.indexCounts.end(), std::size_t{0});
    EXPECT_EQ(counted, yielded) << "only pixels inside the picture are counted";
}

// Two runs of 256 cover pixels 0 to 511, and the second crosses the row end at 320. Runs of 256
// and 64 fill a row exactly, so the longest run is the same but none crosses. In the last case the
// 12867 single pixels after the full picture still count, for 76867 in all.
INSTANTIATE_TEST_SUITE_P(
    Streams, Expand,
    ::testing::Values(StreamCase{"AllSingles", {}, PairCount, 1, false},
                      StreamCase{"LongRunsCrossRows", {{255, 4}, {255, 5}}, PairCount - 2 + 512, 256, true},
                      StreamCase{
                          "RowSizedRuns", {{255, 4}, {63, 5}, {255, 6}, {63, 7}}, PairCount - 4 + 640, 256, false},
                      // 250 pairs of 256 reach exactly 64000; the rest is dropped.
                      StreamCase{"FullPictureThenDropped", std::vector<RunPair>(250, RunPair{255, 3}),
                                 64000 + PairCount - 250, 256, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelmot
