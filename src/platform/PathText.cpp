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

} // namespace

std::string_view NameView(std::string_view path)
{
    const size_t p = path.find_last_of("/\\");
    return p == std::string_view::npos ? path : path.substr(p + 1);
}

std::string_view FolderView(std::string_view path)
{
    const size_t p = path.find_last_of("/\\");
    return p == std::string_view::npos ? std::string_view() : path.substr(0, p + 1);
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
