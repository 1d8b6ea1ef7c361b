#pragma once
// Reading printed PDF files back with poppler's tools (pdftotext, pdffonts,
// pdfinfo from poppler-utils).
#include <QProcess>
#include <QStringList>

#include <string>

namespace orvane::test {

// Output of a poppler tool, "" when it cannot run.
inline std::string poppler(const QString& tool, const QStringList& arguments)
{
    QProcess p;
    p.start(tool, arguments);
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput().toStdString();
}

} // namespace orvane::test
