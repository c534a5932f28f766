/*
 * Implements a cyclic cursor over a borrowed table, wrapping past the end and resetting when the
 * table is shrunk, null or empty.
 */
#include "corvane/random/random_object.h"

#include "corvane/diag/assertion.h"
#include "corvane/random/random_manager.h"

// The cursor starts at 0 here without any check of the table.
RandomObject::RandomObject() : table_(globalUniformRandom) {}

RandomObject::RandomObject(std::vector<float>* table, unsigned offset) { init(table, offset); }

RandomObject::~RandomObject() = default;

void RandomObject::init(std::vector<float>* table, unsigned offset) {
  table_ = table;
  cursor_ = 0;
  if (table == nullptr) {
    CORVANE_REPORT("_seq != 0");
    return;
  }
  setOffset(offset);
}

void RandomObject::setOffset(unsigned n) {
  if (table_ == nullptr || !CORVANE_ASSERT(!table_->empty())) {
    cursor_ = 0;
    return;
  }
  // The offset is taken modulo the size: for example, 2500 over 2000 values gives 500.
  cursor_ = n % table_->size();
}

float RandomObject::get() {
  if (!CORVANE_ASSERT(table_ != nullptr && !table_->empty())) return 0.0f;
  // The table may have shrunk since the cursor was set.
  if (cursor_ >= table_->size()) cursor_ = 0;
  float v = (*table_)[cursor_];
  // Past the last value, the cursor wraps back to index 0.
  if (++cursor_ == table_->size()) cursor_ = 0;
  return v;
}
