// The INI reader and writer on a settings text: input "section NUL key NUL
// text". Each operation must stay within the text it was given.
#include "FuzzStation.h"

#include "platform/IniFile.h"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> p = fuzz::SplitInput(data, size, 3);
    const std::string& section = p[0];
    const std::string& key = p[1];
    const std::string& text = p[2];
    IniTextGetString(text, section, key, "default");
    IniTextGetString(text, section, key, "default", 8);
    IniTextGetSection(text, section);
    const std::string written = IniTextWriteString(text, section, key, "value");
    IniTextGetString(written, section, key, "");
    IniTextDeleteKey(written, section, key);
    return 0;
}
