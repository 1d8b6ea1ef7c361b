#pragma once
// The program's printer on Qt Print Support: the system's printers (CUPS)
// by name, one current printer, font and orientation, text printed at the
// current position line by line, and the end of the document. Installed for
// the alarm page printer with SetPagePrinterDevice by the windowed program.
#include "alarms/presentation/PagePrinter.h"

#include <QFont>
#include <QString>

#include <functional>
#include <memory>

class QPainter;
class QPrinter;

namespace orvane {

class QtPagePrinter : public PagePrinterDevice {
public:
    // defaultPrinter names the system's default printer at the moment it is
    // asked (the printing system's own answer when none is given).
    explicit QtPagePrinter(std::function<QString()> defaultPrinter = {});
    ~QtPagePrinter() override;

    // Print to file: every document goes to this PDF file (replacing it)
    // instead of the current printer. Empty goes back to the printers.
    void SetOutputFile(const QString& pdfPath) { m_outputFile = pdfPath; }

    std::vector<std::string> PrinterNames() const override;
    std::string CurrentPrinter() const override;
    bool SetCurrentPrinter(const std::string& DeviceName) override;

    bool SetFontName(const std::string& Name) override;
    bool SetFontBold(bool Bold) override;
    bool SetFontItalic(bool Italic) override;
    bool SetFontSize(double Points) override;
    bool SetOrientation(int16_t Orientation) override;
    double FontSize() const override { return m_font.pointSizeF(); }
    bool FontBold() const override { return m_font.bold(); }
    bool FontItalic() const override { return m_font.italic(); }
    std::string FontName() const override;
    int16_t Orientation() const override { return m_orientation; }

    bool Print(std::string_view Text) override;
    bool EndDoc() override;

    // Device pixels of the printer, the top of the printable area being 0.
    double CurrentY() const override;
    double PageTop() const override { return 0; }
    double PageHeight() const override;
    double TextHeight(std::string_view Text) const override;
    double TextWidth(std::string_view Text) const override;
    double PageWidth() const override;
    bool NewPage() override;

private:
    bool beginDocument();
    void applyFont();
    void newLine();

    std::function<QString()> m_defaultPrinter;
    // Until a printer other than the default is chosen, the current printer
    // is the one that is the default when it is asked for: a printer set up
    // or made the default while the station runs is the one printed on.
    bool m_followDefault = true;
    std::string m_current;
    QString m_outputFile;
    QFont m_font;
    int16_t m_orientation = 1;
    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<QPainter> m_painter;
    double m_x = 0;
    double m_y = 0;
};

} // namespace orvane
