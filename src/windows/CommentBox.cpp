/*
 * Fills, saves and closes the comment window of one alarm or object. Load copies the shared
 * parameter block into members, reads the object's files and fills the controls. From then on the
 * buttons work from those members and from the text in the boxes. Save and End alarm check the
 * user level first, then write the comment file and the alarm record through the station's
 * services and set the refresh flags of both alarm lists. Alarms are looked up again before they
 * are changed, because the record held since the load may have been replaced. layOut places the
 * controls, at the end of Load and again after every resize.
 */
#include "windows/CommentBox.h"

#include "alarms/intake/ResetMatching.h"
#include "alarms/AlarmViews.h"
#include "alarms/cAlarm.h"
#include "alarms/presentation/PagePrinter.h"
#include "alarms/presentation/WindowServices.h"
#include "foundation/ChangeLevels.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/MessageBox.h"
#include "foundation/Settings.h"
#include "foundation/Station.h"
#include "lists/AlarmListViews.h"
#include "network/StationFiles.h"
#include "platform/Cp1252.h"
#include "platform/VbValue.h"
#include "windows/CommentLayout.h"
#include "windows/DetailWindows.h"
#include "widgetsupport/FormPosition.h"
#include "widgetsupport/Twips.h"
#include "widgetsupport/WindowKeys.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>

namespace orvane {

namespace {

// Positions and sizes are given in twips and converted to pixels for the parent's screen. The
// parent owns the new control, so nothing here has to be deleted by hand.
template <class W>
W* made(QWidget* parent, const char* name, int leftTw, int topTw, int widthTw, int heightTw)
{
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(TwipsToPixelsX(leftTw, parent), TwipsToPixelsY(topTw, parent), TwipsToPixelsX(widthTw, parent),
                   TwipsToPixelsY(heightTw, parent));
    return w;
}

QLabel* rightLabel(QWidget* parent, const char* name, int l, int t, int w, int h)
{
    auto* label = made<QLabel>(parent, name, l, t, w, h);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    return label;
}

// Moving the cursor alone does not scroll the box, so ensureCursorVisible brings the last lines,
// where the newest entry stands, into view.
void caretToEnd(QPlainTextEdit* box)
{
    QTextCursor c = box->textCursor();
    c.movePosition(QTextCursor::End);
    box->setTextCursor(c);
    box->ensureCursorVisible();
}

} // namespace

// Every control is made here whatever the settings say; Load later hides the ones that do not
// apply. The other methods can therefore use all control pointers without testing them.
CommentBox::CommentBox() : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("CommentBox"));
    // Closing also deletes the object, so a method that lets events run, for instance behind a
    // message box, can find its own window gone afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(TwipsToPixelsX(8280, this), TwipsToPixelsY(4824, this));

    Label_Information = rightLabel(this, "Label_Information", 0, 60, 1485, 195);
    Text_Information = made<QTextEdit>(this, "Text_Information", 1560, 0, 4752, 768);
    Text_Information->setReadOnly(true);
    Label_TypeCodeInfo = rightLabel(this, "Label_TypeCodeInfo", 0, 780, 1485, 195);
    Text_TypeCodeInfo = made<QPlainTextEdit>(this, "Text_TypeCodeInfo", 1560, 780, 4755, 804);
    Text_TypeCodeInfo->setReadOnly(true);
    Text_TypeCodeInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Label_Comments = rightLabel(this, "Label_Comments", 36, 1764, 1428, 192);
    Text_OldComments = made<QPlainTextEdit>(this, "Text_OldComments", 1548, 1728, 4755, 840);
    Text_OldComments->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text_NewComments = made<QPlainTextEdit>(this, "Text_NewComments", 1548, 2664, 4755, 840);
    Label_SmallComment = rightLabel(this, "Label_SmallComment", 60, 3690, 1425, 195);
    Text_SmallComment = made<QLineEdit>(this, "Text_SmallComment", 1560, 3630, 3135, 285);
    Label_SendToNimbus = rightLabel(this, "Label_SendToNimbus", 60, 4080, 1425, 195);
    Combo_Receivers = made<QComboBox>(this, "Combo_Receivers", 1560, 4020, 3135, 315);
    Command_Send = made<QPushButton>(this, "Command_Send", 4800, 4020, 1215, 315);
    // layOut later changes only the top of these six buttons, so the left edges and widths given
    // here are final: 1215 wide in steps of 1260 leaves a gap of 45 twips. A wider button would
    // cover its neighbour.
    Command_Cancel = made<QPushButton>(this, "Command_Cancel", 0, 4470, 1215, 315);
    Command_Save = made<QPushButton>(this, "Command_Save", 1260, 4470, 1215, 315);
    Command_EndAlarm = made<QPushButton>(this, "Command_EndAlarm", 2520, 4470, 1215, 315);
    Command_PrintInfo = made<QPushButton>(this, "Command_PrintInfo", 3780, 4470, 1215, 315);
    Command_PrintLog = made<QPushButton>(this, "Command_PrintLog", 5040, 4470, 1215, 315);
    Command_Map = made<QPushButton>(this, "Command_Map", 6300, 4470, 1215, 315);

    // The keyboard reaches every control: Tab leaves the text boxes (a tab
    // character has no place in a comment) and goes round in the order
    // below, and Enter presses the button that has the focus, as Space does.
    // Esc closes the window like Cancel; it never sends a page.
    Text_Information->setTabChangesFocus(true);
    for (QPlainTextEdit* box : {Text_TypeCodeInfo, Text_OldComments, Text_NewComments})
        box->setTabChangesFocus(true);
    UseWindowKeys(this, {nullptr, [this] { close(); }});

    // Each call puts the second control straight after the first, so the calls have to follow the
    // chain from front to back. A new control needs both its neighbours' calls changed.
    QWidget::setTabOrder(Text_OldComments, Command_Save);
    QWidget::setTabOrder(Command_Save, Command_Cancel);
    QWidget::setTabOrder(Command_Cancel, Command_Map);
    QWidget::setTabOrder(Command_Map, Command_PrintInfo);
    QWidget::setTabOrder(Command_PrintInfo, Command_PrintLog);
    QWidget::setTabOrder(Command_PrintLog, Command_EndAlarm);
    QWidget::setTabOrder(Command_EndAlarm, Text_SmallComment);
    QWidget::setTabOrder(Text_SmallComment, Text_TypeCodeInfo);
    QWidget::setTabOrder(Text_TypeCodeInfo, Combo_Receivers);
    QWidget::setTabOrder(Combo_Receivers, Command_Send);
    QWidget::setTabOrder(Command_Send, Text_NewComments);
    QWidget::setTabOrder(Text_NewComments, Text_Information);

    // Both comment boxes report to one handler, because a change in either means that the comment
    // file has to be written.
    connect(Text_NewComments, &QPlainTextEdit::textChanged, this, &CommentBox::onCommentsChanged);
    connect(Text_OldComments, &QPlainTextEdit::textChanged, this, &CommentBox::onCommentsChanged);
    connect(Text_SmallComment, &QLineEdit::textChanged, this, &CommentBox::onSmallCommentChanged);
    connect(Command_Save, &QPushButton::clicked, this, &CommentBox::Command_Save_Click);
    connect(Command_EndAlarm, &QPushButton::clicked, this, &CommentBox::Command_EndAlarm_Click);
    connect(Command_PrintInfo, &QPushButton::clicked, this, &CommentBox::Command_PrintInfo_Click);
    connect(Command_PrintLog, &QPushButton::clicked, this, &CommentBox::Command_PrintLog_Click);
    connect(Command_Map, &QPushButton::clicked, this, &CommentBox::Command_Map_Click);
    connect(Command_Send, &QPushButton::clicked, this, &CommentBox::Command_Send_Click);
    connect(Command_Cancel, &QPushButton::clicked, this, &CommentBox::Command_Cancel_Click);
}

CommentBox::~CommentBox() = default;

// Fills the window in a fixed order: block values, files, captions and visibility, texts,
// receivers, layout. A false return comes before the comment file name is set and leaves
// m_IsLoading on, so such a window must be discarded and not used.
bool CommentBox::Load(bool AlarmMode)
{
    // Stays on while the boxes are filled, so that the program's own texts do not count as
    // operator changes.
    m_IsLoading = true;
    m_CommentMode = AlarmMode;
    Station& s = station();
    const int alreadyOpen = OpenCommentBoxes().count();
    RestoreFormPosition(this, "CommentBox", int16_t(alreadyOpen));
    // Only a window loaded while no other is open writes its position back in closeEvent. With
    // three windows open, the second and third leave the stored position as it is.
    if (alreadyOpen == 0)
        m_LoadedLocationFromRegistry = true;

    const WindowServices& block = windowServices();
    // The block is shared by the whole program and can be overwritten as soon as another window is
    // opened (Command_Map_Click does so itself), hence the copies.
    m_TranslationPointer = block.CurrentCommentKey;
    m_TypeCode = block.CurrentTypeCode;
    m_MapName = block.CurrentMapName;
    m_Alarm = block.CurrentAlarm;
    m_ListObject = block.CurrentListView;
    m_ListItem = block.CurrentListItem;

    // The window saves the comment history it shows over the comment file:
    // it opens only when every file it shows was read (a missing file reads
    // as empty), never with a history that a failed read left empty. The
    // folders for its saves are made once the reads have succeeded, so that
    // a server that does not answer costs one wait, not three.
    StationFiles& files = stationFiles();
    // Without file names for this key nothing is read, m_CommentFileName stays empty, and
    // writeComment later logs that instead of writing.
    const auto names = ObjectFilesOfKey(m_TranslationPointer);
    std::string information;
    std::string comments;
    VbDate commentTime = 0;
    if (names) {
        // Pairs each file with the string that receives its text, so one loop handles all reads
        // and stops at the first failure. The target strings have to outlive the loop, which is
        // why typeCodeInformation is declared beside the list.
        std::vector<std::pair<std::string, std::string*>> reads{{names->Information, &information}};
        std::string typeCodeInformation;
        const auto typed = s.ViewTypeCodeInfo ? ObjectFilesOfKey(m_TranslationPointer, m_TypeCode) : std::nullopt;
        if (typed)
            reads.emplace_back(typed->TypeCodeInformation, &typeCodeInformation);
        reads.emplace_back(names->Comments, &comments);
        for (const auto& [file, text] : reads) {
            std::optional<std::string> read = files.FetchTextFile(file);
            if (!read) {
                ReportFileNotRead(file);
                return false;
            }
            *text = std::move(*read);
        }
        const std::optional<VbDate> time = files.FetchFileTime(names->Comments);
        if (!time) {
            ReportFileNotRead(names->Comments);
            return false;
        }
        commentTime = *time;
        if (typed)
            Text_TypeCodeInfo->setPlainText(WidgetText(typeCodeInformation));
        files.MakeDir(names->InformationFolder);
        files.MakeDir(names->CommentsFolder);
    }
    if (s.ViewTypeCodeInfo) {
        setWindowTitle(fromCp1252(m_TranslationPointer + "/" + m_TypeCode));
    } else {
        setWindowTitle(fromCp1252(m_TranslationPointer));
    }

    buildInformationPane(information);

    Command_Cancel->setText(fromCp1252(GetLanguageText(1400)));
    Command_Save->setText(fromCp1252(GetLanguageText(1401)));
    Command_PrintInfo->setText(fromCp1252(GetLanguageText(1402)));
    Command_PrintLog->setText(fromCp1252(GetLanguageText(1403)));
    Command_Map->setText(fromCp1252(GetLanguageText(1404)));
    Command_EndAlarm->setText(fromCp1252(GetLanguageText(1405)));
    Command_Send->setText(fromCp1252(GetLanguageText(1411)));
    Label_SmallComment->setText(fromCp1252(GetLanguageText(1406) + ":"));
    Label_Information->setText(fromCp1252(GetLanguageText(1407) + ":"));
    Label_TypeCodeInfo->setText(fromCp1252(GetLanguageText(1408) + ":"));
    Label_Comments->setText(fromCp1252(GetLanguageText(1409) + ":"));
    Label_SendToNimbus->setText(fromCp1252(GetLanguageText(1410) + ":"));

    Label_SmallComment->setVisible(s.SmallCommentSize > 0);
    Text_SmallComment->setVisible(s.SmallCommentSize > 0);
    Command_PrintInfo->setVisible(s.AutoViewCommentKeyPresent);
    Command_PrintLog->setVisible(s.AutoViewCommentKeyPresent);
    Command_Map->setVisible(s.AutoViewMapKeyPresent);
    Label_TypeCodeInfo->setVisible(s.ViewTypeCodeInfo);
    Text_TypeCodeInfo->setVisible(s.ViewTypeCodeInfo);
    Label_SendToNimbus->setVisible(s.ManualTransmission);
    Combo_Receivers->setVisible(s.ManualTransmission);
    Command_Send->setVisible(s.ManualTransmission);

    // The name and time stamp are kept for saving: ChangedSince compares the file with this stamp
    // to find out whether another station wrote it while the window was open.
    if (names) {
        m_CommentFileName = names->Comments;
        Text_OldComments->setPlainText(WidgetText(comments));
        m_CommentFileTimeStamp = commentTime;
    }

    // Whether the alarm came from the unacknowledged list decides the header text here and,
    // further down, whether End alarm can be pressed.
    const bool fromUnacked = m_ListObject == static_cast<int16_t>(AlarmList::Unacked);
    const std::string header = CommentHeader(m_Alarm.get(), fromUnacked, Now(), s.LoggedInUserInitials);
    // Filled even when the field is hidden, because Save compares this text with the alarm's small
    // comment; an empty field would look like an edit and wipe it. The change handler has no
    // loading guard, so a stored text that is too long shows red at once.
    if (m_Alarm)
        Text_SmallComment->setText(fromCp1252(m_Alarm->m_SmallComment));

    Text_OldComments->setReadOnly(true);
    // In comment mode the header starts the new entry and is written to the file with it.
    // Otherwise it only follows the history on the screen. As loading is still on, a header by
    // itself does not mark the comments as changed.
    if (m_CommentMode) {
        Text_NewComments->setPlainText(Text_NewComments->toPlainText() + WidgetText(header));
        Text_NewComments->setVisible(true);
    } else {
        Text_OldComments->setPlainText(Text_OldComments->toPlainText() + WidgetText(header));
        Text_NewComments->setVisible(false);
    }
    caretToEnd(Text_OldComments);
    caretToEnd(Text_NewComments);

    m_printerFontName = ReadIniString("General", "Printer.FontName", "");
    m_printerFontBold = ReadIniString("General", "Printer.FontBold", "");
    m_printerFontItalic = ReadIniString("General", "Printer.FontItalic", "");
    m_printerFontSize = ReadIniString("General", "Printer.FontSize", "");

    // Has to come after the last text put into the comment boxes; from here on each change in them
    // counts as the operator's.
    m_IsLoading = false;

    Command_EndAlarm->setEnabled(m_Alarm && fromUnacked);
    Command_Map->setEnabled(!m_MapName.empty());

    std::string buffer;
    // Only the part of each entry before the equals sign is listed, without outer spaces: an entry
    // "Ward 3=7" appears as "Ward 3".
    const int32_t used = ReadIniSection("Receivers", buffer, 4096, "Settings\\NimbusReceivers.INI");
    for (const std::string& entry : SplitSectionList(buffer, used))
        Combo_Receivers->addItem(fromCp1252(TrimSpaces(GetField(entry, 0, "="))));
    // A combo box selects the first item added to it. Clearing the selection makes the operator
    // choose a receiver, since Command_Send_Click does nothing while the index is below 0.
    Combo_Receivers->setCurrentIndex(-1);

    // Runs after visibility, the information controls and the new-comment box are settled, because
    // the layout is calculated from all three.
    layOut();
    BringToFront(this, true);
    return true;
}

// Shows the object's information in one of two ways: as separate controls built from the layout
// entries, with the text pane hidden, or as one formatted text of bold captions and plain values.
// Only the first way sets m_DynamicBottom, from which layOut learns how far down those controls
// reach.
void CommentBox::buildInformationPane(const std::string& informationText)
{
    const Station& s = station();
    Text_Information->clear();
    const std::vector<LayoutEntry> entries = LayoutEntries(s.ObjectInfoEditFormText);
    // Unlike the object-information form, which drops "|" (its record's
    // separator), this window shows every value as the file holds it.
    const std::vector<std::string> values = InformationValuesFromText(informationText, LayoutMaxIndex(entries));
    if (s.ViewDynamicFormInAlarmComment) {
        Text_Information->setVisible(false);
        m_dynamic = BuildLayoutControls(*this, entries, true);
        FillLayoutFields(m_dynamic, values);
        m_DynamicBottom = m_dynamic.BottomTwips + 100;
        return;
    }
    QTextCursor cursor(Text_Information->document());
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat normal;
    normal.setFontWeight(QFont::Normal);
    for (const LayoutEntry& e : entries) {
        // Only these two kinds of entry carry a value from the information file; the others have
        // nothing to show in the formatted text.
        if (e.Key != "TEXTBOX" && e.Key != "MULTILINETEXTBOX")
            continue;
        const auto field = LayoutFieldNumber(e);
        if (!field)
            continue;
        const std::string caption = LayoutCaption(TrimSpaces(LayoutField(e, 5)));
        cursor.movePosition(QTextCursor::End);
        if (!caption.empty())
            cursor.insertText(WidgetText(caption), bold);
        // A field number outside the values read gives an empty value, so the caption still gets
        // its line: with three values, field 2 is the last one found and field 3 is blank.
        const std::string value =
            *field >= 0 && *field < int(values.size()) ? values[size_t(*field)] : std::string();
        cursor.insertText(WidgetText(value + "\r\n"), normal);
    }
}

// Measures the controls in twips, has ComputeCommentLayout work out the positions and converts the
// results back to pixels. The calculation itself touches no widget, so a new control needs an
// input or result there and a placement here.
void CommentBox::layOut()
{
    const Station& s = station();
    CommentLayoutInput in;
    in.Height = PixelsToTwipsY(height(), this);
    in.Width = PixelsToTwipsX(width(), this);
    in.ButtonHeight = PixelsToTwipsY(Command_Cancel->height(), this);
    in.SmallCommentHeight = PixelsToTwipsY(Text_SmallComment->height(), this);
    in.ComboLeft = PixelsToTwipsX(Combo_Receivers->x(), this);
    in.ComboHeight = PixelsToTwipsY(Combo_Receivers->height(), this);
    in.SendWidth = PixelsToTwipsX(Command_Send->width(), this);
    in.SendHeight = PixelsToTwipsY(Command_Send->height(), this);
    in.ViewDynamicForm = s.ViewDynamicFormInAlarmComment;
    in.DynamicBottom = m_DynamicBottom;
    in.SmallComment = s.SmallCommentSize > 0;
    in.ManualTransmission = s.ManualTransmission;
    // isHidden tells whether the box itself was hidden. isVisible would also be false while the
    // whole window is not yet shown, as during Load.
    in.NewCommentVisible = !Text_NewComments->isHidden();
    in.TypeCodeInfo = s.ViewTypeCodeInfo;
    const CommentLayoutResult o = ComputeCommentLayout(in);

    auto place = [this](QWidget* w, double left, double top, double width, double height) {
        // A size the window cannot hold (a very small window) is skipped.
        if (width < 0 || height < 0)
            return;
        w->setGeometry(TwipsToPixelsX(left, this), TwipsToPixelsY(top, this), TwipsToPixelsX(width, this),
                       TwipsToPixelsY(height, this));
    };
    auto moveTop = [this](QWidget* w, double top) { w->move(w->x(), TwipsToPixelsY(top, this)); };

    for (QPushButton* b : {Command_Cancel, Command_Save, Command_EndAlarm, Command_PrintInfo, Command_PrintLog, Command_Map})
        moveTop(b, o.ButtonTop);
    place(Combo_Receivers, in.ComboLeft, o.ComboTop, o.ComboWidth, in.ComboHeight);
    moveTop(Label_SendToNimbus, o.SendLabelTop);
    place(Command_Send, o.SendLeft, o.SendTop, in.SendWidth, in.SendHeight);
    place(Text_SmallComment, o.SmallLeft, o.SmallTop, o.SmallWidth, in.SmallCommentHeight);
    moveTop(Label_SmallComment, o.SmallLabelTop);
    place(Text_Information, o.SmallLeft, o.Information.Top, o.SmallWidth, o.Information.Height);
    place(Text_TypeCodeInfo, o.SmallLeft, o.TypeCode.Top, o.SmallWidth, o.TypeCode.Height);
    place(Text_OldComments, o.SmallLeft, o.OldComments.Top, o.SmallWidth, o.OldComments.Height);
    // A hidden new-comment box has no calculated place: it follows the others in left edge and
    // width and keeps its own top and height.
    if (!Text_NewComments->isHidden())
        place(Text_NewComments, o.SmallLeft, o.NewComments.Top, o.SmallWidth, o.NewComments.Height);
    else
        place(Text_NewComments, o.SmallLeft, PixelsToTwipsY(Text_NewComments->y(), this), o.SmallWidth,
              PixelsToTwipsY(Text_NewComments->height(), this));
    moveTop(Label_Information, o.InformationLabelTop);
    moveTop(Label_TypeCodeInfo, o.TypeCodeLabelTop);
    moveTop(Label_Comments, o.CommentsLabelTop);
    // Multi-line boxes of the dynamic form stretch to the right edge of the window: at x 120 in a
    // window 800 pixels wide the box becomes 680 wide. The lower limit of 0 covers a window
    // narrower than the box's left edge.
    if (s.ViewDynamicFormInAlarmComment)
        for (const auto& [box, field] : m_dynamic.Fields)
            if (qobject_cast<QPlainTextEdit*>(box))
                box->resize(std::max(0, width() - box->x()), box->height());
}

// The control pointers have no value until the constructor has set them, so layOut must not run
// earlier. Qt holds back the resize events of a window that is not shown, which covers the resize
// call at the start of the constructor.
void CommentBox::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    layOut();
}

// Puts the caret into the comment box at the first activation only. Doing it each time would take
// the focus away from whatever the operator was using before switching windows.
bool CommentBox::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate && !m_activated) {
        m_activated = true;
        QPlainTextEdit* box = Text_NewComments->isHidden() ? Text_OldComments : Text_NewComments;
        box->setFocus();
        caretToEnd(box);
    }
    return QWidget::event(e);
}

// Save, End alarm, Cancel and Esc all end here. The entry in the list of open windows has to go
// before the object is deleted, or the list would still count this window.
void CommentBox::closeEvent(QCloseEvent* e)
{
    if (m_LoadedLocationFromRegistry)
        SaveFormPosition(this, "CommentBox");
    OpenCommentBoxes().remove(m_Index);
    e->accept();
}

void CommentBox::onCommentsChanged()
{
    if (!m_IsLoading)
        m_CommentsChanged = true;
}

// Marks a text longer than the limit in red: with a limit of 10, ten characters stay normal and
// the eleventh turns the field red. It is only a sign to the operator; the text is not cut. The
// normal colour comes from the window's palette, because the field's own may already be red.
void CommentBox::onSmallCommentChanged()
{
    const bool tooLong = Text_SmallComment->text().size() > station().SmallCommentSize;
    QPalette p = Text_SmallComment->palette();
    p.setColor(QPalette::Base, tooLong ? QColor(255, 0, 0) : palette().color(QPalette::Base));
    Text_SmallComment->setPalette(p);
}

std::string CommentBox::oldComments() const
{
    return CoreText(Text_OldComments->toPlainText());
}

std::string CommentBox::newComments() const
{
    return CoreText(Text_NewComments->toPlainText());
}

// Callers must use the returned record and not an m_Alarm they read earlier, since changes to a
// replaced record would not reach the station. On an empty result m_Alarm keeps the old record.
std::shared_ptr<cAlarm> CommentBox::alarmNow()
{
    if (!m_Alarm)
        return {};
    std::shared_ptr<cAlarm> now = GetAlarmByKey("K" + Str(m_Alarm->m_FilePointer));
    if (!now || now->m_Status == Deleted) {
        ShowMessageBox(GetLanguageText(1420), MessageBoxInformationIcon);
        return {};
    }
    // After a reload the station holds a new record of the same alarm.
    m_Alarm = now;
    return now;
}

// The two callers treat a file changed elsewhere differently. Say the window loaded entry A and
// another station has since added B. End alarm reads the file again and writes A, B and the new
// entry. Save has already asked the operator in Command_Save_Click, so it writes A and the new
// entry over the file.
bool CommentBox::writeComment(bool endingAlarm)
{
    // Having no file to write counts as success, so that the caller still goes on with the alarm's
    // own changes.
    if (m_CommentFileName.empty()) {
        WriteLog(GetLanguageText(1421) + " '" + LogSafe(m_TranslationPointer) + "'", LogWarning, LogKind::Station);
        return true;
    }
    StationFiles& files = stationFiles();
    std::string history = oldComments();
    // An entry another station saved since the window was loaded stays:
    // the new entry goes after the file as it is now. A file that cannot be
    // read now is not written over with the new entry alone.
    if (endingAlarm && files.ChangedSince(m_CommentFileName, m_CommentFileTimeStamp)) {
        std::optional<std::string> now = files.FetchTextFile(m_CommentFileName);
        if (!now) {
            ReportFileNotWritten(m_CommentFileName);
            return false;
        }
        history = std::move(*now);
    }
    if (!files.WriteTextFile(m_CommentFileName, CommentFileText(history, newComments(), !endingAlarm))) {
        ReportFileNotWritten(m_CommentFileName);
        return false;
    }
    return true;
}

// Works out beforehand what Command_Save_Click would send, so its conditions have to match the
// ones there. A New alarm from the unacknowledged list needs the operator level even with nothing
// typed, because saving moves it to Commented. When several changes are due, the highest level
// counts.
int16_t CommentBox::levelToSave() const
{
    int16_t needed = 0;
    if (m_CommentsChanged && !m_CommentFileName.empty())
        needed = LevelToWrite(m_CommentFileName);
    // Uses the record held by the window and does not call alarmNow, so this check never brings up
    // a message.
    if (m_Alarm) {
        const bool commenting = m_ListObject == static_cast<int16_t>(AlarmList::Unacked) &&
                                (m_Alarm->m_Status == New || m_Alarm->m_Status == WaitingForReset);
        if (commenting || m_Alarm->m_SmallComment != toCp1252(Text_SmallComment->text()))
            needed = std::max(needed, ChangeLevel::Operator);
    }
    return needed;
}

bool CommentBox::levelAllows(int16_t needed)
{
    if (ClientLevelAllows(needed))
        return true;
    ReportChangeNeedsLevel(needed, "comment window " + m_TranslationPointer);
    return false;
}

// Goes from the level check to the comment file, then to the alarm's status and its small comment.
// A refusal or failure up to and including the file write returns with the window open and the
// alarm untouched.
void CommentBox::Command_Save_Click()
{
    // Nothing goes out that the server would refuse; the window and what
    // the operator typed stay.
    if (!levelAllows(levelToSave()))
        return;
    if (m_CommentsChanged) {
        if (!m_CommentFileName.empty() && stationFiles().ChangedSince(m_CommentFileName, m_CommentFileTimeStamp) &&
            !AskOverwriteChangedFile(this))
            return;
        if (!writeComment(false))
            return;
    }
    if (m_Alarm) {
        // When the alarm is gone only its own part is skipped; the comment is already in the file
        // and the window closes as usual.
        if (const std::shared_ptr<cAlarm> alarm = alarmNow()) {
            bool stored = true;
            if (m_ListObject == static_cast<int16_t>(AlarmList::Unacked) &&
                (alarm->m_Status == New || alarm->m_Status == WaitingForReset)) {
                // The copy must be taken before the status changes, because StoreOperatorChange is
                // given both states. New becomes Commented, and WaitingForReset becomes
                // WaitingForResetCommented.
                const cAlarm before = *alarm;
                alarm->m_Status = alarm->m_Status == New ? Commented : WaitingForResetCommented;
                stored = StoreOperatorChange(*alarm, before);
                if (stored)
                    alarmViews().ShowAlarmInList(alarm->m_ListItem, alarm, false, true);
            }
            const std::string small = toCp1252(Text_SmallComment->text());
            // Not tried when the status change could not be stored. The second copy already holds
            // the new status, so the two records differ in the small comment alone.
            if (stored && alarm->m_SmallComment != small) {
                const cAlarm before = *alarm;
                alarm->m_SmallComment = small;
                if (StoreOperatorChange(*alarm, before))
                    alarmViews().ShowAlarmInList(alarm->m_ListItem, alarm, false, true);
            }
        }
    }
    Station& s = station();
    s.RefreshUnackedList = true;
    s.RefreshAckedList = true;
    close();
}

// Asks, closes the alarm, writes the comment and then stores the small comment. The window is
// hidden meanwhile, so each way out that keeps it has to call show again.
void CommentBox::Command_EndAlarm_Click()
{
    if (!levelAllows(ChangeLevel::Operator))
        return;
    // Message boxes run their own event loop, in which this window can be closed and deleted. The
    // pointer then becomes null, and after each such call it is tested before a member is used.
    QPointer<CommentBox> self(this);
    hide();
    const int32_t answer = ShowMessageBox(GetLanguageText(1053), MessageBoxYesNo | MessageBoxQuestionIcon);
    if (!self)
        return;
    if (answer != AnswerYes) {
        show();
        return;
    }
    const std::shared_ptr<cAlarm> alarm = alarmNow();
    if (!self)
        return;
    // False when a client could not tell its server: the alarm stays open.
    bool closed = true;
    if (alarm) {
        // Clears the shared list selection only if it still names this window's item; a selection
        // made elsewhere in the meantime stays.
        WindowServices& block = windowServices();
        if (!m_ListItem.empty() && block.CurrentListItem == m_ListItem)
            block.CurrentListItem.clear();
        // An alarm another operator closed meanwhile keeps its own time.
        if (alarm->m_Status != Closed) {
            closed = CloseAlarmToAckedList(alarm);
            alarmViews().RenumberAlarmLists();
        }
    }
    if (!self)
        return;
    // An alarm that stays open keeps its window, with what the operator
    // typed; so does a comment that could not be written.
    if (!closed || (m_CommentsChanged && !writeComment(true))) {
        // A failed close skips writeComment, so an alarm that is still open gets no closing entry.
        // If only the writing failed, the alarm is closed already; pressing End alarm again skips
        // the closing and tries the file once more. The window is tested again because the failure
        // message may have let it be deleted.
        if (self)
            show();
        return;
    }
    if (alarm) {
        // Comes last, so the small comment is stored only once the alarm is closed and its comment
        // written. Unlike Save, which passes on the alarm's list item, this clears it before the
        // alarm is shown in the list.
        const std::string small = toCp1252(Text_SmallComment->text());
        if (alarm->m_SmallComment != small) {
            const cAlarm before = *alarm;
            alarm->m_SmallComment = small;
            if (StoreOperatorChange(*alarm, before)) {
                alarm->m_ListItem.clear();
                alarmViews().ShowAlarmInList("", alarm, false, true);
            }
        }
    }
    Station& s = station();
    s.RefreshUnackedList = true;
    s.RefreshAckedList = true;
    show();
    close();
}

// Prints the top margin, the heading and the text as one document; without a printer it does
// nothing.
void CommentBox::printTitled(const std::string& title, const std::string& text)
{
    PagePrinterDevice* printer = pagePrinterDevice();
    if (!printer)
        return;
    ApplyPrinterFont(*printer, m_printerFontName, m_printerFontBold, m_printerFontItalic, m_printerFontSize);
    const Station& s = station();
    // A negative left margin counts as 0, since the conversion to size_t would otherwise ask for
    // an enormous string.
    const std::string margin(size_t(std::max<int16_t>(0, s.LeftMargin)), ' ');
    for (int i = 0; i < s.TopMargin; ++i)
        printer->Print("\r\n");
    // Size and weight are noted before the heading and put back after it, so the heading's style
    // does not carry over into the body. A size of 0 or less is not set back.
    const double size = printer->FontSize();
    const bool bold = printer->FontBold();
    PrintHeadingLine(*printer, margin, title, true);
    printer->Print("\r\n");
    if (size > 0)
        printer->SetFontSize(size);
    printer->SetFontBold(bold);
    std::string body = margin;
    // Repeats the margin after each CR LF pair; a line feed alone gets none. With a margin of 2,
    // "a", CR LF, "b" prints both letters two spaces in.
    for (size_t i = 0; i < text.size(); ++i) {
        body += text[i];
        if (text[i] == '\n' && i > 0 && text[i - 1] == '\r')
            body += margin;
    }
    printer->Print(body);
    printer->EndDoc();
}

// With the dynamic form the text pane is hidden, so the page carries the heading alone.
void CommentBox::Command_PrintInfo_Click()
{
    const std::string text = Text_Information->isHidden() ? std::string() : CoreText(Text_Information->toPlainText());
    printTitled("Object Info: " + m_TranslationPointer, text);
}

// Prints what the boxes hold now, including a new entry not yet saved; the history is the one read
// at load.
void CommentBox::Command_PrintLog_Click()
{
    printTitled("Comments: " + m_TranslationPointer, oldComments() + newComments());
}

// OpenMapBox takes no arguments, so the title and map name have to be in the shared block before
// it is called.
void CommentBox::Command_Map_Click()
{
    WindowServices& block = windowServices();
    block.CurrentCommentTitle = GetLanguageText(1503);
    block.CurrentMapName = m_MapName;
    // The map comes in front of this top-most window, not behind it.
    const CommandOrigin origin(this);
    OpenMapBox();
}

// Does nothing without a chosen receiver or an alarm. The line sent carries the small comment as
// it stands in the field, whether or not it has been saved.
void CommentBox::Command_Send_Click()
{
    if (Combo_Receivers->currentIndex() < 0 || !m_Alarm)
        return;
    if (!levelAllows(ChangeLevel::Operator))
        return;
    const std::string receiver = toCp1252(Combo_Receivers->currentText());
    stationFiles().SendToNimbus(ManualTransmissionLine(receiver, *m_Alarm, toCp1252(Text_SmallComment->text())));
}

void CommentBox::Command_Cancel_Click()
{
    close();
}

} // namespace orvane
