#pragma once
// Paths as the operator reads them. Settings, translations and the files of
// the station name their paths in Windows' spelling ("Maps\plan.png");
// captions and messages show them as this system writes paths.
#include <QLabel>
#include <QString>

#include <string_view>

namespace orvane {

// The path (Windows-1252) with the operating system's separators.
QString ShownPath(std::string_view path);

// A label for a path that may be longer than its place: a path too long is
// cut in the middle, so that its start and the file's name both stay in
// view, and the whole path is the label's tooltip. Its text() is the whole
// path.
class PathLabel : public QLabel {
public:
    explicit PathLabel(QWidget* parent = nullptr);
    // The path shown and its tooltip.
    void setPath(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvane
