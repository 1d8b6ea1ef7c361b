#pragma once
// The object-information form: the labels and text boxes of the
// [ObjectInfoEditform] layout, each text box bound to one line of the
// object's information file. Save writes the file (asking first when it
// changed on disk since the form was loaded); Cancel drops the edits. A file
// that cannot be read opens no form, and a write that fails (or that the
// operator's login may not make) keeps the form open with its edits.
//
// Opened through OpenDynamicForm (windows/DetailWindows.h); one form per
// data file.
#include "platform/OleDate.h"
#include "windows/LayoutControls.h"

#include <QWidget>

#include <cstdint>
#include <string>

class QPushButton;

namespace orvane {

class DynamicForm : public QWidget {
    Q_OBJECT
public:
    DynamicForm();
    ~DynamicForm() override;

    // Builds the form from the layout and loads the data file. False,
    // after telling the operator, when the file could not be read (on a
    // client: the server did not answer): the form is not to open.
    bool Load(const std::string& DataFile);

    int16_t m_MaxIndex = 0;
    std::string m_OriginalFormData;
    std::string m_FileName;
    bool m_LoadedLocationFromRegistry = false;
    int32_t m_Index = -1;
    VbDate m_FileTimeStamp = 0;

    std::string GetObjectInfoFromForm() const;
    // Reads a data file at a full local path into the boxes and sets
    // m_OriginalFormData.
    void GetObjectInfoFromFileAndFillForm(const std::string& FileName);

    void Command_Save_Click();
    void Command_Cancel_Click();

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    LayoutControls m_controls;
    QPushButton* Command_Save;
    QPushButton* Command_Cancel;
};

} // namespace orvane
