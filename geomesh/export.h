// The export macro of libgeomesh.so: everything is hidden unless marked GEOMESH_API.
#pragma once

#define GEOMESH_API __attribute__((visibility("default")))
