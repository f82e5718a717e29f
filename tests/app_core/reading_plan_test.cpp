// How a frame's picture is read is decided by one plan from the job and what is known of the picture;
// and every step of following it says when a transform fails.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/frame_job.h"
#include "app/image_steps.h"
#include "frame_job_fixture.h"

using namespace frame_job_fixture;
using pixels::ColourMatching;
using Source = ReadingPlan::Source;
using Part = ReadingPlan::Part;
using Matching = ReadingPlan::Matching;

namespace {

// Checks the plan that PlanReading makes from a FrameJob and a PictureDescription, and the failure
// MakeFramePicture returns when colours cannot be matched. Small builders make the jobs and
// descriptions, so the planning tests work from sizes and forms alone, with no picture file. The
// main test walks a table whose rows pair a job and a picture with an Expected plan. The last test
// writes a bitmap into a temporary folder and runs the conversion on it. The builders' jobs ask
// for this 124 x 125 frame, and the numbers in the table follow from it.
constexpr SIZE kPortrait{124, 125};

PictureDescription Bmp(LONG width, LONG height, int bitCount) {
    PictureDescription picture;
    picture.form = PictureDescription::Form::BmpRows;
    picture.size = SIZE{width, height};
    picture.bitCount = bitCount;
    // The cast makes this a 64-bit product, so large sizes do not overflow: 8000 x 8000 at 24 bits
    // is 24,000 bytes a row and 192,000,000 in all.
    picture.rowsBytes = Picture::StrideFor(width, bitCount) * static_cast<std::uint64_t>(height);
    return picture;
}

// Leaves bitCount and rowsBytes at their defaults, so a BmpRows picture should come from Bmp
// instead, which fills them in.
PictureDescription Described(PictureDescription::Form form, LONG width, LONG height) {
    PictureDescription picture;
    picture.form = form;
    picture.size = SIZE{width, height};
    return picture;
}

FrameJob Cut(POINT at) { return FrameJob{kPortrait, at, false}; }
// The third field chooses between shrinking the picture to the frame (true) and cutting the frame
// out at the corner given second (false).
FrameJob Shrink(FrameJob::Reading reading = FrameJob::Reading::AsNeeded) { return FrameJob{kPortrait, {}, true, reading}; }
// The job's own corner stays 0,0. The plan is expected to take its corner from the region's top
// left, such as 10,30 for CRect(10, 30, 210, 230).
FrameJob RegionJob(CRect region, ColourMatching colours = ColourMatching::Nearest) {
    FrameJob job{kPortrait, {}, false};
    job.region = region;
    job.colours = colours;
    return job;
}
// Names no rectangle, so the plan must work one out from the picture's size. For 1000 x 800, the
// full height allows a width of 800 * 124 / 125 = 793.6, taken as 794; centring leaves (1000 -
// 794) / 2 = 103 on the left, giving 103,0 to 897,800.
FrameJob Fill() {
    FrameJob job{kPortrait, {}, false};
    job.fillRegion = true;
    return job;
}

// The table fills this by position, so a field added or moved in the middle shifts the values
// after it. The defaults let a row stop at the last field that matters to its source and part.
struct Expected {
    Source source;
    Part part;
    POINT corner;
    std::int32_t firstRow = 0, rowCount = 0, bandRows = 0;
    int scale = 1;
    std::optional<CRect> decoded = std::nullopt;
    CRect region = CRect();
    Matching matching = Matching::First;
};

// A cut's corner is held so that the frame stays inside: 950,790 in 1000 x 800 becomes 1000 - 124
// = 876 and 800 - 125 = 675. Where the picture is smaller than the frame along one side, that
// coordinate becomes 0 and the other is kept, as 3,4 in 300 x 100 becomes 3,0.
TEST(ReadingPlan, EachJobAndPictureHasItsOneWayOfReading) {
    using Form = PictureDescription::Form;
    const struct {
        const char* what;
        FrameJob job;
        PictureDescription picture;
        Expected plan;
    } cases[] = {
        {"a cut reads the frame's rows", Cut({10, 20}), Bmp(1000, 800, 24), {Source::BmpRows, Part::CutAtCorner, {10, 20}, 20, 125}},
        {"a cut past the corner is held inside", Cut({950, 790}), Bmp(1000, 800, 24),
         {Source::BmpRows, Part::CutAtCorner, {876, 675}, 675, 125}},
        {"a picture lower than the frame is read whole", Cut({3, 4}), Bmp(300, 100, 8), {Source::Whole, Part::CutAtCorner, {3, 0}}},
        {"a shrink within the budget reads it whole", Shrink(), Bmp(1000, 800, 24), {Source::Whole, Part::Shrink, {0, 0}}},
        {"a shrink past the budget goes in bands", Shrink(), Bmp(8000, 8000, 24),
         {Source::BmpBands, Part::Shrink, {0, 0}, 0, 0, (1 << 23) / 8000}},
        {"a shrink asked in bands", Shrink(FrameJob::Reading::InBands), Bmp(1000, 800, 8),
         {Source::BmpBands, Part::Shrink, {0, 0}, 0, 0, 800}},
        {"a region reads its rows", RegionJob(CRect(10, 30, 210, 230)), Bmp(1000, 800, 24),
         {Source::BmpRows, Part::Region, {10, 30}, 30, 200, 0, 1, std::nullopt, CRect(10, 30, 210, 230)}},
        {"a region of the frame's size is the cut at its corner", RegionJob(CRect(POINT{5, 6}, kPortrait)), Bmp(1000, 800, 24),
         {Source::BmpRows, Part::CutAtCorner, {5, 6}, 6, 125}},
        {"the whole picture as the region is the shrink", RegionJob(CRect(0, 0, 1000, 800)), Bmp(1000, 800, 24),
         {Source::Whole, Part::Shrink, {0, 0}}},
        {"a region matched by eye matches at the frame's size", RegionJob(CRect(10, 30, 210, 230), ColourMatching::Perceptual),
         Bmp(1000, 800, 24),
         {Source::BmpRows, Part::Region, {10, 30}, 30, 200, 0, 1, std::nullopt, CRect(10, 30, 210, 230), Matching::AtFrameSize}},
        {"a decoded shrink decodes at the smallest scale twice the frame", Shrink(), Described(Form::Decoder, 4000, 3000),
         {Source::DecoderBands, Part::Shrink, {0, 0}, 0, 0, 0, 8}},
        {"a decoded shrink of a small picture decodes it whole", Shrink(), Described(Form::Decoder, 300, 300),
         {Source::DecoderBands, Part::Shrink, {0, 0}}},
        {"a decoded cut decodes the frame alone", Cut({40, 50}), Described(Form::Decoder, 400, 300),
         {Source::DecoderRegion, Part::CutAtCorner, {40, 50}, 0, 0, 0, 1, CRect(POINT{40, 50}, kPortrait)}},
        {"a frame past a decoded picture decodes all of it", Cut({40, 50}), Described(Form::Decoder, 100, 300),
         {Source::DecoderRegion, Part::CutAtCorner, {0, 50}}},
        {"a decoded region decodes itself", RegionJob(CRect(1, 2, 201, 302)), Described(Form::Decoder, 400, 400),
         {Source::DecoderRegion, Part::Region, {1, 2}, 0, 0, 0, 1, CRect(1, 2, 201, 302), CRect(1, 2, 201, 302)}},
        {"read whole, a region of the frame's size stays a region", RegionJob(CRect(POINT{5, 6}, kPortrait)),
         Described(Form::Whole, 1000, 800), {Source::Whole, Part::Region, {5, 6}, 0, 0, 0, 1, std::nullopt, CRect(POINT{5, 6}, kPortrait)}},
        {"fill takes the largest region of the frame's proportions", Fill(), Described(Form::Whole, 1000, 800),
         {Source::Whole, Part::Region, {103, 0}, 0, 0, 0, 1, std::nullopt, CRect(103, 0, 897, 800)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ReadingPlan plan = PlanReading(c.job, c.picture);
        EXPECT_FALSE(plan.refused.failed()) << plan.refused.reason;
        EXPECT_EQ(plan.source, c.plan.source);
        EXPECT_EQ(plan.part, c.plan.part);
        EXPECT_EQ(plan.matching, c.plan.matching);
        EXPECT_EQ(plan.corner.x, c.plan.corner.x);
        EXPECT_EQ(plan.corner.y, c.plan.corner.y);
        // Fields that belong to another source are not compared, because the rows of the table
        // leave them at their defaults.
        if (plan.source == Source::BmpRows) {
            EXPECT_EQ(plan.firstRow, c.plan.firstRow);
            EXPECT_EQ(plan.rowCount, c.plan.rowCount);
        }
        // A band holds as many rows as fit in 1 << 23 pixels: 8388608 / 8000 gives 1048. At a
        // width of 1000 the same division gives 8388, more than the picture has, so the band is
        // its 800 rows.
        if (plan.source == Source::BmpBands) {
            EXPECT_EQ(plan.bandRows, c.plan.bandRows);
        }
        // The scale divides the picture's sides, which must stay at least twice the frame's, 248 x
        // 250. At 8, 4000 x 3000 becomes 500 x 375 and still fits; 300 x 300 halved would be 150 x
        // 150, so it stays at 1.
        if (plan.source == Source::DecoderBands) {
            EXPECT_EQ(plan.scale, c.plan.scale);
        }
        if (plan.source == Source::DecoderRegion) {
            // An assertion rather than an expectation, since the comparison below dereferences
            // both optionals. No rectangle means that the whole picture is decoded.
            ASSERT_EQ(plan.decoded.has_value(), c.plan.decoded.has_value());
            if (plan.decoded) {
                EXPECT_TRUE(*plan.decoded == *c.plan.decoded);
            }
        }
        if (plan.part == Part::Region) {
            EXPECT_TRUE(plan.region == c.plan.region);
        }
    }
}

// A region the picture does not have is refused before anything is read, naming both sizes, whatever
// the picture's form.
TEST(ReadingPlan, ARegionOutsideThePictureIsRefused) {
    using Form = PictureDescription::Form;
    for (const PictureDescription& picture :
         {Bmp(211, 157, 24), Described(Form::Decoder, 211, 157), Described(Form::Whole, 211, 157)}) {
        // The region ends at 310,310, past both the width of 211 and the height of 157, while its
        // corner lies inside. A check of the corner alone would let it through.
        const ReadingPlan plan = PlanReading(RegionJob(CRect(10, 10, 310, 310)), picture);
        EXPECT_EQ(plan.refused.code, PictureErrorCode::Unsupported);
        EXPECT_EQ(plan.refused.reason, "the region 10,10 300 x 300 does not lie inside the 211 x 157 picture");
    }
}

// A palette without colours cannot be matched to by eye: whichever way the file is read, the step that
// matches fails, and the file fails with it instead of giving a picture.
TEST(FrameJob, AFailedStepFailsTheFileWithItsReason) {
    test::TempFolder folder;
    const std::string bmp = folder.Write("picture.bmp", LayoutFile(24, BI_RGB, Masks{}, false, 0));
    const pixels::PaletteColours noColours({});
    const struct {
        const char* what;
        FrameJob job;
    } cases[] = {
        {"a cut of the frame's rows", FrameJob{{64, 64}, {3, 4}, false}},
        {"a shrink in bands", FrameJob{{64, 64}, {}, true, FrameJob::Reading::InBands, std::uint64_t{kWidth} * 9}},
        {"a region of its rows", RegionJob(CRect(1, 2, 101, 102))},
        {"the whole picture", FrameJob{{64, 64}, {}, true, FrameJob::Reading::Whole}},
    };
    // Nearest is left out, so this test fixes nothing about how that matching treats an empty
    // palette.
    for (const ColourMatching colours : {ColourMatching::Perceptual, ColourMatching::Dithered}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            // The table is const and shared by both matchings, so each run sets the colours on its
            // own copy, replacing the Nearest that RegionJob puts there by default.
            FrameJob job = c.job;
            job.colours = colours;
            const FrameResult result = MakeFramePicture(bmp.c_str(), job, noColours);
            EXPECT_FALSE(result.made.has_value());
            // The message names only the file; the cause travels separately in error.reason, so a
            // caller that shows the message alone loses it.
            EXPECT_EQ(result.failure.message, "Failed to convert file: " + bmp);
            EXPECT_EQ(result.failure.path, bmp);
            EXPECT_EQ(result.failure.error.reason, "the palette has no colours to match");
        }
    }
}

}  // namespace
