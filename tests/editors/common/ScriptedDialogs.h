/*
 * Stands in for the editors' modal dialogs so tests run without a user. ScopedDialogs creates one
 * ScriptedDialogs, registers it through SetEditorDialogs and clears the registration on
 * destruction; the test reaches the same object through operator->. The overrides store their
 * arguments and return at once what the test left in the answer members, so an answer must be set
 * before the action that asks for it.
 */
#pragma once
// The editors' dialogs answered by the test: each question and error is
// recorded, each dialog gives the answer the test put ready (or "cancel").
#include "editors/EditorDialogs.h"

#include <QStringList>

#include <deque>

namespace orvane::test {

class ScriptedDialogs : public EditorDialogs {
public:
    // Used up from the front, one per question: with {true, false} the first question gets Yes,
    // the second No, and later ones No because the queue is empty.
    std::deque<bool> yesNoAnswers;  // empty: No
    QStringList questions;
    QStringList errors;
    // Unlike the yes/no queue, these optional answers are not used up: a set value is returned on
    // each call until the test resets it, and nullopt means cancelled.
    std::optional<QString> fileAnswer;
    std::optional<QString> folderAnswer;
    std::optional<QColor> colorAnswer;
    std::optional<QString> textAnswer;
    // openFile and chooseFolder share lastStartPath, and chooseFolder and askText share
    // lastPrompt, so each holds the value of the latest call.
    QString lastStartPath, lastFilter, lastPrompt, lastTitle, lastStartAnswer;
    QColor lastInitialColor;

    bool askYesNo(QWidget*, const QString& text, bool, bool) override
    {
        questions << text;
        if (yesNoAnswers.empty())
            return false;
        const bool yes = yesNoAnswers.front();
        yesNoAnswers.pop_front();
        return yes;
    }
    void showError(QWidget*, const QString& text) override { errors << text; }
    std::optional<QString> openFile(QWidget*, const QString& startPath, const QString& filter) override
    {
        lastStartPath = startPath;
        lastFilter = filter;
        return fileAnswer;
    }
    std::optional<QString> chooseFolder(QWidget*, const QString& prompt, const QString& start) override
    {
        lastPrompt = prompt;
        lastStartPath = start;
        return folderAnswer;
    }
    std::optional<QColor> chooseColor(QWidget*, const QColor& initial) override
    {
        lastInitialColor = initial;
        return colorAnswer;
    }
    std::optional<QString> askText(QWidget*, const QString& title, const QString& prompt,
                                   const QString& startAnswer) override
    {
        lastTitle = title;
        lastPrompt = prompt;
        lastStartAnswer = startAnswer;
        return textAnswer;
    }
};

// Installs the scripted dialogs for one test and takes them away again.
class ScopedDialogs {
public:
    ScopedDialogs() : dialogs(std::make_shared<ScriptedDialogs>()) { SetEditorDialogs(dialogs); }
    ~ScopedDialogs() { SetEditorDialogs(nullptr); }
    ScriptedDialogs* operator->() { return dialogs.get(); }
    std::shared_ptr<ScriptedDialogs> dialogs;
};

} // namespace orvane::test
