#include "platform/PathText.h"

#include "platform/Cp1252.h"
#include "platform/OneLine.h"
#include "platform/Paths.h"

#include <QFile>

#include <algorithm>

namespace orvane {

namespace {

bool allAscii(const QString& text)
{
    const char16_t* c = reinterpret_cast<const char16_t*>(text.constData());
    for (qsizetype i = 0; i < text.size(); ++i)
        if (c[i] >= 0x80)
            return false;
    return true;
}

// Where the last name of the path begins: after its last "/" or "\\" (0
// when it has none).
size_t nameStart(std::string_view path)
{
    size_t i = path.size();
    while (i > 0 && path[i - 1] != '/' && path[i - 1] != '\\')
        --i;
    return i;
}

} // namespace

std::string_view NameView(std::string_view path)
{
    const size_t n = nameStart(path);
    return path.substr(n);
}

std::string_view FolderView(std::string_view path)
{
    return path.substr(0, nameStart(path));
}

std::string FileNameOf(std::string_view path) { return std::string(NameView(path)); }

std::string FolderOf(std::string_view path) { return std::string(FolderView(path)); }

QByteArray NativeBytes(const QString& path)
{
    // ASCII characters are the same bytes in every encoding the system may
    // name files in.
    return allAscii(path) ? path.toLatin1() : QFile::encodeName(path);
}

std::string NativePathBytes(std::string_view path)
{
    for (const char c : path)
        if (static_cast<unsigned char>(c) >= 0x80)
            return QFile::encodeName(fromCp1252(path)).toStdString();
    return std::string(path);
}

std::string NativePath(std::string_view path)
{
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

QString FoldedName(const QString& name)
{
    // Folding gives an ASCII letter its small letter and leaves every other
    // ASCII character as it is.
    if (!allAscii(name))
        return name.toCaseFolded();
    QString out(name.size(), Qt::Uninitialized);
    const char16_t* from = reinterpret_cast<const char16_t*>(name.constData());
    char16_t* to = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < name.size(); ++i)
        to[i] = from[i] >= u'A' && from[i] <= u'Z' ? char16_t(from[i] + 32) : from[i];
    return out;
}

bool IsSafePathComponent(std::string_view name)
{
    if (name == "." || name == "..")
        return false;
    for (const char c : name)
        if (c == '/' || c == '\\' || IsControlCharacter(c))
            return false;
    return true;
}

} // namespace orvane
