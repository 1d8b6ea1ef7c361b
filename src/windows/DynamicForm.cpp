/*
 * Lets the operator edit an object's information file through text boxes built from the station's
 * layout. Load restores the position and size, builds the controls, fetches the text and its file
 * time, and then takes a snapshot of the form's contents. Save compares the form with that
 * snapshot, checks the login level and the file time, and writes the whole record. Closing removes
 * the form from the open collection, which the opener uses to find a form by its file.
 */
#include "windows/DynamicForm.h"

#include "alarms/translation/ObjectTexts.h"
#include "foundation/ChangeLevels.h"
#include "foundation/Language.h"
#include "foundation/Settings.h"
#include "foundation/Station.h"
#include "network/StationFiles.h"
#include "platform/Cp1252.h"
#include "platform/files/ReadFile.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"
#include "windows/DetailWindows.h"
#include "widgetsupport/FormPosition.h"
#include "widgetsupport/Twips.h"
#include "widgetsupport/WindowKeys.h"
#include "widgetsupport/ShownPath.h"

#include <QCloseEvent>
#include <QPushButton>

namespace orvane {

DynamicForm::DynamicForm() : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("DynamicForm"));
    // Closing also deletes the form, so pointers to it must not be kept past close() except in a
    // QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(TwipsToPixelsX(7740, this), TwipsToPixelsY(5616, this));
    Command_Save = new QPushButton(this);
    Command_Save->setObjectName(QStringLiteral("Command_Save"));
    Command_Cancel = new QPushButton(this);
    Command_Cancel->setObjectName(QStringLiteral("Command_Cancel"));
    for (QPushButton* b : {Command_Save, Command_Cancel}) {
        b->resize(TwipsToPixelsX(1215, this), TwipsToPixelsY(315, this));
        b->setAutoDefault(false);
    }
    connect(Command_Save, &QPushButton::clicked, this, &DynamicForm::Command_Save_Click);
    connect(Command_Cancel, &QPushButton::clicked, this, &DynamicForm::Command_Cancel_Click);
    // Neither button is the default or the escape one.
    UseWindowKeys(this, {});
}

DynamicForm::~DynamicForm() = default;

bool DynamicForm::Load(const std::string& DataFile)
{
    const Station& s = station();
    const int alreadyOpen = OpenDynamicForms().count();
    // Only a form opened while no other is open saves its position on closing. Later ones pass
    // their count, 1 for the second form, to the restoring call and leave the stored position
    // alone.
    m_LoadedLocationFromRegistry = alreadyOpen == 0;
    RestoreFormPosition(this, "DynamicForm", int16_t(alreadyOpen));

    // The keys give the outer size; a missing key keeps the current one.
    const QRect frame = frameGeometry();
    // The settings hold outer sizes but resize() takes the inner one, so the frame's share is
    // subtracted. With a frame 16 pixels wider than the inside, an outer width of 500 gives an
    // inner width of 484.
    const int frameW = frame.width() - width();
    const int frameH = frame.height() - height();
    // A marker that no ordinary setting holds, so that a missing key can be told from one that is
    // present but empty.
    const std::string missing = std::string(1, '\x01');
    const std::string w = ReadMainIniString("ObjectInfoEditform", "Width", missing);
    const std::string h = ReadMainIniString("ObjectInfoEditform", "Height", missing);
    const int outerW = w == missing ? frame.width() : TwipsToPixelsX(Val(w), this);
    const int outerH = h == missing ? frame.height() : TwipsToPixelsY(Val(h), this);
    resize(std::max(0, outerW - frameW), std::max(0, outerH - frameH));

    Command_Cancel->setText(fromCp1252(GetLanguageText(1400)));
    Command_Save->setText(fromCp1252(GetLanguageText(1401)));
    m_FileName = DataFile;

    const std::vector<LayoutEntry> entries = LayoutEntries(s.ObjectInfoEditFormText);
    m_controls = BuildLayoutControls(*this, entries, false);
    m_MaxIndex = LayoutMaxIndex(entries);

    // Save writes every field over the file: a form whose file (or its
    // time) could not be had does not open, so empty fields never replace
    // what the file holds.
    StationFiles& files = stationFiles();
    const std::optional<std::string> text = files.FetchTextFile(m_FileName);
    // The time is asked for only when the text arrived, so the single test on time below covers
    // both failures.
    const std::optional<VbDate> time = text ? files.FetchFileTime(m_FileName) : std::nullopt;
    if (!time) {
        ReportFileNotRead(m_FileName);
        return false;
    }
    m_FileTimeStamp = *time;
    setWindowTitle(ShownPath(m_FileName));
    FillLayoutFields(m_controls, FieldValuesFromText(*text, m_MaxIndex));
    // The snapshot is read back from the boxes, not taken from the file, so whatever the boxes
    // themselves change in the text does not count as an edit.
    m_OriginalFormData = GetObjectInfoFromForm();
    // The layout controls were created after the buttons and would lie over them where they
    // overlap.
    Command_Save->raise();
    Command_Cancel->raise();
    return true;
}

std::string DynamicForm::GetObjectInfoFromForm() const
{
    return FormRecord(CollectLayoutFields(m_controls, m_MaxIndex));
}

void DynamicForm::GetObjectInfoFromFileAndFillForm(const std::string& FileName)
{
    std::string bytes;
    // On a failed read the boxes and the snapshot keep their contents. This path sets neither
    // m_FileName nor the time stamp.
    if (!ReadWholeFile(FindPathNoCase(FileName), bytes))
        return;
    FillLayoutFields(m_controls, FieldValuesFromText(TextWithCrLfLines(bytes), m_MaxIndex));
    m_OriginalFormData = GetObjectInfoFromForm();
}

void DynamicForm::Command_Save_Click()
{
    const std::string record = GetObjectInfoFromForm();
    // Nothing was edited, so the file is left untouched and no login level or file time is
    // checked.
    if (record == m_OriginalFormData) {
        close();
        return;
    }
    // A login the server would refuse sends nothing; the edits stay.
    const int16_t needed = LevelToWrite(m_FileName);
    if (!ClientLevelAllows(needed)) {
        ReportChangeNeedsLevel(needed, m_FileName);
        return;
    }
    StationFiles& files = stationFiles();
    // The question appears only when the file changed after loading. Answering No returns to the
    // form with its edits.
    if (files.ChangedSince(m_FileName, m_FileTimeStamp) && !AskOverwriteChangedFile(this))
        return;
    if (!files.WriteTextFile(m_FileName, FileTextOfRecord(record))) {
        ReportFileNotWritten(m_FileName);
        return;
    }
    m_OriginalFormData = record;
    close();
}

void DynamicForm::Command_Cancel_Click()
{
    close();
}

void DynamicForm::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    const int gapX = TwipsToPixelsX(150, this);
    const int gapY = TwipsToPixelsY(150, this);
    // Save sits in the bottom right corner with Cancel to its left. In twips, an inner width of
    // 7740 puts Save at 7740 - 1215 - 150 = 6375 and Cancel at 6375 - 150 - 1215 = 5010.
    Command_Save->move(width() - Command_Save->width() - gapX, height() - Command_Save->height() - gapY);
    Command_Cancel->move(Command_Save->x() - gapX - Command_Cancel->width(), Command_Save->y());
}

void DynamicForm::closeEvent(QCloseEvent* e)
{
    if (m_LoadedLocationFromRegistry)
        SaveFormPosition(this, "DynamicForm");
    OpenDynamicForms().remove(m_Index);
    e->accept();
}

} // namespace orvane
