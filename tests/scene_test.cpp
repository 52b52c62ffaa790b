// The graphics scene: buffers and reveal, the sprite compositor, the orbit
// tables, the palette fade.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "assets/trailer.h"
#include "intro/globals.h"
#include "machine_fixture.h"
#include "platform/platform.h"
#include "scene/scene.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZELMOT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELMOT_ASAN 1
#endif
#endif
#ifdef ZELMOT_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace zelmot_test {
namespace {

// Runs the drawing code against memory buffers and a simulated screen and compares the resulting
// bytes with expectations worked out on their own. SceneTest allocates the buffers, fills the
// background and sets the video mode; SpriteTest adds a sprite and a pixel-by-pixel model, so that
// a draw and the model start from the same picture. SpriteLetterTest points the same globals at
// static arrays of its own, where AddressSanitizer can fence off regions. Buffers and loop
// counters are globals, so what one draw leaves is there for the next until CopyBackground or
// Prepare starts afresh.
class SceneTest : public MachineTest {
protected:
    // The buffers have to be allocated before the loop pokes into them, and the machine set up
    // before either.
    void SetUp() override {
        MachineTest::SetUp();
        AllocateBuffers();
        for (int i = 0; i < 64000; ++i) {
            // Values run from 2 to 15, so a background byte can't be mistaken for a 0, a 255 or
            // one of the sprite's colours. The row number is added so that neighbouring rows
            // differ: offset 1 gives 3, while offset 321, just below it, gives 2 + 322 % 14 = 2. A
            // picture copied one row off therefore shows up in the comparison.
            BackgroundBuffer.Poke(static_cast<std::uint16_t>(i), static_cast<std::uint8_t>(2 + (i / 320 + i) % 14));
        }
        SetVideoMode(0x13);
    }
    // Takes a snapshot of 64000 bytes, one 320 x 200 screen at a byte a pixel. The buffer must be
    // allocated, as its pointer is read without a check.
    std::vector<std::uint8_t> Bytes(FarBuffer b) const { return {b.bytes, b.bytes + 64000}; }
    std::vector<std::uint8_t> Screen() const { return {machine().vga.Graphics(), machine().vga.Graphics() + 64000}; }
    vpc::Machine& machine() const { return vpc::Machine::Get(); }
};

TEST_F(SceneTest, RevealSlidesThePictureUpInTwoHundredCopies) {
    // Each copy to graphics memory is recorded as its start offset and byte count.
    std::vector<std::pair<std::uint16_t, std::uint32_t>> copies;
    std::vector<std::uint8_t> afterStep100;
    machine().WatchGraphics([&](std::uint16_t offset, std::uint32_t count) {
        copies.emplace_back(offset, count);
        // Offset 32000 is row 100, where the lower half of the screen is covered. Taking the
        // screen inside the callback catches that moment, which later copies overwrite.
        if (offset == 100 * 320) afterStep100 = Screen();
    });
    RevealPicture();
    // The callback holds references to this test's local vectors, so it is removed before an
    // ASSERT can leave the function.
    machine().WatchGraphics(nullptr);

    ASSERT_EQ(copies.size(), 200u);
    // The first copy is one row at the bottom of the screen: 199 * 320 = 63680. The last starts at
    // 0 and covers all 200 rows.
    EXPECT_EQ(copies.front(), (std::pair<std::uint16_t, std::uint32_t>{63680, 320}));
    EXPECT_EQ(copies.back(), (std::pair<std::uint16_t, std::uint32_t>{0, 64000}));
    ASSERT_EQ(afterStep100.size(), 64000u);
    const std::vector<std::uint8_t> picture = Bytes(BackgroundBuffer);
    // Halfway through, the upper 100 rows are still black, and the lower 100 show the top half of
    // the picture, not its bottom half. That is what tells sliding up from uncovering in place.
    EXPECT_TRUE(std::all_of(afterStep100.begin(), afterStep100.begin() + 32000, [](auto b) { return b == 0; }));
    EXPECT_TRUE(std::equal(picture.begin(), picture.begin() + 32000, afterStep100.begin() + 32000));
    EXPECT_EQ(Screen(), picture);
}

TEST_F(SceneTest, CopiesAreWholeScreens) {
    CopyBackground();
    EXPECT_EQ(Bytes(WorkBuffer), Bytes(BackgroundBuffer));
    // 250 does not occur in the background, so the last check would fail if PresentFrame took its
    // bytes from BackgroundBuffer instead of WorkBuffer.
    WorkBuffer.Poke(1234, 250);
    PresentFrame();
    EXPECT_EQ(Screen(), Bytes(WorkBuffer));
}

TEST_F(SceneTest, BuffersAreReleasedInTheOrderOfAllocation) {
    ScratchFolder folder;
    vpc::Settings s = HeadlessSettings();
    s.tracePath = (folder.path() / "t.jsonl").string();
    // SetUp has already allocated buffers on the first machine. Booting another with a trace file
    // makes the ids start at 1 again and puts just this test's events in the file.
    BootMachine(s);
    AllocateBuffers();
    ReleaseBuffers();
    // The trace is closed before the file is read back, so that the comparison sees it whole.
    machine().trace.Close();
    std::ifstream in(folder.path() / "t.jsonl");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(all,
              "{\"ev\":\"alloc\",\"id\":1,\"size\":64000}\n{\"ev\":\"alloc\",\"id\":2,\"size\":64000}\n"
              "{\"ev\":\"alloc\",\"id\":3,\"size\":64000}\n{\"ev\":\"release\",\"id\":1,\"size\":64000}\n"
              "{\"ev\":\"release\",\"id\":2,\"size\":64000}\n{\"ev\":\"release\",\"id\":3,\"size\":64000}\n");
}

// ---- DrawSprite ---------------------------------------------------------

class SpriteTest : public SceneTest {
protected:
    // The sprite is poked in after the base class has allocated the buffers, and the work buffer
    // starts as a copy of the background.
    void SetUp() override {
        SceneTest::SetUp();
        // Opaque everywhere but a diagonal of 255, a 0 at (5, 5); the bytes
        // outside the 70 x 20 corner are junk that must never show.
        for (int i = 0; i < 64000; ++i) SpriteBuffer.Poke(static_cast<std::uint16_t>(i), 0xEE);
        for (int r = 0; r < 20; ++r) {
            for (int c = 0; c < 70; ++c) {
                // Opaque values lie between 100 and 159, apart from both the background's 2 to 15
                // and the junk 0xEE (238). For example row 1, column 1 gets 100 + 3 + 1 = 104,
                // while row 1, column 6 sums to 7 and gets 255.
                const std::uint8_t v = (r + c) % 7 == 0 ? 255 : static_cast<std::uint8_t>(100 + r * 3 + c % 3);
                SpriteBuffer.Poke(static_cast<std::uint16_t>(r * 320 + c), v);
            }
        }
        // This pixel was opaque before (100 + 15 + 2 = 117); as 0 it shows that 255 alone means
        // transparent.
        SpriteBuffer.Poke(5 * 320 + 5, 0);
        CopyBackground();
    }

    // The compositor's rule, pixel by pixel, with targets off the buffer
    // skipped.
    std::vector<std::uint8_t> Model(std::vector<std::uint8_t> work, int x, int y) {
        // The work buffer comes in by value, so the model paints its own copy and leaves the real
        // one for DrawSprite.
        for (int r = 0; r < 20; ++r) {
            for (int c = 0; c < 70; ++c) {
                // Sums are cut to 16 bits, so they wrap as a 16-bit coordinate does: x = 32767
                // with c = 1 gives -32768, which the next line clips.
                const int ty = static_cast<std::int16_t>(y + r), tx = static_cast<std::int16_t>(x + c);
                // Row 0 and column 0 count as off the buffer too. A sprite at (0, 0) thus loses
                // its first row and first column, and its pixel (1, 1) is the first that can land.
                if (ty <= 0 || tx <= 0 || ty > 199 || tx > 319) continue;
                const std::uint8_t p = SpriteBuffer.Peek(static_cast<std::uint16_t>(r * 320 + c));
                if (p != 255) work[ty * 320 + tx] = p;
            }
        }
        return work;
    }
};

TEST_F(SpriteTest, MatchesThePixelRuleEverywhereIncludingClippedEdges) {
    // clang-format off
    const std::pair<int, int> positions[] = {
        {1, 1},     {0, 0},      {0, 5},     {5, 0},      {-68, 5},   {-69, 5},  {5, -18},
        {5, -19},   {-167, -147}, {-65, -8}, {140, 100},  {250, 180}, {251, 181}, {300, 195},
        {319, 199}, {320, 200},  {-32768, 0}, {32767, 32767}, {0, -32768}, {70, 50},
        // Whole rows in blocks; cut by an edge, blocks moved onto the
        // buffer (some of them wholly off it, at the least width that
        // takes); narrower, pixel by pixel.
        {250, 90},  {251, 90},   {250, 180}, {250, 181},  {1, -5},    {15, 199}, {100, 80}, {2, 3},
        {-15, 61},  {-16, 60},   {-40, 30},  {-53, 31},   {-54, 32},  {256, 100}, {257, 101}, {304, 7},
        {305, 8},   {-60, 9}};
    // clang-format on
    for (const auto& [x, y] : positions) {
        // Every position starts from the plain background; otherwise pixels of the sprite before
        // it would stay in both pictures and could hide a missing draw.
        CopyBackground();
        const std::vector<std::uint8_t> expected = Model(Bytes(WorkBuffer), x, y);
        DrawSprite(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
        ASSERT_EQ(Bytes(WorkBuffer), expected) << "at " << x << "," << y;
    }
}

TEST_F(SpriteTest, TheTelltaleCasesOfClipping) {
    const std::vector<std::uint8_t> background = Bytes(WorkBuffer);
    // Lists the offsets that no longer hold the background. No drawn value occurs in the
    // background, so every pixel drawn is found, and none is missed for having the same colour.
    auto changed = [&] {
        std::vector<int> offsets;
        for (int i = 0; i < 64000; ++i) {
            if (WorkBuffer.Peek(static_cast<std::uint16_t>(i)) != background[i]) offsets.push_back(i);
        }
        return offsets;
    };
    // Just out of reach: the last column lands at -69 + 69 = 0 and the last row at -19 + 19 = 0,
    // and both are clipped.
    DrawSprite(-69, 5);
    DrawSprite(5, -19);
    EXPECT_TRUE(changed().empty());

    DrawSprite(-68, 10);  // only the sprite's column 69, at column 1
    // Column 69 of the sprite is transparent in rows 1, 8 and 15, where r + 69 is a multiple of 7.
    // The other 17 rows must show, hence the check that something changed.
    for (int offset : changed()) EXPECT_EQ(offset % 320, 1);
    EXPECT_FALSE(changed().empty());

    // The draws above left pixels behind, and the checks below compare with the untouched
    // background.
    CopyBackground();
    DrawSprite(1, 1);
    // The sprite's own corner (0, 0) is transparent, so its neighbour in column 1 is looked for
    // instead, at row 1, column 2.
    EXPECT_EQ(WorkBuffer.Peek(1 * 320 + 2), SpriteBuffer.Peek(1));  // the top-left lands at (1, 1)
    EXPECT_EQ(WorkBuffer.Peek(6 * 320 + 6), 0);                     // a 0 pixel is drawn
    EXPECT_EQ(WorkBuffer.Peek(1 * 320 + 1), background[321]);       // a 255 pixel is not

    CopyBackground();
    DrawSprite(140, 100);
    for (int offset : changed()) {
        // The footprint is 70 columns by 20 rows, so its last column is 140 + 69 = 209 and its
        // last row 100 + 19 = 119.
        EXPECT_GE(offset % 320, 140);
        EXPECT_LE(offset % 320, 209);
        EXPECT_GE(offset / 320, 100);
        EXPECT_LE(offset / 320, 119);
    }
    const std::vector<std::uint8_t> once = Bytes(WorkBuffer);
    // Drawing again in the same place must change nothing, since pixels are replaced and not mixed
    // with what is there.
    DrawSprite(140, 100);
    EXPECT_EQ(Bytes(WorkBuffer), once);
}

TEST_F(SpriteTest, TheLastSpriteDrawnIsOnTop) {
    DrawSprite(10, 10);
    // Row 3, column 4 lies on the transparent diagonal (3 + 4 = 7) until it is set to 42. Drawn at
    // (12, 11) it lands at row 14, column 16, where the first sprite had left an opaque 112.
    SpriteBuffer.Poke(3 * 320 + 4, 42);
    DrawSprite(12, 11);
    EXPECT_EQ(WorkBuffer.Peek(14 * 320 + 16), 42);
}

TEST_F(SpriteTest, ItsLoopCountersEndWhereTheLoopsLeaveThem) {
    // Also where nothing is drawn: every row and every block is gone through.
    for (const auto& [x, y] : {std::pair{100, 80}, {-200, -200}, {319, 199}, {-68, 10}, {5, -19}}) {
        // -1 is a value the finished loops don't leave, so a draw that returns early without
        // touching the counters is noticed.
        DrawRow = -1;
        DrawColumn = -1;
        DrawSprite(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
        EXPECT_EQ(DrawRow, 20) << x << "," << y;
        EXPECT_EQ(DrawColumn, 70) << x << "," << y;  // the sprite's width, in blocks or pixels
    }
}

TEST_F(SceneTest, LoopCountersEndWhereTheLoopsLeaveThem) {
    // The counters are set to 0 first, as none of the three loops ends there. The reveal counts
    // down and stops below row 0; the other two count up and stop one past their last index, 720
    // and 16.
    RevealRow = 0;
    RevealPicture();
    EXPECT_EQ(RevealRow, -1);
    OrbitIndex = 0;
    BuildOrbitTables();
    EXPECT_EQ(OrbitIndex, 721);
    FadeIndex = 0;
    FadePaletteStep();
    EXPECT_EQ(FadeIndex, 17);
}

// ---- What the compositor touches ------------------------------------------

// Under AddressSanitizer every byte the compositor may not touch is made a
// fault: SpriteBuffer outside its 70 x 20 corner (so columns 70-79 of its
// rows too), and WorkBuffer outside the sprite's footprint on the buffer,
// row 0 and column 0 included.  Poisoning goes by 8-byte granules, each
// addressable up to some byte: the sprite's rows start on a granule, and
// WorkBuffer is placed in a larger block so that the footprint's first
// column on the buffer starts one, for every position.
class SpriteLetterTest : public MachineTest {
protected:
    // The alignment and the row length of 320, a multiple of 8, put the start of each row on a
    // granule.
    alignas(64) static inline std::uint8_t sprite[64000];
    // Eight spare bytes leave room for Prepare to shift the picture by up to 7.
    alignas(64) static inline std::uint8_t block[64000 + 8];
    static inline std::uint8_t* work = block;

    // Each row's runs of opaque pixels, as first column and length: runs
    // that cross the 16-pixel blocks, end at the row's end, fill it, or are
    // single pixels; some rows wholly transparent.
    static inline const std::vector<std::pair<int, int>> Runs[20] = {{{0, 70}},
                                                                     {},
                                                                     {{0, 1}},
                                                                     {{8, 9}},
                                                                     {{24, 17}},
                                                                     {{0, 8}, {16, 3}, {32, 31}},
                                                                     {{56, 14}},
                                                                     {{64, 6}},
                                                                     {{64, 1}},
                                                                     {{40, 24}},
                                                                     {{8, 56}},
                                                                     {{0, 32}, {40, 5}},
                                                                     {{16, 16}},
                                                                     {{48, 22}},
                                                                     {{0, 69}},
                                                                     {{8, 61}},
                                                                     {{24, 8}, {40, 8}, {56, 10}},
                                                                     {{32, 1}, {48, 2}, {69, 1}},
                                                                     {{0, 15}},
                                                                     {{53, 2}}};

    void SetUp() override {
        MachineTest::SetUp();
        // 0xEE marks the bytes outside the corner: a stray read that gets drawn shows in the
        // comparison, besides being a fault under the sanitizer.
        std::fill(std::begin(sprite), std::end(sprite), 0xEE);
        for (int r = 0; r < 20; ++r) {
            std::fill(sprite + r * 320, sprite + r * 320 + 70, 255);
            for (const auto& [first, length] : Runs[r]) {
                for (int c = first; c < first + length; ++c) {
                    // The sum reaches at most 19 * 7 + 69 = 202, so an opaque pixel can't come out
                    // as 255, which would make it transparent and break the run. Row 5, column 16
                    // gets 51.
                    sprite[r * 320 + c] = static_cast<std::uint8_t>((r * 7 + c) % 250);
                }
            }
        }
        SpriteBuffer = FarBuffer{sprite};
    }
    // The arrays are static and outlive the test, so they are made addressable again, and the
    // global buffers let go of them.
    void TearDown() override {
        Unpoison(sprite, 0, sizeof sprite);
        Unpoison(block, 0, sizeof block);
        SpriteBuffer = FarBuffer{};
        WorkBuffer = FarBuffer{};
    }

#ifdef ZELMOT_ASAN
    // These wrappers have empty twins for builds without the sanitizer, so that the callers need
    // no conditions of their own.
    static void Poison(std::uint8_t* bytes, int count) { ASAN_POISON_MEMORY_REGION(bytes, count); }
    static void Unpoison(std::uint8_t* bytes, int offset, int count) {
        ASAN_UNPOISON_MEMORY_REGION(bytes + offset, count);
    }
#else
    static void Poison(std::uint8_t*, int) {}
    static void Unpoison(std::uint8_t*, int, int) {}
#endif

    // WorkBuffer for a draw at column x, placed and filled with a pattern;
    // Model: what the pixel rule makes of it.
    static std::vector<std::uint8_t> Prepare(int x) {
        const int first = std::max(x, 1);
        // Shifts the picture so that its first drawn column falls on a multiple of 8. For x = 100
        // the remainder is 4, the shift 4, and the column sits at byte 104; for x = -5 the first
        // column is 1 and the shift 7. The outer % 8 turns a shift of 8 into 0, and the rows below
        // follow as 320 is a multiple of 8.
        work = block + (8 - first % 8) % 8;
        WorkBuffer = FarBuffer{work};
        // Writes all 64000 bytes, so the block must be addressable at this point; the test
        // unpoisons it at the end of each round.
        for (int i = 0; i < 64000; ++i) work[i] = static_cast<std::uint8_t>(i % 13);
        return {work, work + 64000};
    }
    static std::vector<std::uint8_t> Model(std::vector<std::uint8_t> out, int x, int y) {
        for (int r = 0; r < 20; ++r) {
            for (int c = 0; c < 70; ++c) {
                const int ty = y + r, tx = x + c;
                // The same rule as SpriteTest's model, without the 16-bit wrap, which the small
                // positions used here don't reach.
                if (ty <= 0 || tx <= 0 || ty > 199 || tx > 319 || sprite[r * 320 + c] == 255) continue;
                out[ty * 320 + tx] = sprite[r * 320 + c];
            }
        }
        return out;
    }

    // Only the sprite's own bytes, and only the footprint's.
    static void PoisonAllButTheSpriteAndItsFootprint(int x, int y) {
        Poison(sprite, sizeof sprite);
        // The whole array is closed first and the rows opened after, as the other order would shut
        // them again. 70 bytes are eight granules and 6 bytes of a ninth, so column 70 is already
        // a fault.
        for (int r = 0; r < 20; ++r) Unpoison(sprite, r * 320, 70);
        Poison(block, sizeof block);
        // The end is exclusive. At x = 290 columns 290 to 319 are opened, 30 bytes a row; at x =
        // -69 first and end are both 1, and nothing is.
        const int first = std::max(x, 1), end = std::min(x + 70, 320);
        for (int r = 0; r < 20; ++r) {
            const int ty = y + r;
            if (ty <= 0 || ty > 199 || first >= end) continue;
            Unpoison(work, ty * 320 + first, end - first);
        }
    }
};

TEST_F(SpriteLetterTest, TouchesOnlyTheSpritesOwnBytesAndItsFootprint) {
#ifndef ZELMOT_ASAN
    // Without the sanitizer poisoning does nothing, so the test reports itself as skipped instead
    // of passing without having checked accesses.
    GTEST_SKIP() << "needs AddressSanitizer (the build-asan suite of make test)";
#endif
    // Whole rows in blocks at every alignment and at both ends of the
    // range; cut at each edge (blocks moved onto the buffer, or pixel by
    // pixel where fewer than 16 columns are left), at a corner, and by row
    // and column 0.
    const std::pair<int, int> positions[] = {
        {1, 1},     {2, 7},    {3, 100},   {100, 80}, {101, 33}, {140, 100}, {247, 60},  {250, 180}, {251, 17},
        {255, 181}, {256, 90}, {257, 91},  {290, 92}, {304, 93}, {305, 3},   {319, 199}, {0, 0},     {0, 50},
        {-1, 40},   {-15, 41}, {-16, 42},  {-33, 40}, {-40, 45}, {-53, 43},  {-54, 44},  {-68, 5},   {-69, 5},
        {40, -18},  {7, -19},  {-200, 50}, {12, 199}, {250, 0},  {-5, -5}};
    for (const auto& [x, y] : positions) {
        // The expectation is computed before poisoning, because Prepare and Model go over bytes
        // that are about to be closed.
        const std::vector<std::uint8_t> expected = Model(Prepare(x), x, y);
        PoisonAllButTheSpriteAndItsFootprint(x, y);
        DrawSprite(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
        // Opened again before the comparison, which reads the whole work buffer, and before an
        // ASSERT could end the test with the block still closed.
        Unpoison(block, 0, sizeof block);
        Unpoison(sprite, 0, sizeof sprite);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), work)) << "at " << x << "," << y;
    }
}

// ---- Orbit tables ---------------------------------------------------------

TEST(OrbitTables, TellingEntries) {
    BootMachine();
    BuildOrbitTables();
    struct Case {
        int k, x, y;
    };
    // The entries fit an ellipse walked in steps of 3 degrees: x is -70 times the cosine, y is 50
    // times the sine, both rounded. At k = 10, 30 degrees, that is -60.6 and 25, so (-61, 25).
    // Entry 675 is 2025 degrees, five turns and 225, giving (49, -35).
    for (const Case c : {Case{0, -70, 0},
                         {1, -70, 3},
                         {2, -70, 5},
                         {5, -68, 13},
                         {10, -61, 25},
                         {15, -49, 35},
                         {20, -35, 43},
                         {25, -18, 48},
                         {30, 0, 50},
                         {45, 49, 35},
                         {60, 70, 0},
                         {90, 0, -50},
                         {92, -7, -50},
                         {120, -70, 0},
                         {675, 49, -35},
                         {720, -70, 0}}) {
        EXPECT_EQ(OrbitX[c.k], c.x) << "k=" << c.k;
        EXPECT_EQ(OrbitY[c.k], c.y) << "k=" << c.k;
    }
}

TEST(OrbitTables, RepeatEvery120EntriesWithinTheEllipse) {
    BootMachine();
    BuildOrbitTables();
    // 120 steps of 3 degrees make one turn. The last pair compared is 600 with 720, the closing
    // entry of the sixth turn.
    for (int k = 0; k + 120 <= 720; ++k) {
        ASSERT_EQ(OrbitX[k + 120], OrbitX[k]) << k;
        ASSERT_EQ(OrbitY[k + 120], OrbitY[k]) << k;
    }
    EXPECT_EQ(*std::min_element(OrbitX, OrbitX + 721), -70);
    EXPECT_EQ(*std::max_element(OrbitX, OrbitX + 721), 70);
    EXPECT_EQ(*std::min_element(OrbitY, OrbitY + 721), -50);
    EXPECT_EQ(*std::max_element(OrbitY, OrbitY + 721), 50);
}

TEST(Round, HalvesGoAwayFromZero) {
    EXPECT_EQ(Round(2.5), 3);
    EXPECT_EQ(Round(-2.5), -3);
    // 70 times the cosine of 45 degrees, as in entry 45: just below the half, so it goes down.
    EXPECT_EQ(Round(49.4975), 49);
    // A cosine that should be 0 can come out as a tiny negative number; it must round to a plain
    // 0.
    EXPECT_EQ(Round(-1e-15), 0);
}

// ---- Palette fade ----------------------------------------------------------

TEST_F(MachineTest, FadeLowersEntriesZeroToSixteenTowardsOne) {
    SetVideoMode(0x13);
    struct Case {
        std::uint8_t index;
        vpc::Rgb6 before, after;
    };
    // A component above 1 falls by one, while 1 and 0 stay, each on its own: {2, 1, 0} becomes {1,
    // 1, 0}. Entry 16 is the last one faded, and 17 and 255 must keep their colours.
    const Case cases[] = {{0, {2, 1, 0}, {1, 1, 0}},  {1, {63, 0, 1}, {62, 0, 1}}, {16, {9, 9, 9}, {8, 8, 8}},
                          {17, {9, 9, 9}, {9, 9, 9}}, {255, {5, 5, 5}, {5, 5, 5}}, {8, {1, 1, 1}, {1, 1, 1}}};
    for (const Case& c : cases) machine().vga.SetEntry(c.index, c.before);
    FadePaletteStep();
    for (const Case& c : cases) EXPECT_EQ(machine().vga.Entry(c.index), c.after) << int{c.index};
}

TEST_F(MachineTest, FadeOfTheGreyRampReachesNearBlackAfterSixtyTwoSteps) {
    SetVideoMode(0x13);
    for (int i = 0; i < 32; ++i) {
        // Spreads 16 greys over the 6-bit range: index 1 gives 17 / 4 = 4, index 15 gives 255 / 4
        // = 63. The ramp repeats from entry 16, so that entry is 0 and entry 31 is 63.
        const auto g = static_cast<std::uint8_t>((i % 16) * 17 / 4);
        machine().vga.SetEntry(static_cast<std::uint8_t>(i), {g, g, g});
    }
    // Entry 1 needs 4 - 1 = 3 steps to reach 1 and entry 15 needs 63 - 1 = 62, so at step 61 it
    // still shows 2. The steps up to 66 make sure that the fade stays at 1 and doesn't run on to 0
    // or wrap.
    for (int step = 1; step <= 66; ++step) {
        FadePaletteStep();
        if (step == 3) {
            EXPECT_EQ(machine().vga.Entry(1), (vpc::Rgb6{1, 1, 1}));
        }
        if (step == 61) {
            EXPECT_EQ(machine().vga.Entry(15), (vpc::Rgb6{2, 2, 2}));
        }
        if (step >= 62) {
            for (int i = 1; i <= 15; ++i)
                ASSERT_EQ(machine().vga.Entry(static_cast<std::uint8_t>(i)), (vpc::Rgb6{1, 1, 1}));
            ASSERT_EQ(machine().vga.Entry(0), (vpc::Rgb6{0, 0, 0}));
            ASSERT_EQ(machine().vga.Entry(16), (vpc::Rgb6{0, 0, 0}));
            ASSERT_EQ(machine().vga.Entry(31), (vpc::Rgb6{63, 63, 63}));  // never touched
        }
    }
}

}  // namespace
}  // namespace zelmot_test
