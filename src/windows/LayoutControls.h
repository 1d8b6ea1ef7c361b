#pragma once
// The labels and text boxes of the object-information layout, built inside
// a window: the object-information form edits them, the comment window shows
// them read-only. Each field text box carries the property "Tag" with "T"
// and its field number, as the form's filling and collecting expect.
#include "alarms/translation/ObjectTexts.h"

#include <string>
#include <vector>

class QWidget;

namespace orvane {

struct LayoutControls {
    // Field text boxes in the order they were built, with their field numbers.
    std::vector<std::pair<QWidget*, int16_t>> Fields;
    // The lowest bottom edge (top + height, twips) of every control built;
    // 0 when none.
    double BottomTwips = 0;
    // Elements of DynamicObject_Multiline built (its template element 0 is
    // not counted).
    int MultilineCount = 0;
};

// Builds the controls of the entries in order (LABEL, TEXTBOX,
// MULTILINETEXTBOX; other keys build nothing); positions and sizes are
// twips of the parent's client area. Text boxes are read-only on request.
LayoutControls BuildLayoutControls(QWidget& Parent, const std::vector<LayoutEntry>& Entries, bool ReadOnly);

// Puts each field's value (CR LF line breaks) into its text boxes.
void FillLayoutFields(const LayoutControls& Controls, const std::vector<std::string>& Values);
// The values of fields 0..MaxIndex as the boxes hold them (CR LF line
// breaks); where boxes share a field the one built last decides.
std::vector<std::string> CollectLayoutFields(const LayoutControls& Controls, int MaxIndex);

// Text of a box for the core (Windows-1252, CR LF line breaks) and back.
std::string CoreText(const QString& Text);
QString WidgetText(std::string_view Text);

} // namespace orvane
