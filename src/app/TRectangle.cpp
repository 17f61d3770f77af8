/*
 * Each rectangle adds one default-sized mark at the origin to the store and keeps its index.
 */
#include "app/TRectangle.h"

namespace pinwell::app {

TRectangle::TRectangle(marks::MarkStore& store)
    : store_(&store), index_(store.Add(marks::Mark{0, 0, kDefaultSize, kDefaultSize})) {}

}  // namespace pinwell::app
