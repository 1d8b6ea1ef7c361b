/*
 * Works out the comment window from both ends. The button row, receiver row and small comment line
 * are stacked upwards from the bottom edge, while the information, type code, old and new comment
 * boxes are stacked downwards from the top. What the fixed parts leave over is kept as a running
 * remainder and divided into equal shares for the boxes.
 */
#include "windows/CommentLayout.h"

#include <cmath>

namespace orvane {

namespace {
double r(double v) { return std::nearbyint(v); }
} // namespace

CommentLayoutResult ComputeCommentLayout(const CommentLayoutInput& In)
{
    CommentLayoutResult o;
    const double H = In.Height;
    const double W = In.Width;

    o.ButtonTop = r(H - In.ButtonHeight - 50);

    double room = H - In.ButtonHeight - 100;
    if (In.ViewDynamicForm)
        room -= In.DynamicBottom;
    if (In.SmallComment)
        room -= In.SmallCommentHeight;

    // The receiver row is placed also while it is hidden.
    o.ComboTop = r(o.ButtonTop - In.ComboHeight - 50);
    o.SendLabelTop = r(o.ComboTop + 25);
    o.ComboWidth = r(W - In.ComboLeft - In.SendWidth - 100);
    o.SendTop = r(o.ComboTop - (In.SendHeight - In.ComboHeight) / 2);
    o.SendLeft = r(In.ComboLeft + o.ComboWidth + 50);

    if (In.ManualTransmission) {
        room -= In.ComboHeight + 100;
        o.SmallTop = r(o.ComboTop - In.SmallCommentHeight - 50);
    } else {
        o.SmallTop = r(o.ButtonTop - In.SmallCommentHeight - 50);
    }
    o.SmallLeft = In.ComboLeft;
    o.SmallWidth = r(W - o.SmallLeft);
    o.SmallLabelTop = r(o.SmallTop + 60);

    if (In.NewCommentVisible) {
        o.NewComments.Height = 1000;
        room -= 1000;
    }

    // With Height 6000, ButtonHeight 315 and only the new-comment box switched on, room is 5585 -
    // 1000 = 4585. Three shares give 1528 each, so the information box is 3056 high and the old
    // comments start at 3056.
    int shares = 1;  // the old comments
    if (!In.ViewDynamicForm)
        shares += 2;
    if (In.TypeCodeInfo)
        shares += 1;
    o.Share = r(room / shares);

    double top = In.ViewDynamicForm ? r(In.DynamicBottom) : 0;
    if (!In.ViewDynamicForm) {
        o.Information = {top, 2 * o.Share};
        top += o.Information.Height;
    } else {
        // The information box takes no share in this case, so its height does not push the boxes
        // below, which start at DynamicBottom.
        o.Information = {0, 2 * o.Share};
    }
    if (In.TypeCodeInfo) {
        o.TypeCode = {top, o.Share};
        top += o.Share;
    }
    o.OldComments = {top, o.Share};
    top += o.Share;
    if (In.NewCommentVisible)
        o.NewComments.Top = top;

    o.InformationLabelTop = o.Information.Top + 60;
    o.TypeCodeLabelTop = o.TypeCode.Top + 60;
    o.CommentsLabelTop = o.OldComments.Top + 60;
    return o;
}

} // namespace orvane
