#include "platform/FileIo.h"

#include "platform/Cp1252.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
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

bool WriteFileAtomic(const std::string& path, std::string_view bytes)
{
    const QString target = q(ResolvePathForWrite(path));
    const QFileInfo info(target);
    if (info.isDir())
        return false;
    // A read-only file stays as it is, as writing into it would fail.
    if (isReadOnlyFile(info) || (info.exists() && !info.isWritable()))
        return false;

    // Declared before the temporary file so that it sees the folder after
    // the temporary file is gone again.
    FolderChange change(toCp1252(target));
    // The temporary name starts with "." so folder listings never show it.
    QTemporaryFile tmp(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    tmp.setAutoRemove(true);
    if (!tmp.open())
        return false;
    // No fsync: the rename already makes the new content appear whole or not
    // at all, and a flush to the disk for every alarm would cost more than
    // the station can spend per telegram. The kernel writes it back shortly.
    if (tmp.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !tmp.flush())
        return false;

    // The new file gets the permissions of the one it replaces, or the usual
    // ones of a new file (the temporary file is private to its owner).
    if (info.exists()) {
        tmp.setPermissions(info.permissions());
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        QFileDevice::Permissions p;
        const mode_t mode = 0666 & ~mask;
        if (mode & 0400) p |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
        if (mode & 0200) p |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
        if (mode & 0040) p |= QFileDevice::ReadGroup;
        if (mode & 0020) p |= QFileDevice::WriteGroup;
        if (mode & 0004) p |= QFileDevice::ReadOther;
        if (mode & 0002) p |= QFileDevice::WriteOther;
        tmp.setPermissions(p);
    }
    const QByteArray from = QFile::encodeName(tmp.fileName());
    const QByteArray to = QFile::encodeName(target);
    tmp.close();
    if (std::rename(from.constData(), to.constData()) != 0)
        return false; // the temporary file is removed with tmp
    tmp.setAutoRemove(false);
    return true;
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
