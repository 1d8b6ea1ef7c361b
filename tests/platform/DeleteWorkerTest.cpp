// The deleting threads: a worker set to a number of removers starts that
// many threads, and they remove every file handed over.
#include <gtest/gtest.h>

#include "common/TestSupport.h"
#include "platform/files/DeleteWorker.h"

#include <QDir>

#include <cstddef>
#include <string>
#include <vector>

namespace orvane {
namespace {

using test::TempFolder;

// Linux keeps one folder per live thread under /proc/self/task, so the count includes the calling
// thread.
size_t threadsOfThisProcess()
{
    return size_t(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

TEST(DeleteWorker, StartsTheRemoversItIsSetToAndTheyRemoveEveryFileHandedOver)
{
    for (const size_t removers : {size_t(1), size_t(5)}) {
        SCOPED_TRACE(removers);
        TempFolder dir;
        std::vector<std::string> paths;
        for (int i = 0; i < 12; ++i) {
            const std::string name = "A" + std::to_string(i) + ".eve";
            dir.write(name, "alarm");
            paths.push_back(dir.path() + name);
        }
        // Taken before the worker exists, so threads the process already runs drop out of the
        // difference below.
        const size_t before = threadsOfThisProcess();
        DeleteWorker worker;
        worker.SetRemovers(removers);
        worker.Delete(paths, {});
        // Checked before the wait, so the removers must already run when Delete returns: from 1
        // thread before, 5 removers give 6 - 1 = 5.
        EXPECT_EQ(threadsOfThisProcess() - before, removers);
        // Removal runs on other threads; the count and the files are only settled after this wait.
        worker.WaitUntilAtMost(0);
        EXPECT_EQ(worker.DeletedSoFar(), paths.size());
        for (int i = 0; i < 12; ++i)
            EXPECT_FALSE(dir.exists("A" + std::to_string(i) + ".eve")) << i;
        worker.Stop();
        EXPECT_EQ(threadsOfThisProcess(), before);
    }
}

} // namespace
} // namespace orvane
