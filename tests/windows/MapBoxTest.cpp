// The map window on a generated picture: where it opens, how it zooms and
// centres, the pointer's coordinates and the double click; and the maps
// menu built from the objects and the maps folders.
#include "WindowsFixture.h"

#include "alarms/translation/cIDCode.h"
#include "alarms/translation/cTranslate.h"
#include "windows/MapBox.h"
#include "windows/MapsMenu.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

namespace orvane::test {
namespace {

// Tests the map window and the maps menu with pictures drawn on the spot. plan() writes a picture
// below the test's data folder, open() sets the translation and map name in the shared state and
// calls the opener, and the tests then read position, zoom, panels and pixels from the window. A
// map name is a file below Maps, optionally followed by /x/y for the location in picture pixels.
// Files and settings have to be in place before open(), since the window loads them as it opens.
class MapBoxTest : public WindowsFixture {
public:
    // A plan of width x height pixels, white with a black square at (x, y).
    void plan(const std::string& relative, int width, int height, int x = -1, int y = -1)
    {
        // The default x of -1 leaves the plan blank. Otherwise the square covers x - 5 to x + 4,
        // and likewise in y, so the location itself is black.
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::white);
        if (x >= 0) {
            QPainter p(&image);
            p.fillRect(x - 5, y - 5, 10, 10, Qt::black);
        }
        // QImage::save does not create folders, so the folder has to exist first.
        MakeDir(FolderOf(dir.path() + relative));
        // The data is PNG whatever the file is called, "plan.bmp" included. A failed ASSERT leaves
        // only this helper; the test that called it goes on.
        ASSERT_TRUE(image.save(QString::fromStdString(dir.path() + relative), "PNG"));
    }
    // The opener takes its arguments from the shared state and returns nothing, so the window is
    // read from the end of the open list. When the opener finds an existing window, that one is
    // returned only if it is last in the list.
    MapBox* open(const std::string& translation, const std::string& mapName)
    {
        s().CurrentTranslationName = translation;
        services->CurrentCommentTitle = "Map";
        services->CurrentMapName = mapName;
        OpenMapBox();
        const auto all = OpenMapBoxes().windows();
        return all.empty() ? nullptr : all.back();
    }
    void activate(MapBox* box)
    {
        QApplication::setActiveWindow(box);
        box->activateWindow();
        // The result is ignored on purpose of the next step: where the platform does not activate
        // the window in time, the event sent below still runs the window's handler. Where it does,
        // the handler may run twice.
        pumpUntil([box] { return box->isActiveWindow(); }, PatientMs);
        QEvent activated(QEvent::WindowActivate);  // sendEvent does not take the event over
        QCoreApplication::sendEvent(box, &activated);
    }
};

TEST_F(MapBoxTest, OpensCentredOnTheLocationOfALargePlan)
{
    plan("Maps/plan.png", 1600, 1200, 1200, 900);
    MapBox* box = open("Central", "plan.png/1200/900");
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->HasPicture());
    EXPECT_EQ(box->m_MapName, "Maps\\plan.png");
    EXPECT_EQ(box->windowTitle().toStdString(), "Map - " + s().DataPath + "Maps/plan.png")
        << "the path as this system writes it";
    EXPECT_EQ(box->PictureSize(), QSize(1600, 1200));
    EXPECT_FALSE(box->HScroll()->isHidden());
    EXPECT_FALSE(box->VScroll()->isHidden());

    activate(box);
    // The view's middle is within a scroll step of the location.
    const QPoint middle(box->m_ViewWidth / 2, box->m_ViewHeight / 2);
    const QPoint cross = box->CrossCenter();
    EXPECT_TRUE(box->CrossVisible());
    // The tolerances are a hundredth of the picture, 1600 / 100 = 16 across and 1200 / 100 = 12
    // down.
    EXPECT_LE(std::abs(cross.x() - middle.x()), 16) << cross.x() << " vs " << middle.x();
    EXPECT_LE(std::abs(cross.y() - middle.y()), 12) << cross.y() << " vs " << middle.y();
    // The cross sits on the plan's black square.
    EXPECT_EQ(cross - box->PicturePosition(), QPoint(1200, 900));
    const QImage shown = box->grab().toImage();
    // Four pixels right of the location is x = 1204, the last black column of the square (1195 to
    // 1204), and the cross must leave it uncovered.
    EXPECT_EQ(QColor(shown.pixel(cross + QPoint(4, 0))), QColor(Qt::black));
}

// The status bar at the window's bottom shows its panels whole, their
// frames included, below the picture and its scroll bars.
TEST_F(MapBoxTest, TheStatusBarsPanelsAreDrawnWhole)
{
    plan("Maps/plan.png", 1600, 1200, 800, 600);
    MapBox* box = open("Central", "plan.png/800/600");
    ASSERT_NE(box, nullptr);
    activate(box);
    // The bar has no accessor of its own here, so it is reached as the parent of the first panel.
    QWidget* bar = box->Panel(1)->parentWidget();
    ASSERT_TRUE(bar->isVisible());
    // QRect::bottom() is top + height - 1, so the window's last pixel row is height() - 1; the
    // check below likewise rules out a shared row.
    EXPECT_EQ(bar->geometry().bottom(), box->height() - 1) << "along the window's bottom";
    EXPECT_LE(box->HScroll()->geometry().bottom(), bar->geometry().top() - 1) << "under the scroll bar";
    for (int i = 1; i <= 6; ++i) {
        MapStatusPanel* panel = box->Panel(i);
        SCOPED_TRACE(panel->objectName().toStdString());
        EXPECT_TRUE(bar->rect().contains(panel->geometry()))
            << panel->geometry().y() << "+" << panel->height() << " in " << bar->height();
        // A panel squeezed below its size hint could lie inside the bar and still cut its text or
        // frame.
        EXPECT_GE(panel->height(), panel->sizeHint().height());
        // The panel's sunken frame stands whole: its light bottom line, and
        // under it the bar's own background above the window's edge.
        const QImage shown = box->grab().toImage();
        // The pixel is read from a picture of the whole window, so the middle of the panel's last
        // row is first mapped to window coordinates.
        const QPoint bottom = panel->mapTo(box, QPoint(panel->width() / 2, panel->height() - 1));
        EXPECT_EQ(QColor(shown.pixel(bottom)), panel->palette().color(QPalette::Light)) << bottom.y();
        // Stops the test before the next line reads a pixel row outside the picture.
        ASSERT_LT(bottom.y() + 1, shown.height()) << "the frame's bottom line is the window's last row";
        EXPECT_EQ(QColor(shown.pixel(bottom + QPoint(0, 1))), bar->palette().color(QPalette::Window));
    }
}

TEST_F(MapBoxTest, ZoomStepsStayWithinTenToAThousand)
{
    plan("Maps/Central/small.png", 200, 100);
    dir.write("Settings/Orvane.INI", "[General]\r\nDefaultZoom=50\r\n");
    MapBox* box = open("Central", "Central\\small.png/10/10");
    ASSERT_TRUE(box->HasPicture());
    EXPECT_EQ(box->m_Zoom, 50);
    EXPECT_EQ(box->PictureSize(), QSize(100, 50));
    // One step is 20 points: 50 becomes 70, and the 200 x 100 picture is shown at 140 x 70.
    QTest::keyClick(box, Qt::Key_Plus);
    EXPECT_EQ(box->m_Zoom, 70);
    EXPECT_EQ(box->PictureSize(), QSize(140, 70));
    // 990 + 20 = 1010 would pass the upper limit, so the step is dropped as a whole and not cut to
    // 1000. In the same way 10 - 20 leaves the zoom at 10.
    box->SetZoom(990);
    box->AdjustZoom('+');
    EXPECT_EQ(box->m_Zoom, 990);
    box->SetZoom(10);
    box->AdjustZoom('-');
    EXPECT_EQ(box->m_Zoom, 10);
    // The zoom-in panel zooms in; a picture that no longer fits brings the
    // scroll bars.
    box->SetZoom(100);
    EXPECT_TRUE(box->HScroll()->isHidden());
    // Emitting the signal runs what a click on the panel would run, without depending on mouse
    // events.
    emit box->Panel(4)->clicked();
    EXPECT_EQ(box->m_Zoom, 120);
    // The limit itself is allowed, and at 1000 percent the picture measures 2000 x 1000 pixels.
    box->SetZoom(1000);
    EXPECT_FALSE(box->HScroll()->isHidden());
}

TEST_F(MapBoxTest, DefaultZoomOutsideItsRangeShowsTheNaturalSize)
{
    plan("Maps/small.png", 200, 100);
    dir.write("Settings/Orvane.INI", "[General]\r\nDefaultZoom=2000\r\n");
    MapBox* box = open("Central", "small.png");
    // A default of 2000 is discarded for 100, not brought down to the limit of 1000.
    EXPECT_EQ(box->m_Zoom, 100);
    EXPECT_EQ(box->PictureSize(), QSize(200, 100));
    // No location: no cross, and the find panel moves nothing.
    EXPECT_FALSE(box->CrossVisible());
    const QPoint before = box->PicturePosition();
    emit box->Panel(2)->clicked();
    EXPECT_EQ(box->PicturePosition(), before);
}

TEST_F(MapBoxTest, PointerShowsMapCoordinatesAndDoubleClickCopiesThem)
{
    plan("Maps/plan.png", 400, 300);
    dir.write("Settings/Orvane.INI", "[General]\r\nDefaultZoom=50\r\n");
    MapBox* box = open("Central", "plan.png/0/0");
    // The known text shows that the double click really writes to the clipboard, even when the
    // panels are empty.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // A double click before any move copies the empty panels.
    QTest::mouseDClick(box->Picture(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "//");

    // Sent straight to the picture, so the position is the picture's own. At 50 percent a shown
    // pixel stands for two of the file: 75 / 0.5 = 150 and 33 / 0.5 = 66.
    QMouseEvent move(QEvent::MouseMove, QPointF(75, 33), QPointF(75, 33), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(box->Picture(), &move);
    EXPECT_EQ(box->Panel(5)->text().toStdString(), "X: 150");
    EXPECT_EQ(box->Panel(6)->text().toStdString(), "Y: 66");
    QTest::mouseDClick(box->Picture(), Qt::LeftButton, {}, QPoint(75, 33));
    // The copied text has the form in which a location follows the file in a map name.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "/150/66");
}

TEST_F(MapBoxTest, OneWindowPerTranslationAndMapName)
{
    plan("Maps/plan.png", 100, 100);
    // Has to come first: the empty name opens nothing, and open() can return nullptr only while no
    // map window exists.
    EXPECT_EQ(open("Central", ""), nullptr);
    MapBox* first = open("Central", "plan.png/10/20");
    first->showMinimized();
    // Letter case does not matter for finding an open window, but the coordinates do: x = 11 below
    // gets a window of its own although the picture is the same.
    EXPECT_EQ(open("CENTRAL", "PLAN.PNG/10/20"), first);
    EXPECT_FALSE(first->isMinimized());
    EXPECT_EQ(OpenMapBoxes().count(), 1);
    MapBox* second = open("Central", "plan.png/11/20");
    EXPECT_NE(second, first);
    EXPECT_EQ(OpenMapBoxes().count(), 2);
}

TEST_F(MapBoxTest, CrossFlashesRedAndWhite)
{
    plan("Maps/plan.png", 100, 100);
    // The missing y counts as 0, and x = 120 lies beyond the 100 pixel wide plan; the cross is
    // shown all the same.
    MapBox* box = open("Central", "plan.png/120/");
    EXPECT_TRUE(box->CrossVisible());
    EXPECT_EQ(box->m_AlarmLocationX, 120);
    EXPECT_EQ(box->m_AlarmLocationY, 0);
    EXPECT_TRUE(box->CrossRed());
    const bool red = box->CrossRed();
    // pumpUntil lets the window's timer run. Waiting for the change and then for the change back
    // shows that the colour alternates and does not just switch once.
    ASSERT_TRUE(pumpUntil([&] { return box->CrossRed() != red; }, PatientMs));
    ASSERT_TRUE(pumpUntil([&] { return box->CrossRed() == red; }, PatientMs));
}

TEST_F(MapBoxTest, AMissingOrUnreadablePictureOpensAnEmptyWindow)
{
    dir.write("Maps/broken.png", "not a picture");
    // The window opens even if the file cannot be read or does not exist; HasPicture() is what
    // tells the difference, so callers cannot take a window as proof of a picture.
    MapBox* box = open("Central", "broken.png/1/1");
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->HasPicture());
    MapBox* missing = open("Central", "missing.png");
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->HasPicture());
}

// ---------------------------------------------------------------------------
// Maps menu
// ---------------------------------------------------------------------------

class MapsMenuTest : public MapBoxTest {
public:
    void object(cTranslate& t, const std::string& id, const std::string& mapName)
    {
        auto o = std::make_shared<cIDCode>();
        o->m_IdCode = id;
        o->m_MapName = mapName;
        t.m_IdCodes.push_back(o);
    }
};

// Keeps the order of the entries, so a comparison also checks how they are sorted into the menu.
std::vector<std::string> captions(const std::vector<MapsMenuEntry>& entries)
{
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.Caption);
    return out;
}

TEST_F(MapsMenuTest, EntriesComeFromObjectsThenTheFolderUniqueIgnoringCase)
{
    auto tr1 = std::make_shared<cTranslate>();
    tr1->m_FileName = "Tr1";
    // Objects 1 and 2 name the same file in different case and give one entry, and object 3 has no
    // map. Object 4 is listed although floor.png is not on disk, and its caption repeats Tr1
    // because the translation's name is put before the map name as it stands.
    object(*tr1, "1", "plan.bmp/10/20");
    object(*tr1, "2", "PLAN.BMP/30/40");
    object(*tr1, "3", "");
    object(*tr1, "4", "Tr1\\floor.png/5/5");
    auto tr2 = std::make_shared<cTranslate>();
    tr2->m_FileName = "Tr2";
    s().TranslationCollection = {tr1, tr2};
    // This file is already listed through object 1, so the folder adds only yard.png for Tr1. Tr2
    // has no objects and gets its entry from the folder alone.
    plan("Maps/Tr1/plan.bmp", 10, 10);
    plan("Maps/Tr1/yard.png", 40, 30);
    plan("Maps/Tr2/gate.png", 40, 30);

    const auto entries = BuildMapsMenuEntries();
    EXPECT_EQ(captions(entries), (std::vector<std::string>{"Tr1\\plan.bmp", "Tr1\\Tr1\\floor.png", "Tr1\\yard.png",
                                                           "Tr2\\gate.png"}));
    // The menu needs both the AutoViewMapKeyPresent setting and at least one entry; the three
    // checks take away one or the other.
    EXPECT_FALSE(MapsMenuVisible(entries));
    s().AutoViewMapKeyPresent = true;
    EXPECT_TRUE(MapsMenuVisible(entries));
    EXPECT_FALSE(MapsMenuVisible({}));

    // The search ignores letter case and the location, so /1/2 finds the entry made from an object
    // at /5/5.
    const MapsMenuEntry* found = FindMapsMenuEntry(entries, "TR1", "Tr1\\FLOOR.png/1/2");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Caption, "Tr1\\Tr1\\floor.png");
    EXPECT_EQ(FindMapsMenuEntry(entries, "Tr2", "none.png"), nullptr);
}

TEST_F(MapsMenuTest, AFolderEntryOpensTheFileInItsTranslationsFolder)
{
    auto tr = std::make_shared<cTranslate>();
    tr->m_FileName = "Tr1";
    s().TranslationCollection = {tr};
    plan("Maps/Tr1/yard.png", 40, 30);
    // The folder is read at this call, so the picture has to be written before it.
    const auto entries = BuildMapsMenuEntries();
    ASSERT_EQ(entries.size(), 1u);
    QMenu menu;
    FillMapsMenu(menu, entries);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text().toStdString(), "Tr1\\yard.png");
    menu.actions()[0]->trigger();
    const auto windows = OpenMapBoxes().windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_TRUE(windows[0]->HasPicture());
    EXPECT_EQ(windows[0]->m_MapName, "Maps\\Tr1\\yard.png");
    // An entry found in the folder carries no location, so the window opens without a cross.
    EXPECT_FALSE(windows[0]->CrossVisible());
    EXPECT_EQ(windows[0]->windowTitle().toStdString(),
              GetLanguageText(1503) + " - " + s().DataPath + "Maps/Tr1/yard.png");
}

} // namespace
} // namespace orvane::test
