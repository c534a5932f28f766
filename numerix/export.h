// The export macro of libnumerix.so: everything is hidden unless marked NUMERIX_API.
#pragma once

#define NUMERIX_API __attribute__((visibility("default")))
