#include "widgetsupport/ShownPath.h"

#include "platform/Cp1252.h"
#include "platform/Paths.h"

#include <QDir>

namespace orvane {

QString ShownPath(std::string_view path)
{
    return QDir::toNativeSeparators(fromCp1252(NativePath(path)));
}

} // namespace orvane
