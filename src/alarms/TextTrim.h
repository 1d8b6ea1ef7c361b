#pragma once
// TrimSpaces / TrimSpacesView live with the other text helpers.
#include "foundation/Helpers.h"
