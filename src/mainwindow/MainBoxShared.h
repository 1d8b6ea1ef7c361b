#pragma once
// What the main window's files (MainBox*.cpp) share: captions from the
// language file and the one caption it does not give, the margins of the
// tab pages, and the station when there is one.
#include "foundation/Language.h"
#include "foundation/Station.h"
#include "platform/Cp1252.h"

#include <QString>

namespace orvane::mainbox {

inline QString QLanguageText(int id) { return fromCp1252(GetLanguageText(id)); }

// The design caption of tab 6 and its View menu item, the one caption the
// language file does not give.
inline constexpr const char* DataCodesCaption = "Event types";

// The tab pages' margins around their lists, in twips.
inline constexpr double PageMarginX = 50, PageMarginY = 40;

// The station, or none where the window may be without one (station()
// needs one).
inline Station* currentStation() { return Station::current(); }

} // namespace orvane::mainbox
