#pragma once
// Reads the sort picture a list header shows, from the header as drawn: a
// 9 x 5 triangle in the header's text colour, rows of 1, 3, 5, 7 and 9
// pixels about one middle, its apex up or down. A caption's glyphs make no
// such rows.
#include <QHeaderView>
#include <QImage>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>

#include <memory>
#include <ostream>
#include <vector>

namespace orvane::test {

enum class Shown { Nothing, Up, Down, Both };

inline void PrintTo(Shown s, std::ostream* os)
{
    switch (s) {
    case Shown::Nothing: *os << "no sort picture"; break;
    case Shown::Up: *os << "a triangle pointing up"; break;
    case Shown::Down: *os << "a triangle pointing down"; break;
    case Shown::Both: *os << "triangles pointing up and down"; break;
    }
}

// Whether the triangle whose base row starts at (x, y) is drawn, its apex
// `step` rows away (-1 up, +1 down): each row exactly as wide as it should be.
inline bool TriangleAt(const QImage& image, int x, int y, int step, QRgb colour)
{
    for (int row = 0; row < 5; ++row) {
        const int yy = y + step * row;
        if (yy < 0 || yy >= image.height())
            return false;
        for (int xx = x - 1; xx <= x + 9; ++xx) {
            const bool inside = xx >= x + row && xx <= x + 8 - row;
            const bool drawn = xx >= 0 && xx < image.width() && image.pixel(xx, yy) == colour;
            if (inside != drawn)
                return false;
        }
    }
    return true;
}

inline Shown SortPictureIn(const QImage& image, int left, int width, QRgb colour)
{
    bool up = false;
    bool down = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = left; x + 9 <= left + width && x + 9 <= image.width(); ++x) {
            up = up || TriangleAt(image, x, y, -1, colour);
            down = down || TriangleAt(image, x, y, +1, colour);
        }
    return up && down ? Shown::Both : up ? Shown::Up : down ? Shown::Down : Shown::Nothing;
}

// What every section of the header shows.
inline std::vector<Shown> SortPicturesShown(QHeaderView& header)
{
    const QRgb colour = header.palette().color(QPalette::ButtonText).rgb();
    const QImage image = header.grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::vector<Shown> shown;
    for (int section = 0; section < header.count(); ++section) {
        const int left = header.sectionViewportPosition(section);
        shown.push_back(SortPictureIn(image, std::max(left, 0), header.sectionSize(section), colour));
    }
    return shown;
}

// A header drawn by a style of its own, in a text colour no style draws
// anything else in, for as long as this lives.
class HeaderDrawnBy {
public:
    HeaderDrawnBy(QHeaderView& header, const char* styleName)
        : m_header(&header), m_style(QStyleFactory::create(QString::fromLatin1(styleName)))
    {
        header.setStyle(m_style.get());
        QPalette p = header.palette();
        p.setColor(QPalette::ButtonText, QColor(200, 0, 160));
        header.setPalette(p);
    }
    ~HeaderDrawnBy()
    {
        if (m_header)
            m_header->setStyle(nullptr);
    }
    bool StyleFound() const { return m_style != nullptr; }
    HeaderDrawnBy(const HeaderDrawnBy&) = delete;
    HeaderDrawnBy& operator=(const HeaderDrawnBy&) = delete;

private:
    QPointer<QHeaderView> m_header;
    std::unique_ptr<QStyle> m_style;
};

} // namespace orvane::test
