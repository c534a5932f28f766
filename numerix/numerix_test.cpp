/*
 * Checks the template symbols' fixed values, and that CNumerix can be default-constructed and
 * copy-assigned.
 */
#include "numerix/numerix.h"

#include <gtest/gtest.h>

TEST(Boilerplate, ProjectTemplateSymbols) {
  EXPECT_EQ(fnNumerix(), 42);
  EXPECT_EQ(nNumerix, 0);
  CNumerix a, b;
  a = b;
}
