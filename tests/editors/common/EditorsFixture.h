#pragma once
// A station on a temporary data folder for the editor windows, with the
// editors' dialogs answered by the test; every editor left open is closed
// and the editors' hand-over state emptied after each test.
#include "app/Station.h"
#include "common/TestSupport.h"
#include "editors/Openers.h"
#include "editors/common/ScriptedDialogs.h"
#include "windows/DetailWindows.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace orvane::test {

class EditorsFixture : public ::testing::Test {
protected:
    void TearDown() override
    {
        CloseAllEditors();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        editorState() = EditorState{};
        OpenWindowCounter() = 0;
    }

    // Runs act on the modal dialog of type T as soon as it is open; a dialog
    // that act leaves open is cancelled so the test cannot hang.
    template <class T>
    static void onModal(std::function<void(T&)> act)
    {
        QTimer::singleShot(0, [act] {
            auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!dialog) {
                ADD_FAILURE() << "the dialog did not open";
                return;
            }
            act(*dialog);
            if (dialog->isVisible())
                dialog->reject();
        });
    }

    // Moves a file's modification time, as another station saving it would.
    static void touchLater(const std::string& path, int seconds)
    {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            f.setFileTime(QDateTime::currentDateTime().addSecs(seconds), QFileDevice::FileModificationTime));
    }

    TempFolder dir;
    ScopedStation st{dir.path()};
    ScopedDialogs dialogs;
};

} // namespace orvane::test
