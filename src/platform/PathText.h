#pragma once
// Paths as text: their last name and folder part, the bytes the system names
// them by, and the case-folded form the case-ignoring lookups file names by.
// (The functions of this kind that every layer uses, FileNameOf, FolderOf,
// NativePathBytes and the like, are declared in Paths.h.) Every alarm's file
// is looked up and made with these, so the names of plain ASCII characters
// that the station almost always has are taken without the general
// conversions.
#include <QByteArray>
#include <QString>

#include <string_view>

namespace orvane {

// The last name of a path, and its folder part with the "/" (empty when it
// has none), as views of it.
std::string_view NameView(std::string_view path);
std::string_view FolderView(std::string_view path);

// The bytes the system names the path by, as QFile::encodeName gives them.
QByteArray NativeBytes(const QString& path);

// The case-folded form of a name, as QString::toCaseFolded gives it.
QString FoldedName(const QString& name);

} // namespace orvane
