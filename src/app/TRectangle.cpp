#include "app/TRectangle.h"

namespace pinwell::app {

TRectangle::TRectangle(marks::MarkStore& store)
    : store_(&store), index_(store.add(marks::Mark{0, 0, DefaultSize, DefaultSize})) {}

}  // namespace pinwell::app
