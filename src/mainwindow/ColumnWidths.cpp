/*
 * Converts between stored column widths in twips and the view's widths in whole pixels. Restoring
 * reads a number through storedWidth, divides by the twips per pixel and rounds; saving multiplies
 * back and formats with widthText. The two floor functions touch the view alone and store nothing.
 * Each public function returns at once for a null list.
 */
#include "mainwindow/ColumnWidths.h"

#include "foundation/Settings.h"
#include "platform/VbValue.h"
#include "widgetsupport/Twips.h"

#include <QHeaderView>
#include <QString>
#include <QTreeView>

#include <cmath>

namespace orvane {

namespace {

int columnCount(const QTreeView* list) { return list->header() ? list->header()->count() : 0; }

double storedWidth(const std::string& section, int n)
{
    return Val(ReadIniString(section, "Column" + Str(n), "200", ""));
}

// For example 1234.5 becomes "1234.500", loses its end zeros and is returned as " 1234.5"; 1200
// gives " 1200".
std::string widthText(double twips)
{
    // Whole twips as plain digits, a fraction with "." as decimal sign; a
    // positive number has a leading blank.
    const double rounded = std::round(twips * 1000.0) / 1000.0;
    QString text = rounded == std::floor(rounded) ? QString::number(qlonglong(rounded))
                                                  : QString::number(rounded, 'f', 3);
    // The test for a point protects the zeros of whole numbers such as 1200.
    while (text.contains('.') && (text.endsWith('0') || text.endsWith('.')))
        text.chop(1);
    return (rounded >= 0 ? " " : "") + text.toStdString();
}

} // namespace

void RestoreColumnWidths(QTreeView* list, const std::string& section, double minTwips, int firstKey)
{
    if (!list)
        return;
    const double tpp = TwipsPerPixelX(list);
    for (int c = 0; c < columnCount(list); ++c) {
        double w = storedWidth(section, c + firstKey);
        if (w < minTwips)
            w = minTwips;
        list->setColumnWidth(c, std::max(0, int(std::lround(w / tpp))));
    }
}

void SetAlarmListColumnWidths(QTreeView* list, const std::string& section)
{
    // Column 0 is set without a loop below, so a list without columns has to leave here.
    if (!list || columnCount(list) == 0)
        return;
    const double tpp = TwipsPerPixelX(list);
    list->setColumnWidth(0, 18);
    // View column 1 reads "Column1", as the fixed column has no key. A negative stored width
    // becomes 0.
    for (int c = 1; c < columnCount(list); ++c)
        list->setColumnWidth(c, std::max(0, int(std::lround(storedWidth(section, c) / tpp))));
}

void SaveColumnWidths(QTreeView* list, const std::string& section, bool alarmList, int firstKey)
{
    if (!list)
        return;
    const double tpp = TwipsPerPixelX(list);
    const int first = alarmList ? 1 : 0;
    // An alarm list's view column 1 gives 1 - 1 + 1, so "Column1"; with firstKey 0 a plain list
    // starts at "Column0".
    for (int c = first; c < columnCount(list); ++c)
        WriteIniString(section, "Column" + Str(c - first + firstKey), widthText(list->columnWidth(c) * tpp), "");
}

void EnforceMinColumnWidth(QTreeView* list, double minTwips)
{
    if (!list)
        return;
    // Rounded up so the floor is really reached: 310 twips at 15 per pixel give 21 pixels. The
    // tiny subtraction keeps an exact 20 from becoming 21 through floating-point error.
    const int minPixels = int(std::ceil(minTwips / TwipsPerPixelX(list) - 1e-9));
    for (int c = 0; c < columnCount(list); ++c)
        if (list->columnWidth(c) < minPixels)
            list->setColumnWidth(c, minPixels);
}

void ApplyColumnFloor(QTreeView* list, double floorTwips)
{
    if (!list)
        return;
    const int floorPixels = int(std::ceil(floorTwips / TwipsPerPixelX(list) - 1e-9));
    for (int c = 1; c < columnCount(list); ++c)
        if (list->columnWidth(c) < floorPixels)
            list->setColumnWidth(c, floorPixels);
}

} // namespace orvane
