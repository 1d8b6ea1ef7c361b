// Where the comment window places its boxes for an inside size, in twips.
#include "windows/CommentLayout.h"

#include <gtest/gtest.h>

#include <ostream>

namespace orvane::test {
namespace {

// Checks how ComputeCommentLayout splits a window's height among stacked boxes. A table row pairs
// an input, built by input(), with the positions it must give, and one parameterised test compares
// them exactly. The heights are whole multiples of one rounded share, so a change in rounding
// shows up here. A separate test covers boxes pushed down by the object's own controls.
struct LayoutCase {
    const char* name;
    CommentLayoutInput in;
    double infoTop, infoHeight, typeTop, typeHeight, oldTop, oldHeight, newTop, smallTop;
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

CommentLayoutInput input(bool typeCode, bool newVisible, bool dynamic = false, double dynamicBottom = 0)
{
    CommentLayoutInput in;
    in.Height = 4400;
    in.Width = 8000;
    in.SmallComment = true;
    in.ManualTransmission = true;
    in.TypeCodeInfo = typeCode;
    in.NewCommentVisible = newVisible;
    in.ViewDynamicForm = dynamic;
    in.DynamicBottom = dynamicBottom;
    return in;
}

class CommentLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(CommentLayoutTest, StacksTheBoxesByShares)
{
    const LayoutCase& c = GetParam();
    const CommentLayoutResult o = ComputeCommentLayout(c.in);
    EXPECT_EQ(o.Information.Top, c.infoTop);
    EXPECT_EQ(o.Information.Height, c.infoHeight);
    // A hidden box has no defined place here: the zeros in its table columns are fillers and are
    // not compared.
    if (c.in.TypeCodeInfo) {
        EXPECT_EQ(o.TypeCode.Top, c.typeTop);
        EXPECT_EQ(o.TypeCode.Height, c.typeHeight);
    }
    EXPECT_EQ(o.OldComments.Top, c.oldTop);
    EXPECT_EQ(o.OldComments.Height, c.oldHeight);
    if (c.in.NewCommentVisible) {
        EXPECT_EQ(o.NewComments.Top, c.newTop);
        EXPECT_EQ(o.NewComments.Height, 1000);
    }
    EXPECT_EQ(o.SmallTop, c.smallTop);
    EXPECT_EQ(o.ButtonTop, 4400 - 315 - 50);
}

// A = 4400 - 415 - 285 - 415 (receiver row) - 1000 (new comment) = 2285.
const LayoutCase layoutCases[] = {
    {"ThreeSharesOf2285", input(false, true), 0, 1524, 0, 0, 1524, 762, 2286, 3335},
    {"FourSharesWithTypeCodeInformation", input(true, true), 0, 1142, 1142, 571, 1713, 571, 2284, 3335},
    // The object window gives the new comment's 1000 twips to the shares.
    {"ObjectWindowWithoutNewComment", input(false, false), 0, 2190, 0, 0, 2190, 1095, 0, 3335},
};
// The row's name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CommentLayoutTest, ::testing::ValuesIn(layoutCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Controls ending at 1500 twips: the boxes start at 1600.
TEST(CommentLayoutDynamic, BoxesStartBelowTheControls)
{
    const CommentLayoutResult o = ComputeCommentLayout(input(true, true, true, 1600));
    // A = 2285 - 1600 = 685; two shares (type code, old comments).
    EXPECT_EQ(o.TypeCode.Top, 1600);
    // 685 / 2 = 342.5 must give 342, while 2285 / 3 = 761.67 above gives 762: neither truncating
    // nor rounding halves up passes both.
    EXPECT_EQ(o.TypeCode.Height, 342);
    EXPECT_EQ(o.OldComments.Top, 1942);
    EXPECT_EQ(o.NewComments.Top, 2284);
}

} // namespace
} // namespace orvane::test
