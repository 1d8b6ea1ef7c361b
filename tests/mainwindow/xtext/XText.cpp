// What an X display shows as text, for the tests of the real program on it:
//   orvane_xtext selection
//     prints the text of the primary selection (what was last selected with
//     the mouse in any window of the display);
//   orvane_xtext widths <text>...
//     prints the screen's logical dots per inch, then for each text the
//     pixels it takes in the font of a list, one number a line;
// with DISPLAY naming the display.
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QScreen>
#include <QTreeView>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("selection") && argc == 2) {
        std::fputs(QGuiApplication::clipboard()->text(QClipboard::Selection).toUtf8().constData(), stdout);
        return 0;
    }
    if (mode == QLatin1String("widths")) {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen)
            return 1;
        std::printf("%g\n", screen->logicalDotsPerInchX());
        const QTreeView list;
        const QFontMetrics metrics(list.font());
        for (int i = 2; i < argc; ++i)
            std::printf("%d\n", metrics.horizontalAdvance(QString::fromUtf8(argv[i])));
        return 0;
    }
    std::fprintf(stderr, "usage: orvane_xtext selection | orvane_xtext widths <text>...\n");
    return 2;
}
