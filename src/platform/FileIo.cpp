#include "platform/FileIo.h"

#include "platform/Cp1252.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

QString q(const std::string& path) { return fromCp1252(path); }

// The mode bits; QFileDevice::WriteUser tells what the current user may do,
// which is always true for root.
constexpr QFileDevice::Permissions kWriteBits = QFileDevice::WriteOwner | QFileDevice::WriteGroup
                                              | QFileDevice::WriteOther;

// A file without any write permission bit is read-only for the station,
// whoever runs it (even root), like a file with the read-only attribute.
bool isReadOnlyFile(const QFileInfo& info)
{
    return info.exists() && !info.isDir() && !(info.permissions() & kWriteBits);
}

// What a temporary name of WriteFileAtomic carries before its six random
// characters, so that it cannot be taken for anyone else's file.
constexpr const char* kTemporaryMark = ".writing-";

bool isRandomPart(std::string_view s)
{
    if (s.size() != 6)
        return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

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
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries) {
        if (e.isSymLink())
            continue;
        const QString shown = relative.isEmpty() ? e.fileName() : relative + "/" + e.fileName();
        if (e.isDir()) {
            removeInterruptedWrites(e.filePath(), shown, removed);
        } else if (e.isFile() && isInterruptedWrite(toCp1252(e.fileName()), olderForm) &&
                   QFile::remove(e.filePath())) {
            removed.push_back(toCp1252(shown));
        }
    }
}

} // namespace

bool ReadWholeFile(const std::string& path, std::string& out)
{
    out.clear();
    QFile f(q(FindPathNoCase(path)));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray b = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return false;
    out.assign(b.constData(), size_t(b.size()));
    return true;
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes, bool flushToDisk)
{
    const QString target = q(ResolvePathForWrite(path));
    const QByteArray to = QFile::encodeName(target);
    struct stat before {};
    const bool exists = ::stat(to.constData(), &before) == 0;
    if (exists && S_ISDIR(before.st_mode))
        return false;
    // A read-only file stays as it is, as writing into it would fail.
    if (exists && ((before.st_mode & 0222) == 0 || ::access(to.constData(), W_OK) != 0))
        return false;

    // Declared before the temporary file so that it sees the folder after
    // the temporary file is gone again.
    FolderChange change(toCp1252(target));
    // The temporary name starts with "." so folder listings never show it.
    const int slash = target.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QStringLiteral(".") : target.left(slash);
    const QString name = target.mid(slash + 1);
    QByteArray tmp = QFile::encodeName(folder + QStringLiteral("/.") + name) + kTemporaryMark + "XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;

    // The new file gets the permissions of the one it replaces, or the usual
    // ones of a new file (mkostemp makes it private to its owner).
    mode_t mode = 0;
    if (exists) {
        mode = before.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // The rename makes the new content appear whole or not at all. Only
    // files whose loss after a power cut would cost more than one alarm
    // (settings) are flushed first: a flush for every alarm file would cost
    // more than the station can spend per telegram.
    bool ok = WriteAllToDescriptor(fd, bytes) && ::fchmod(fd, mode) == 0;
    if (ok && flushToDisk)
        ok = ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok)
        ok = std::rename(tmp.constData(), to.constData()) == 0;
    if (!ok)
        ::unlink(tmp.constData());
    return ok;
}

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

bool RewriteFileBytes(const std::string& path, std::string_view before, std::string_view after)
{
    if (before.size() != after.size() || before.empty())
        return WriteFileAtomic(path, after, true);
    size_t first = 0;
    while (first < before.size() && before[first] == after[first])
        ++first;
    if (first == before.size())
        return true;
    size_t last = before.size() - 1;
    while (before[last] == after[last])
        --last;
    // A write that stays inside one disk sector lands whole or not at all,
    // so the file is never seen half-changed; anything larger goes through
    // the temporary file and the rename.
    constexpr size_t kSector = 512;
    if (first / kSector != last / kSector)
        return WriteFileAtomic(path, after, true);

    const QByteArray name = QFile::encodeName(q(FindPathNoCase(path)));
    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return WriteFileAtomic(path, after, true);
    const size_t count = last - first + 1;
    struct stat st {};
    bool readOnly = false;
    bool asExpected = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) == before.size();
    if (asExpected && (st.st_mode & 0222) == 0) {
        // Read-only for the station even where the user could write it.
        readOnly = true;
        asExpected = false;
    }
    if (asExpected) {
        // Only a file that still holds what the caller read is changed here.
        std::string present(count, '\0');
        asExpected = ::pread(fd, present.data(), count, off_t(first)) == ssize_t(count) &&
                     present == before.substr(first, count);
    }
    const bool written =
        asExpected && ::pwrite(fd, after.data() + first, count, off_t(first)) == ssize_t(count);
    ::close(fd);
    if (written)
        return true;
    return readOnly ? false : WriteFileAtomic(path, after, true);
}

bool AppendToFile(const std::string& path, std::string_view bytes)
{
    QFile f(q(ResolvePathForWrite(path)));
    if (isReadOnlyFile(QFileInfo(f.fileName())))
        return false;
    FolderChange change(toCp1252(f.fileName()));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const bool ok = f.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
    f.close();
    return ok && f.error() == QFileDevice::NoError;
}

bool WriteAllToDescriptor(int fd, std::string_view bytes)
{
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    return true;
}

bool SetReadOnly(const std::string& path, bool readOnly)
{
    const QString real = q(FindPathNoCase(path));
    QFile f(real);
    if (!f.exists())
        return false;
    QFileDevice::Permissions p = f.permissions();
    if (readOnly) {
        p &= ~(kWriteBits | QFileDevice::WriteUser);
    } else {
        // Writable for the owner again, and for group and others as far as
        // the umask allows, like a fresh file.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        p |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
        if (!(mask & 0020) && (p & QFileDevice::ReadGroup)) p |= QFileDevice::WriteGroup;
        if (!(mask & 0002) && (p & QFileDevice::ReadOther)) p |= QFileDevice::WriteOther;
    }
    return f.setPermissions(p);
}

std::vector<std::string> SplitLines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        size_t end = lf;
        if (end > start && text[end - 1] == '\r')
            --end;
        lines.emplace_back(text.substr(start, end - start));
        start = lf + 1;
    }
    return lines;
}

} // namespace orvane
