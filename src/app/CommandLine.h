#pragma once
// The command-line switches of the station. A switch is recognised per
// argument: an argument that begins with the switch text, letter case
// ignored, is that switch ("/uninstall" is /U, "/runasservice" is
// /RunAsService). Value switches take the rest of their own argument whole,
// so "/PATH:/srv/station" names a folder with slashes in it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class CommandLine {
public:
    CommandLine() = default;
    // Arguments after the program's name, as Windows-1252 text.
    explicit CommandLine(std::vector<std::string> arguments);
    // From main()'s arguments (the program's name left out).
    static CommandLine FromArgv(int argc, char** argv);

    // Some argument begins with Switch (letter case ignored).
    bool Has(std::string_view Switch) const;
    // The rest of the first argument that begins with Switch; none when no
    // argument does.
    std::optional<std::string> Value(std::string_view Switch) const;

    const std::vector<std::string>& Arguments() const { return m_arguments; }
    // The rest of the same argument as Value's, as it was given (UTF-8):
    // a name with characters outside Windows-1252 is whole only here.
    std::optional<std::string> ValueAsGiven(std::string_view Switch) const;

private:
    std::vector<std::string> m_arguments;
    std::vector<std::string> m_given;  // UTF-8, one for each argument
};

// The data folder of "/PATH:": the value with blanks at both ends removed
// (quotation marks stay); none when the switch is absent or the value empty.
std::optional<std::string> PathSwitchValue(const CommandLine& Line);

// The same value as it was given (UTF-8), for the folder to enter.
std::optional<std::string> PathSwitchAsGiven(const CommandLine& Line);

// Seconds of "/DELAY:": the value's leading number rounded to a whole
// number (halves to even); 0 when absent, not a number or not positive.
int32_t DelaySwitchSeconds(const CommandLine& Line);

} // namespace orvane
