// The export macro of libcorvane.so: everything is hidden unless marked CORVANE_API.
#pragma once

#define CORVANE_API __attribute__((visibility("default")))
