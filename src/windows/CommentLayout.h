#pragma once
// Where the comment window puts its controls for a given inside size, in
// twips, every result rounded half to even. Kept apart from the widget so the
// arithmetic can be checked on its own.
namespace orvane {

struct CommentLayoutInput {
    double Height = 0;  // inside height
    double Width = 0;   // inside width
    double ButtonHeight = 315;
    double SmallCommentHeight = 285;
    double ComboLeft = 1560;
    double ComboHeight = 315;
    double SendWidth = 1215;
    double SendHeight = 315;
    bool ViewDynamicForm = false;  // object information as controls
    double DynamicBottom = 0;      // lowest edge of those controls + 100
    bool SmallComment = false;     // SmallCommentSize > 0
    bool ManualTransmission = false;
    bool NewCommentVisible = true;
    bool TypeCodeInfo = false;
};

struct CommentLayoutBox {
    double Top = 0;
    double Height = 0;
};

struct CommentLayoutResult {
    double ButtonTop = 0;
    double ComboTop = 0, ComboWidth = 0, SendLabelTop = 0, SendTop = 0, SendLeft = 0;
    double SmallTop = 0, SmallLeft = 0, SmallWidth = 0, SmallLabelTop = 0;
    CommentLayoutBox Information, TypeCode, OldComments, NewComments;
    double InformationLabelTop = 0, TypeCodeLabelTop = 0, CommentsLabelTop = 0;
    double Share = 0;  // height of one share of the room for the boxes
};

CommentLayoutResult ComputeCommentLayout(const CommentLayoutInput& In);

} // namespace orvane
