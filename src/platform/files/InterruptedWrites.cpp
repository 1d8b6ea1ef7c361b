/*
 * Walks a data folder, deletes temporary files left by whole-file writes that never reached their
 * rename, and reports which ones went. RemoveInterruptedWrites prepares the list of folders to
 * pass by, then hands over to a recursive walk that carries each folder's path relative to the
 * start; that path decides whether the older name form counts there. InterruptedWriteIn applies
 * the same name test for callers doing their own listing, so both agree. A name alone cannot tell
 * a leftover from a write under way, so nothing may be writing to the folder meanwhile.
 */
#include "platform/files/InterruptedWrites.h"

#include "platform/Cp1252.h"
#include "platform/SystemCalls.h"
#include "platform/files/SharedSteps.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace orvane {

using filesteps::isRandomPart;
using filesteps::kTemporaryMark;

namespace {

QString q(const std::string& path) { return fromCp1252(path); }

// ".<name>.writing-XXXXXX"; with olderForm also ".<name>.XXXXXX".
bool isInterruptedWrite(std::string_view name, bool olderForm)
{
    // Nine is the shortest older form: a dot, one character of name, a dot and the six random
    // ones, as in ".a.XXXXXX".
    if (name.size() < 9 || name[0] != '.' || !isRandomPart(name.substr(name.size() - 6)))
        return false;
    const std::string_view head = name.substr(0, name.size() - 6);
    const std::string_view mark = kTemporaryMark;
    // The extra one is the leading dot, so at least one character of name must stand before the
    // mark.
    if (head.size() > mark.size() + 1 && head.ends_with(mark))
        return true;
    return olderForm && head.size() > 2 && head.back() == '.';
}

// The folders older versions wrote whole files to directly: the data folder,
// Settings, Data, Data/Events and each message queue.
bool olderFormFolder(const QString& relative)
{
    const QString r = relative.toLower();
    // Exactly one slash means a queue's own folder: "messagequeues/a" counts, while
    // "messagequeues" and "messagequeues/a/b" do not.
    return r.isEmpty() || r == QLatin1String("settings") || r == QLatin1String("data") ||
           r == QLatin1String("data/events") ||
           (r.startsWith(QLatin1String("messagequeues/")) && r.count(QLatin1Char('/')) == 1);
}

bool leftOut(const QString& relative, const QStringList& left)
{
    for (const QString& l : left)
        if (relative.compare(l, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void removeInterruptedWrites(const QString& folder, const QString& relative, const QStringList& left,
                             std::vector<std::string>& removed)
{
    const bool olderForm = olderFormFolder(relative);
    // Unsorted, and what each entry is taken from the listing itself: only
    // hidden names and folders are looked at further, so a folder of a
    // million alarm files is walked without a look at each file.
    QDirIterator entries(folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        const QFileInfo e = entries.fileInfo();
        const QString name = e.fileName();
        const bool hidden = name.startsWith(QLatin1Char('.'));
        if (!hidden && !e.isDir())
            continue;
        // Must come before isDir, which follows links: a link to a folder would otherwise lead the
        // walk, and its deletions, out of the tree.
        if (e.isSymLink())
            continue;
        const QString shown = relative.isEmpty() ? name : relative + "/" + name;
        if (e.isDir()) {
            if (!leftOut(shown, left))
                removeInterruptedWrites(e.filePath(), shown, left, removed);
        } else if (hidden && e.isFile() && isInterruptedWrite(toCp1252(name), olderForm) &&
                   sys::unlink(QFile::encodeName(e.filePath()).constData()) == 0) {
            // Reached only when unlink succeeded; a file that could not be deleted stays
            // unreported and the walk goes on.
            removed.push_back(toCp1252(shown));
        }
    }
}

} // namespace

std::vector<std::string> RemoveInterruptedWrites(const std::string& Folder,
                                                 const std::vector<std::string>& SavedByQtInFolder,
                                                 const std::vector<std::string>& LeftOut)
{
    std::vector<std::string> removed;
    QString folder = q(Folder);
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (!QFileInfo(folder).isDir())
        return removed;
    QStringList left;
    for (const std::string& l : LeftOut) {
        QString relative = q(l);
        // The walk builds its paths without a closing slash, so "Data/Events/" would never match.
        while (relative.endsWith(QLatin1Char('/')))
            relative.chop(1);
        left.push_back(relative);
    }
    removeInterruptedWrites(folder, QString(), left, removed);
    // The listing comes in no fixed order. Names added below follow the sorted ones.
    std::sort(removed.begin(), removed.end());
    for (const std::string& saved : SavedByQtInFolder) {
        // These names need no leading dot, so the walk passes them by; only Folder itself is
        // searched.
        for (const QFileInfo& e : QDir(folder).entryInfoList({q(saved) + ".??????"}, QDir::Files | QDir::Hidden)) {
            const std::string name = toCp1252(e.fileName());
            if (!e.isSymLink() && isRandomPart(std::string_view(name).substr(name.size() - 6)) &&
                sys::unlink(QFile::encodeName(e.filePath()).constData()) == 0)
                removed.push_back(name);
        }
    }
    return removed;
}

bool InterruptedWriteIn(std::string_view Relative, std::string_view Name)
{
    QString relative = q(std::string(Relative));
    while (relative.endsWith(QLatin1Char('/')))
        relative.chop(1);
    // Judges the name alone; whether it is a plain file or a link is left to the caller.
    return isInterruptedWrite(Name, olderFormFolder(relative));
}

std::string InterruptedWritesRemovedText(const std::vector<std::string>& Removed)
{
    std::string names;
    for (size_t i = 0; i < Removed.size() && i < 5; ++i)
        names += (i ? ", " : "") + Removed[i];
    // Seven removed gives five names, then ", ...", while the count still says 7.
    if (Removed.size() > 5)
        names += ", ...";
    return "Removed " + std::to_string(Removed.size()) +
           " temporary file(s) of writes that a stop of the program interrupted (" + names + ")";
}

} // namespace orvane
