#pragma once
// The comment window of one alarm or object: its information text, the
// type-code information, the comment history with a box for a new comment,
// the alarm's small comment and, with manual transmission, a receiver list
// for sending the alarm to the paging system by hand. Save, End alarm,
// Print information, Print log, Map, Send and Cancel act on it.
//
// Opened through OpenCommentBox (windows/DetailWindows.h); one window per
// object and map name (and type code while type-code information is on).
#include "alarms/translation/ObjectTexts.h"
#include "platform/OleDate.h"
#include "windows/LayoutControls.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;

namespace orvane {

class cAlarm;

class CommentBox : public QWidget {
    Q_OBJECT
public:
    CommentBox();
    ~CommentBox() override;

    // Reads the parameter block and the object's files and fills the
    // window (the load; AlarmMode True gives the new-comment box). False,
    // after telling the operator which file, when a file could not be read
    // (on a client: the server did not answer): the window is not to open.
    bool Load(bool AlarmMode);

    // The window's fields.
    std::string m_TranslationPointer;  // the comment key
    std::string m_TypeCode;
    std::string m_MapName;
    bool m_LoadedLocationFromRegistry = false;
    int32_t m_Index = -1;
    std::shared_ptr<cAlarm> m_Alarm;
    int16_t m_ListObject = -1;         // AlarmList it came from, -1 none
    std::string m_ListItem;
    VbDate m_CommentFileTimeStamp = 0;
    std::string m_CommentFileName;     // "" when the object's names were refused

    bool CommentsChanged() const { return m_CommentsChanged; }
    // The lowest edge of the object-information controls + 100 twips; 0
    // for the formatted pane.
    double DynamicBottom() const { return m_DynamicBottom; }

    // The buttons.
    void Command_Save_Click();
    void Command_EndAlarm_Click();
    void Command_PrintInfo_Click();
    void Command_PrintLog_Click();
    void Command_Map_Click();
    void Command_Send_Click();
    void Command_Cancel_Click();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void buildInformationPane(const std::string& informationText);
    void layOut();
    void onCommentsChanged();
    void onSmallCommentChanged();
    // The window's alarm as the station holds it now (looked up again by
    // its file number); none, after telling the operator, when it is gone.
    std::shared_ptr<cAlarm> alarmNow();
    // Writes the history and the new comment. Save separates the entry
    // from the history by an empty line; End alarm (endingAlarm) appends
    // it directly, after the file as it is now when another station
    // changed it since the load. False, after telling the operator, when
    // it could not be written (or sent), or its changed text could not be
    // read.
    bool writeComment(bool endingAlarm);
    // The user level that Save needs for what it would send (0: nothing).
    int16_t levelToSave() const;
    // True when the login allows it; otherwise tells the operator.
    bool levelAllows(int16_t needed);
    void printTitled(const std::string& title, const std::string& text);

    std::string oldComments() const;
    std::string newComments() const;

    bool m_IsLoading = false;
    bool m_CommentsChanged = false;
    bool m_CommentMode = false;
    bool m_activated = false;
    double m_DynamicBottom = 0;
    LayoutControls m_dynamic;
    // Printer font keys read at load.
    std::string m_printerFontName, m_printerFontBold, m_printerFontItalic, m_printerFontSize;

    QLabel* Label_Information;
    QTextEdit* Text_Information;
    QLabel* Label_TypeCodeInfo;
    QPlainTextEdit* Text_TypeCodeInfo;
    QLabel* Label_Comments;
    QPlainTextEdit* Text_OldComments;
    QPlainTextEdit* Text_NewComments;
    QLabel* Label_SmallComment;
    QLineEdit* Text_SmallComment;
    QLabel* Label_SendToNimbus;
    QComboBox* Combo_Receivers;
    QPushButton* Command_Send;
    QPushButton* Command_Cancel;
    QPushButton* Command_Save;
    QPushButton* Command_EndAlarm;
    QPushButton* Command_PrintInfo;
    QPushButton* Command_PrintLog;
    QPushButton* Command_Map;
};

} // namespace orvane
