#pragma once
// A copy of the example station (examples/station) as a test's data folder.
#include "common/TestSupport.h"
#include "platform/files/ReadFile.h"

#include <QDir>
#include <QDirIterator>
#include <gtest/gtest.h>

namespace orvane::test {

inline void CopyExampleStation(const TempFolder& to)
{
    const QString root = QString::fromStdString(sourceDir() + "examples/station");
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        std::string bytes;
        ASSERT_TRUE(ReadWholeFile(file.toStdString(), bytes)) << file.toStdString();
        to.write(QDir(root).relativeFilePath(file).toStdString(), bytes);
    }
}

} // namespace orvane::test
