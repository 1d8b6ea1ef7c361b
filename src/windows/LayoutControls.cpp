/*
 * Turns layout entries into Qt labels and text boxes and carries field values between those boxes
 * and the core's strings. Building records each text box with its field number, and that list
 * drives both filling and collecting. Text is converted on the way in and out, since the widgets
 * break lines with LF and the core with CR LF. The parent widget owns the controls, so the list
 * must not be used after the parent is gone.
 */
#include "windows/LayoutControls.h"

#include "platform/Cp1252.h"
#include "widgetsupport/Twips.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVariant>

#include <algorithm>

namespace orvane {

std::string CoreText(const QString& Text)
{
    QString t = Text;
    // Existing CR LF pairs are reduced first; otherwise the second replacement would turn them
    // into CR CR LF.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return toCp1252(t);
}

QString WidgetText(std::string_view Text)
{
    QString t = fromCp1252(Text);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

namespace {

// Reads left, top, width and height from four fields in a row. They start at field 0 for a label
// and at field 1 for a text box.
QRect twipsRect(const LayoutEntry& e, int firstField)
{
    return QRect(TwipsToPixelsX(double(LayoutNumber(e, firstField))),
                 TwipsToPixelsY(double(LayoutNumber(e, firstField + 1))),
                 TwipsToPixelsX(double(LayoutNumber(e, firstField + 2))),
                 TwipsToPixelsY(double(LayoutNumber(e, firstField + 3))));
}

double bottomTwips(const LayoutEntry& e, int firstField)
{
    // Top plus height, left in twips and so free of pixel rounding: a box at top 300 with height
    // 285 ends at 585.
    return double(LayoutNumber(e, firstField + 1)) + double(LayoutNumber(e, firstField + 3));
}

// The label's attribute is its alignment, as a label's Alignment property
// counts: 0 left, 1 right, 2 centred.
Qt::Alignment labelAlignment(long attribute)
{
    switch (attribute) {
    case 1:
        return Qt::AlignRight | Qt::AlignTop;
    case 2:
        return Qt::AlignHCenter | Qt::AlignTop;
    default:
        return Qt::AlignLeft | Qt::AlignTop;
    }
}

} // namespace

LayoutControls BuildLayoutControls(QWidget& Parent, const std::vector<LayoutEntry>& Entries, bool ReadOnly)
{
    LayoutControls built;
    for (size_t i = 0; i < Entries.size(); ++i) {
        const LayoutEntry& e = Entries[i];
        // The name uses the entry's position in the layout, so entries that build nothing leave
        // gaps in the numbering. Multi-line boxes use their own count from 1 instead.
        const QString index = QString::number(qulonglong(i));
        if (e.Key == "LABEL") {
            const long attribute = LayoutNumber(e, 4);
            // An alignment outside the 16-bit signed range drops the whole label, which then does
            // not count towards BottomTwips either.
            if (attribute < -32768 || attribute > 32767)
                continue;
            auto* label = new QLabel(fromCp1252(LayoutCaption(LayoutField(e, 5))), &Parent);
            label->setObjectName(QStringLiteral("Label_") + index);
            label->setAlignment(labelAlignment(attribute));
            label->setGeometry(twipsRect(e, 0));
            label->show();
            built.BottomTwips = std::max(built.BottomTwips, bottomTwips(e, 0));
        } else if (e.Key == "TEXTBOX" || e.Key == "MULTILINETEXTBOX") {
            const auto field = LayoutFieldNumber(e);
            // Without a field number the box could be neither filled nor collected, so none is
            // built.
            if (!field)
                continue;
            QWidget* box = nullptr;
            if (e.Key == "TEXTBOX") {
                auto* line = new QLineEdit(&Parent);
                line->setObjectName(QStringLiteral("DynamicObject_") + index);
                line->setReadOnly(ReadOnly);
                box = line;
            } else {
                auto* multi = new QPlainTextEdit(&Parent);
                ++built.MultilineCount;
                multi->setObjectName(QStringLiteral("DynamicObject_Multiline_") + QString::number(built.MultilineCount));
                multi->setReadOnly(ReadOnly);
                multi->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
                box = multi;
            }
            box->setProperty("Tag", QStringLiteral("T") + QString::number(*field));
            box->setGeometry(twipsRect(e, 1));
            box->show();
            built.Fields.emplace_back(box, *field);
            built.BottomTwips = std::max(built.BottomTwips, bottomTwips(e, 1));
        }
    }
    return built;
}

void FillLayoutFields(const LayoutControls& Controls, const std::vector<std::string>& Values)
{
    for (const auto& [box, field] : Controls.Fields) {
        // A field beyond the end of the values gets an empty text, which clears anything the box
        // held before. Boxes that share a field get the same value.
        const std::string value = field >= 0 && size_t(field) < Values.size() ? Values[size_t(field)] : std::string();
        if (auto* line = qobject_cast<QLineEdit*>(box)) {
            line->setText(WidgetText(value));
        } else if (auto* multi = qobject_cast<QPlainTextEdit*>(box)) {
            multi->setPlainText(WidgetText(value));
        }
    }
}

std::vector<std::string> CollectLayoutFields(const LayoutControls& Controls, int MaxIndex)
{
    // Fields run from 0 to MaxIndex, so a MaxIndex of 2 gives three values. A negative one gives
    // an empty list instead of a huge size from the unsigned conversion. Fields that have no box
    // stay empty strings.
    std::vector<std::string> values(size_t(MaxIndex < 0 ? 0 : MaxIndex + 1));
    for (const auto& [box, field] : Controls.Fields) {
        // A box numbered above MaxIndex has no place in the result and is skipped.
        if (field < 0 || size_t(field) >= values.size())
            continue;
        if (auto* line = qobject_cast<QLineEdit*>(box))
            values[size_t(field)] = CoreText(line->text());
        else if (auto* multi = qobject_cast<QPlainTextEdit*>(box))
            values[size_t(field)] = CoreText(multi->toPlainText());
    }
    return values;
}

} // namespace orvane
