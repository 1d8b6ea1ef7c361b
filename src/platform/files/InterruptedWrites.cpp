#include "platform/files/InterruptedWrites.h"

#include "platform/Cp1252.h"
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
    if (name.size() < 9 || name[0] != '.' || !isRandomPart(name.substr(name.size() - 6)))
        return false;
    const std::string_view head = name.substr(0, name.size() - 6);
    const std::string_view mark = kTemporaryMark;
    if (head.size() > mark.size() + 1 && head.ends_with(mark))
        return true;
    return olderForm && head.size() > 2 && head.back() == '.';
}

// The folders older versions wrote whole files to directly: the data folder,
// Settings, Data, Data/Events and each message queue.
bool olderFormFolder(const QString& relative)
{
    const QString r = relative.toLower();
    return r.isEmpty() || r == QLatin1String("settings") || r == QLatin1String("data") ||
           r == QLatin1String("data/events") ||
           (r.startsWith(QLatin1String("messagequeues/")) && r.count(QLatin1Char('/')) == 1);
}

void removeInterruptedWrites(const QString& folder, const QString& relative, std::vector<std::string>& removed)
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
        if (e.isSymLink())
            continue;
        const QString shown = relative.isEmpty() ? name : relative + "/" + name;
        if (e.isDir()) {
            removeInterruptedWrites(e.filePath(), shown, removed);
        } else if (hidden && e.isFile() && isInterruptedWrite(toCp1252(name), olderForm) &&
                   QFile::remove(e.filePath())) {
            removed.push_back(toCp1252(shown));
        }
    }
}

} // namespace

std::vector<std::string> RemoveInterruptedWrites(const std::string& Folder,
                                                 const std::vector<std::string>& SavedByQtInFolder)
{
    std::vector<std::string> removed;
    QString folder = q(Folder);
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (!QFileInfo(folder).isDir())
        return removed;
    removeInterruptedWrites(folder, QString(), removed);
    std::sort(removed.begin(), removed.end());
    for (const std::string& saved : SavedByQtInFolder) {
        for (const QFileInfo& e : QDir(folder).entryInfoList({q(saved) + ".??????"}, QDir::Files | QDir::Hidden)) {
            const std::string name = toCp1252(e.fileName());
            if (!e.isSymLink() && isRandomPart(std::string_view(name).substr(name.size() - 6)) &&
                QFile::remove(e.filePath()))
                removed.push_back(name);
        }
    }
    return removed;
}

} // namespace orvane
