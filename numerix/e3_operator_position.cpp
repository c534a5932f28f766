// cPosition from an operator: kept apart so position.cpp needs no operator header.
#include "numerix/e3_operator.h"
#include "numerix/position.h"

cPosition::cPosition(const E3::Operator& m, const E3::Vector& p_)
    : x(m.x.x, m.y.x, m.z.x), y(m.x.y, m.y.y, m.z.y), z(m.x.z, m.y.z, m.z.z), p(p_) {}
