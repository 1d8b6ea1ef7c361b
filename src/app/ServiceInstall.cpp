/*
 * Builds the text of a systemd unit, writes it as a new file and removes it again. An install has
 * the whole text built first, so a word that cannot be written into a unit ends the call before a
 * file is touched. Texts arrive in Windows-1252 and become UTF-8 before quoting, so the checks see
 * the bytes that land in the unit. Install and removal each ask for the path anew and meet at the
 * same file only while ORVANE_UNIT_DIR stays the same.
 */
#include "app/ServiceInstall.h"

#include "platform/Cp1252.h"

#include <QByteArray>
#include <QFile>

#include <cstdlib>

namespace orvane {

std::string ServiceUnitFolder()
{
    const char* env = std::getenv("ORVANE_UNIT_DIR");
    // An unset and an empty variable both give the default, so the folder has at least one
    // character when its last one is looked at.
    std::string folder = env && *env ? std::string(env) : std::string("/etc/systemd/system");
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

std::string ServiceUnitPath() { return ServiceUnitFolder() + "orvane.service"; }

namespace {

// One word of ExecStart in systemd's quoting: double quotes around it, "\"
// and """ escaped, "%" (specifiers) doubled and "$" (variables) doubled.
bool quoteForUnit(const std::string& utf8, std::string& out)
{
    out = "\"";
    // The unsigned type matters: as signed char, the UTF-8 bytes from 0x80 up would be negative
    // and be refused as control characters.
    for (unsigned char c : utf8) {
        if (c < 0x20 || c == 0x7F)
            return false;
        if (c == '\\' || c == '"')
            out += '\\';
        if (c == '%')
            out += '%';
        if (c == '$')
            out += '$';
        out += char(c);
    }
    out += '"';
    return true;
}

// A path setting: taken whole (no quotes), "%" doubled.
bool escapePathForUnit(const std::string& utf8, std::string& out)
{
    out.clear();
    for (unsigned char c : utf8) {
        if (c < 0x20 || c == 0x7F)
            return false;
        if (c == '%')
            out += '%';
        out += char(c);
    }
    // An empty folder is a failure too, so no unit gets a blank WorkingDirectory.
    return !out.empty();
}

std::string utf8Of(const std::string& cp1252) { return fromCp1252(cp1252).toUtf8().toStdString(); }

} // namespace

bool BuildServiceUnit(const std::string& Program, const std::vector<std::string>& Arguments,
                      const std::string& WorkingFolder, std::string& Unit)
{
    std::string exec, word;
    if (!quoteForUnit(utf8Of(Program), word))
        return false;
    exec = word;
    for (const auto& a : Arguments) {
        if (!quoteForUnit(utf8Of(a), word))
            return false;
        exec += " " + word;
    }
    exec += " /RunAsService";
    std::string folder;
    if (!escapePathForUnit(utf8Of(WorkingFolder), folder))
        return false;
    // The caller's string is assigned only here, so it keeps its old content on each failure
    // above.
    Unit = "[Unit]\n"
           "Description=" + std::string(ServiceDescription) + "\n"
           "After=network.target\n"
           "\n"
           "[Service]\n"
           "Type=simple\n"
           "WorkingDirectory=" + folder + "\n"
           "ExecStart=" + exec + "\n"
           "KillSignal=SIGTERM\n"
           // A station that dies is started again, so a crash does not
           // leave the monitoring room without its receivers.
           "Restart=on-failure\n"
           "RestartSec=3\n"
           "\n"
           "[Install]\n"
           "WantedBy=multi-user.target\n";
    return true;
}

bool InstallService(const std::string& Program, const std::vector<std::string>& Arguments,
                    const std::string& WorkingFolder)
{
    std::string unit;
    if (!BuildServiceUnit(Program, Arguments, WorkingFolder, unit))
        return false;
    QFile file(QString::fromStdString(ServiceUnitPath()));
    // NewOnly: an installed service is a failure and stays as it is.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const bool ok = file.write(unit.data(), qint64(unit.size())) == qint64(unit.size());
    file.close();
    // A file written short is removed, since NewOnly would let it block the next install.
    if (!ok)
        file.remove();
    return ok;
}

bool UninstallService()
{
    QFile file(QString::fromStdString(ServiceUnitPath()));
    return file.exists() && file.remove();
}

} // namespace orvane
