/*
 * Prints running text line by line through a QPainter on a QPrinter, or into a PDF when an output
 * file is set. The first Print opens the document, later ones go on from the position held in m_x
 * and m_y, and EndDoc closes it so that the next Print starts another. Font, orientation and
 * printer choice live in members outside the document, so they can be set before it opens and
 * outlast it. Measurements and the position read as 0 while no document is open.
 */
#include "widgetsupport/QtPagePrinter.h"

#include "platform/Cp1252.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>

namespace orvane {

QtPagePrinter::QtPagePrinter(std::function<QString()> defaultPrinter) : m_defaultPrinter(std::move(defaultPrinter))
{
    if (!m_defaultPrinter)
        m_defaultPrinter = [] { return QPrinterInfo::defaultPrinterName(); };
    m_font.setFamily(QStringLiteral("Courier New"));
    m_font.setPointSizeF(10);
}

QtPagePrinter::~QtPagePrinter()
{
    // Painting has to end while the printer it draws on still exists.
    if (m_painter && m_painter->isActive())
        m_painter->end();
}

std::vector<std::string> QtPagePrinter::PrinterNames() const
{
    std::vector<std::string> names;
    for (const QString& n : QPrinterInfo::availablePrinterNames())
        names.push_back(toCp1252(n));
    return names;
}

std::string QtPagePrinter::CurrentPrinter() const
{
    return m_followDefault ? toCp1252(m_defaultPrinter()) : m_current;
}

bool QtPagePrinter::SetCurrentPrinter(const std::string& DeviceName)
{
    // The default printer chosen (or put back after a printout on another)
    // is followed again.
    m_followDefault = DeviceName.empty() || DeviceName == toCp1252(m_defaultPrinter());
    // While the default is followed no name is kept, so a later change of the default printer
    // takes effect at the next document.
    m_current = m_followDefault ? std::string() : DeviceName;
    return true;
}

bool QtPagePrinter::SetFontName(const std::string& Name)
{
    if (Name.empty())
        return false;
    m_font.setFamily(fromCp1252(Name));
    applyFont();
    return true;
}

bool QtPagePrinter::SetFontBold(bool Bold)
{
    m_font.setBold(Bold);
    applyFont();
    return true;
}

bool QtPagePrinter::SetFontItalic(bool Italic)
{
    m_font.setItalic(Italic);
    applyFont();
    return true;
}

bool QtPagePrinter::SetFontSize(double Points)
{
    // Written as a negated comparison so that NaN is refused too.
    if (!(Points > 0) || Points > 2160)
        return false;
    m_font.setPointSizeF(Points);
    applyFont();
    return true;
}

bool QtPagePrinter::SetOrientation(int16_t Orientation)
{
    if (Orientation != 1 && Orientation != 2)
        return false;
    // Read only when a document opens; a change during a printout waits for the next one.
    m_orientation = Orientation;
    return true;
}

std::string QtPagePrinter::FontName() const { return toCp1252(m_font.family()); }

double QtPagePrinter::CurrentY() const { return m_painter && m_painter->isActive() ? m_y : 0; }

double QtPagePrinter::PageHeight() const
{
    if (!m_printer || !m_painter || !m_painter->isActive())
        return 0;
    return m_printer->pageLayout().paintRectPixels(m_printer->resolution()).height();
}

double QtPagePrinter::TextHeight(std::string_view Text) const
{
    if (!m_printer || !m_painter || !m_painter->isActive())
        return 0;
    // The height a line of the text takes, as the printing moves down by it.
    const int lines = 1 + int(std::count(Text.begin(), Text.end(), '\n'));
    // Measured against the printer, so the result is in the same device units as m_y and
    // PageHeight. An empty text counts as one line, "a\nb" as two.
    return QFontMetricsF(m_font, m_printer.get()).lineSpacing() * lines;
}

double QtPagePrinter::TextWidth(std::string_view Text) const
{
    if (!m_printer || !m_painter || !m_painter->isActive())
        return 0;
    return QFontMetricsF(m_font, m_printer.get()).horizontalAdvance(fromCp1252(Text));
}

double QtPagePrinter::PageWidth() const
{
    if (!m_printer || !m_painter || !m_painter->isActive())
        return 0;
    return m_printer->pageLayout().paintRectPixels(m_printer->resolution()).width();
}

bool QtPagePrinter::NewPage()
{
    if (!m_printer || !m_painter || !m_painter->isActive() || !m_printer->newPage())
        return false;
    m_x = 0;
    m_y = 0;
    return true;
}

void QtPagePrinter::applyFont()
{
    // Without an open document the font just stays in m_font, and beginDocument hands it to the
    // new painter.
    if (m_painter && m_painter->isActive())
        m_painter->setFont(m_font);
}

bool QtPagePrinter::beginDocument()
{
    if (m_painter && m_painter->isActive())
        return true;
    // Text needs the font system of a GUI application; headless there is
    // nothing to print on.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // With an output file no printer name is looked up, so this works where no printer is
    // installed.
    if (!m_outputFile.isEmpty()) {
        m_printer->setOutputFormat(QPrinter::PdfFormat);
        m_printer->setOutputFileName(m_outputFile);
    } else {
        const std::string printer = CurrentPrinter();
        if (printer.empty())
            return false;
        m_printer->setPrinterName(fromCp1252(printer));
    }
    // Set before the painter begins, so that the first page already has it.
    m_printer->setPageOrientation(m_orientation == 2 ? QPageLayout::Landscape : QPageLayout::Portrait);
    m_painter = std::make_unique<QPainter>();
    if (!m_painter->begin(m_printer.get())) {
        // Both are dropped, painter first, so the next Print tries again from the start.
        m_painter.reset();
        m_printer.reset();
        return false;
    }
    m_painter->setFont(m_font);
    m_x = 0;
    m_y = 0;
    return true;
}

void QtPagePrinter::newLine()
{
    const QFontMetricsF metrics(m_font, m_printer.get());
    m_x = 0;
    m_y += metrics.lineSpacing();
    const double pageHeight = m_printer->pageLayout().paintRectPixels(m_printer->resolution()).height();
    // Breaks as soon as another whole line would not fit. With a spacing of 100 on a page of 1000,
    // m_y = 900 still stays (900 + 100 is not above 1000), and the line after it opens a new page
    // at 0.
    if (m_y + metrics.lineSpacing() > pageHeight) {
        m_printer->newPage();
        m_y = 0;
    }
}

bool QtPagePrinter::Print(std::string_view Text)
{
    if (!beginDocument())
        return false;
    size_t start = 0;
    auto drawPiece = [&](size_t end) {
        if (end <= start)
            return;
        const QString piece = fromCp1252(Text.substr(start, end - start));
        const QFontMetricsF metrics(m_font, m_printer.get());
        // drawText takes the baseline while m_y is the top of the line, hence the ascent.
        m_painter->drawText(QPointF(m_x, m_y + metrics.ascent()), piece);
        m_x += metrics.horizontalAdvance(piece);
    };
    for (size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c != '\r' && c != '\n')
            continue;
        drawPiece(i);
        // CR LF counts as one line end. In "AB\r\nCD", AB is drawn at i = 2, i moves on to 3, and
        // the next piece starts at 4.
        if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n')
            ++i;
        newLine();
        start = i + 1;
    }
    // Text after the last line end leaves m_x behind it, so the next Print continues on the same
    // line.
    drawPiece(Text.size());
    return true;
}

bool QtPagePrinter::EndDoc()
{
    if (!m_painter || !m_painter->isActive())
        return false;
    const bool ok = m_painter->end();
    // The painter goes before the printer it refers to.
    m_painter.reset();
    m_printer.reset();
    return ok;
}

} // namespace orvane
