/*
 * Builds the settings folder that the tests start from: ini files holding the values, and
 * templates whose blocks describe the keys. For Orvane and Users a template is named after the ini
 * file, the section and 001, while PortSurGard.ini is paired with Port_General_001.tpl. The main
 * ini text is a constant of its own, so a test can compare a saved file with the bytes it started
 * from.
 */
#pragma once
// A data folder with settings files and their templates, shared by the
// settings editor's model and window tests.
#include "common/TestSupport.h"

#include <string>

namespace orvane::test {

// Deliberately not a perfect match for the templates: Unknown has no block, AlarmFileFormat is
// empty although its block has a default, and AlarmDateFormat is in lower case where the template
// has capitals. The comment lines and CRLF ends are part of the text, so changing them changes
// what byte comparisons expect.
inline const std::string kMainIni = "; Main settings of the test station\r\n"
                                    "[General]\r\n"
                                    "Language=001\r\n"
                                    "MaxAlarms=5000\r\n"
                                    "; the list colour\r\n"
                                    "BackColor=FFFFFF\r\n"
                                    "AlarmDateFormat=yyyy-mm-dd\r\n"
                                    "AlarmFileFormat=\r\n"
                                    "Unknown=kept\r\n"
                                    "\r\n"
                                    "[NetWork]\r\n"
                                    "NetworkPort=17666\r\n"
                                    "\r\n"
                                    "[SerialDevices]\r\n"
                                    "COM1=/dev/ttyUSB0\r\n"
                                    "COM2=/dev/ttyS1\r\n"
                                    "COM3=/dev/ttyS2\r\n";

// Orvane: General (one block without a Path), NetWork, the open-ended
// SerialDevices and Paging, a section the file lacks; a port file; the
// user file.
inline void WriteSettingsFixture(const TempFolder& dir)
{
    dir.write("Settings/Orvane.INI", kMainIni);
    // AlarmSoundFile and LogFolder have blocks here but no key in kMainIni, and LogFolder is the
    // block without a Path. The Colours path ends in a slash, unlike the others.
    dir.write("Settings/Templates/Orvane_General_001.tpl",
              "[Language]\r\nPath=General\r\nSelect=COMBO=001,002\r\nCombo_001=English\r\nDefault=001\r\n"
              "Description=The language of every text.\r\n"
              "[MaxAlarms]\r\nPath=General/Alarms\r\nLevel=1\r\nCategory=2,5\r\nSelect=TEXT\r\nDefault=5000\r\n"
              "[BackColor]\r\nPath=General/Colours/\r\nLevel=0\r\nCategory=5\r\nSelect=COLOR1\r\n"
              "[AlarmDateFormat]\r\nPath=General\r\nLevel=2\r\nSelect=COMBOEDIT=\"YYYY-MM-DD\",Short Date\r\n"
              "Default=YYYY-MM-DD\r\n"
              "[AlarmFileFormat]\r\nPath=General/Alarms\r\nSelect=TEXT=Alarm\r\nDefault=[Date];[Time]\r\n"
              "[AlarmSoundFile]\r\nPath=General\r\nSelect=BROWSE=Sound (*.wav)|*.wav\r\nDefault=\r\n"
              "[LogFolder]\r\nSelect=FOLDER\r\n"
              "[TEMPLATE]\r\nPath=Never\r\n");
    // NetworkTimeout is not in the ini's NetWork section, so only its template default of 5000 is
    // available.
    dir.write("Settings/Templates/Orvane_NetWork_001.tpl",
              "[NetworkPort]\r\nPath=General/Network\r\nCategory=3\r\nSelect=TEXT\r\nDefault=17666\r\n"
              "[NetworkTimeout]\r\nPath=Outer/Inner\r\nSelect=TEXT\r\nDefault=5000\r\n");
    // One block named like its section covers the whole section through Select=SECTION; COM1 to
    // COM3 have no blocks of their own.
    dir.write("Settings/Templates/Orvane_SerialDevices_001.tpl",
              "[SerialDevices]\r\nPath=Devices\r\nLevel=1\r\nSelect=SECTION=COM1=/dev/ttyS0\r\n"
              "Description=Serial devices by port number.\r\n");
    // Mixes a SECTION block with a block for the single key Port.
    dir.write("Settings/Templates/Orvane_Paging_001.tpl",
              "[Receivers]\r\nPath=Paging\r\nSelect=SECTION=Name=number\r\n"
              "[Port]\r\nPath=Paging\r\nSelect=TEXT\r\nDefault=-1\r\n");
    // Names the numbers used by Category= in the templates: MaxAlarms with 2,5 falls under Alarms
    // and Looks. Numbers 1 and 4 have no name here.
    dir.write("Settings/Templates/SettingCategories_001.ini",
              "[SettingCategories]\r\n0=All\r\n2=Alarms\r\n3=Network\r\n5=Looks\r\n");
    // Describes the same [Date] and [Time] fields that the default of AlarmFileFormat uses.
    dir.write("Settings/Templates/Format_001.fmt",
              "[Alarm]\r\nFields:\r\n[Date]        Date of the alarm\r\n[Time]        Time of the alarm\r\n\r\n");
    // One user has a plain password and the other a PBKDF2 hash. The hash holds no comma, so both
    // values still split into the four parts Name, Initials, Password and Level.
    dir.write("Settings/Users.INI", "[Users]\r\nanna=Anna,AN,secret,2\r\n"
                                    "bo=Bo,BO,$pbkdf2-sha256$100000$c2FsdA$a2V5,1\r\n");
    dir.write("Settings/Templates/Users_Users_001.tpl",
              "[Users]\r\nPath=Users\r\nSelect=SECTION=user=Name,Initials,Password,Level\r\n");
    // The two colours are in the reverse order of the template's default, so a value read from the
    // file can be told from the default.
    dir.write("Settings/PortSurGard.ini", "[General]\r\nPortType=TCPS\r\nListColors=FFFFFF;000000\r\n");
    dir.write("Settings/Templates/Port_General_001.tpl",
              "[PortType]\r\nPath=Port\r\nSelect=COMBO=NONE,RS232,TCPS\r\nDefault=NONE\r\n"
              "[ListColors]\r\nPath=Port\r\nSelect=COLOR2\r\nDefault=000000;FFFFFF\r\n");
}

} // namespace orvane::test
