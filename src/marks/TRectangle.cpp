/*
 * Adds a 50 by 50 mark at (0, 0) and keeps its index.
 */
#include "marks/TRectangle.h"

namespace pinwell::marks {

TRectangle::TRectangle(MarkStore& store)
    : store_(&store), index_(store.Add(Mark{0, 0, kDefaultSize, kDefaultSize})) {}

}  // namespace pinwell::marks
