// An outside editor gets the file as one argument, without a shell.
#include "WindowsFixture.h"

#include <QFile>

namespace orvane::test {
namespace {

TEST_F(WindowsFixture, OutsideEditorGetsTheFileAsOneArgument)
{
    const std::string script = dir.path() + "editor.sh";
    const std::string out = dir.path() + "args.txt";
    // printf reuses its format for each argument, so the script writes the argument count and then
    // every argument, each ended by a bar.
    dir.write("editor.sh", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + out + "'\n");
    QFile::setPermissions(QString::fromStdString(script), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Split at its spaces, this name would give a count above 1. The test never creates the file,
    // as the script only prints the name.
    const std::string file = dir.path() + "Information/Central/a b; touch pwned.TXT";
    ASSERT_TRUE(StartOutsideEditor(script, file));
    // The shell creates args.txt empty before printf fills it, so existence alone is not enough to
    // wait for.
    ASSERT_TRUE(pumpUntil([&] { return dir.exists("args.txt") && !dir.read("args.txt").empty(); }, PatientMs));
    EXPECT_EQ(dir.read("args.txt"), "1|" + file + "|");
    EXPECT_FALSE(dir.exists("pwned.TXT"));
}

TEST_F(WindowsFixture, AnOutsideEditorThatCannotStartIsLogged)
{
    EXPECT_FALSE(StartOutsideEditor(dir.path() + "no-such-editor", "x.TXT"));
    const std::string log = systemLogText(dir.path());
    // The match stops at the opening bracket, leaving the text after it unchecked.
    EXPECT_NE(log.find(GetLanguageText(1020) + " '" + dir.path() + "no-such-editor' ("), std::string::npos) << log;
}

} // namespace
} // namespace orvane::test
