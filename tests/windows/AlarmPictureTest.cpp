// The alarm picture window cycling through generated pictures in the data
// folder.
#include "WindowsFixture.h"

#include "windows/AlarmPicture.h"

#include <QImage>

namespace orvane::test {
namespace {

class AlarmPictureTest : public WindowsFixture {
public:
    // A failed ASSERT leaves only this helper, not the calling test, which would go on without its
    // picture. Such an ASSERT also requires the function to return void.
    void picture(const std::string& name, int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkRed);
        ASSERT_TRUE(image.save(QString::fromStdString(dir.path() + name), "PNG"));
    }
    // Returns the window that is open afterwards. With one already open this is the same window,
    // as the cycling test checks by comparing pointers.
    AlarmPicture* show(const std::string& caption = "Warehouse Fire")
    {
        ShowAlarmPicture(caption);
        return OpenAlarmPicture();
    }
};

TEST_F(AlarmPictureTest, CyclesThroughTheListFromTheFirstAgain)
{
    picture("a.png", 120, 80);
    picture("b.png", 60, 40);
    dir.write("Settings/Orvane.INI", "[General]\r\nAlarmPictures=a.png, b.png\r\n");
    s().AlarmPictureTime = 2000;
    AlarmPicture* w = show();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->IntervalMs(), 2000);
    EXPECT_TRUE(w->TimerRunning());
    EXPECT_EQ(w->CurrentFile(), s().DataPath + "a.png");
    EXPECT_EQ(w->size(), QSize(120, 80));
    // Ticks are called directly, so the test does not wait out the 2000 ms. The index goes from 0
    // to 1 and back to 0, and the window takes each picture's size. The blank after the comma in
    // the list is not part of the file name.
    w->TimerTick();
    EXPECT_EQ(w->CurrentFile(), s().DataPath + "b.png");
    EXPECT_EQ(w->size(), QSize(60, 40));
    w->TimerTick();
    EXPECT_EQ(w->CurrentFile(), s().DataPath + "a.png");
    EXPECT_EQ(w->m_PictureIndex, 0);

    // A second alarm only changes the caption; the cycle goes on.
    w->TimerTick();
    EXPECT_EQ(show("Office Burglary"), w);
    EXPECT_EQ(w->windowTitle().toStdString(), "Office Burglary");
    EXPECT_EQ(w->m_PictureIndex, 1);
}

TEST_F(AlarmPictureTest, AnEmptyEntryEndsTheList)
{
    picture("a.png", 20, 20);
    picture("b.png", 30, 30);
    dir.write("Settings/Orvane.INI", "[General]\r\nAlarmPictures=a.png,,b.png\r\n");
    // A time of 0 leaves the timer stopped, yet a tick made by hand still advances. The second
    // entry is empty, so the tick returns to index 0 and b.png is never reached.
    s().AlarmPictureTime = 0;
    AlarmPicture* w = show();
    EXPECT_FALSE(w->TimerRunning());
    w->TimerTick();
    EXPECT_EQ(w->CurrentFile(), s().DataPath + "a.png");
    EXPECT_EQ(w->m_PictureIndex, 0);
}

struct NotFoundCase {
    const char* name;
    const char* file;
    const char* bytes;  // nullptr: the file does not exist
};
// GoogleTest finds this by argument lookup and prints the case's name in its messages; without it
// the struct would be shown as raw bytes.
void PrintTo(const NotFoundCase& c, std::ostream* os) { *os << c.name; }

class AlarmPictureNotFoundTest : public AlarmPictureTest, public ::testing::WithParamInterface<NotFoundCase> {};

// The faulty file is second in the list, so the window opens normally and the first tick meets the
// fault. The second tick wraps round to a.png, which shows that one bad entry does not stop the
// cycle.
TEST_P(AlarmPictureNotFoundTest, ShowsTheNotFoundText)
{
    const NotFoundCase& c = GetParam();
    picture("a.png", 50, 40);
    if (c.bytes)
        dir.write(c.file, c.bytes);
    dir.write("Settings/Orvane.INI", std::string("[General]\r\nAlarmPictures=a.png,") + c.file + "\r\n");
    s().AlarmPictureTime = 1000;
    AlarmPicture* w = show();
    EXPECT_TRUE(w->m_NotFoundText.empty());
    w->TimerTick();
    EXPECT_EQ(w->m_NotFoundText, "Picture '" + s().DataPath + c.file + "' not found...");
    EXPECT_FALSE(w->PictureShown());
    EXPECT_EQ(w->size(), QSize(50, 40));  // the last picture's size stays
    w->TimerTick();
    EXPECT_TRUE(w->PictureShown());
}

const NotFoundCase notFoundCases[] = {
    {"MissingFile", "c.bmp", nullptr},
    // A Windows metafile is no format the image readers know.
    {"WindowsMetafile", "plan.wmf", "\xD7\xCD\xC6\x9A\x00\x00\x00\x00\x00\x00\xE8\x03\xE8\x03"},
    {"EnhancedMetafile", "plan.emf", "\x01\x00\x00\x00\x6C\x00\x00\x00 EMF"},
};
// The case names become part of the test names, so they must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, AlarmPictureNotFoundTest, ::testing::ValuesIn(notFoundCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlarmPictureTest, SpeechAlarmsTakeTheSpeechList)
{
    picture("a.png", 20, 20);
    picture("s.png", 30, 30);
    dir.write("Settings/Orvane.INI", "[General]\r\nAlarmPictures=a.png\r\nSpeechPictures=s.png\r\n");
    s().AlarmPictureTime = 1000;
    s().SpeechPictureTime = 3000;
    // Set before the window opens, because the list and the interval are checked right after
    // opening, without a tick. Both lists and both times are filled in with different values, so
    // taking the ordinary ones would give a.png and 1000.
    services->CurrentAlarmFollowedBySpeech = true;
    AlarmPicture* w = show();
    EXPECT_EQ(w->CurrentFile(), s().DataPath + "s.png");
    EXPECT_EQ(w->IntervalMs(), 3000);
}

} // namespace
} // namespace orvane::test
