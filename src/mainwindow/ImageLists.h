#pragma once
// The pictures of the main window's lists, drawn by the program (14 x 14
// pixels each), and the program's own icon.
#include <QIcon>

#include <vector>

namespace orvane {

// ImageList_Alarms: the ten row icons of the alarm lists, numbered as the
// rows use them: 1 new, 2 closed, 3 reset, 4 new and repeated, 5 waiting for
// its reset, 6 commented and repeated, 7 commented, 8 commented while
// waiting, 9 waiting and repeated, 10 commented while waiting and repeated.
std::vector<QIcon> AlarmRowPictures();

// ImageList: 1 stop sign, 2 information sign, 3 exclamation mark, 4 green
// tick, 5 red cross, 6 clock, 7 roadworks sign, 8 dotted line.
std::vector<QIcon> ListPictures();

// The program's icon (window, tray, splash and about windows).
QIcon ProgramIcon();

} // namespace orvane
