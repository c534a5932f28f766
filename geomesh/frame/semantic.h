// The semantic type table: ground semantics ("Sea", "Road", "Town", ...) with their type codes,
// priorities and map colours. One fixed table compiled into the library; a case-insensitive name
// index and a priority vector are built over it on first use. The table is never changed, so
// the functions may be called from any thread.
#pragma once

#include <cstdint>

#include "geomesh/export.h"

// One row of the table; the last row has a null name.
struct SemanticDef {
  const char* name;  // null in the terminating row
  int32_t type;      // type code; 33 is "Undef"
  int32_t prior;     // priority, read by the overlays through GetSemanticPrior
  uint32_t color;    // 0x00BBGGRR: red in the low byte
};

// The type code of "Undef": no semantic, and the answer for an unknown name.
inline constexpr int kSemanticUndef = 33;
// The priority of a type without a row (and of "Undef" and codes outside 0..32).
inline constexpr int kSemanticNoPrior = 100;

// The first row; walk until the row whose name is null.
GEOMESH_API SemanticDef* GetSemanticList();
// The row of a name, letter case ignored; null when there is none (or name is null).
GEOMESH_API SemanticDef* GetSemanticDecl(const char* name);
// The first row of a type code; null when there is none.
GEOMESH_API SemanticDef* GetSemanticDecl(int type);
// The type code of a name; 33 when name is null or not in the table.
GEOMESH_API int GetSemanticType(const char* name);
// The priority of a type code; 100 for codes outside 0..32 and codes without a row.
GEOMESH_API int GetSemanticPrior(int type);
