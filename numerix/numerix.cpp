/*
 * Defines the template symbols: a defaulted CNumerix constructor, nNumerix starting at 0, and
 * fnNumerix, which answers 42.
 */
#include "numerix/numerix.h"

CNumerix::CNumerix() = default;

int nNumerix = 0;

int fnNumerix() { return 42; }
