// The library's project-template symbols. Nothing uses them; they stay for hosts that look
// them up.
#pragma once

#include "numerix/export.h"

class NUMERIX_API CNumerix {
 public:
  CNumerix();
  CNumerix& operator=(const CNumerix&) = default;
};

extern NUMERIX_API int nNumerix;

NUMERIX_API int fnNumerix();
