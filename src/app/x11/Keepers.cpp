/*
 * Gives a window both keepers; as their Qt parent, the window deletes them with itself.
 */
#include "app/x11/CloseRequestKeeper.h"
#include "app/x11/UnitSizeKeeper.h"
#include "app/x11/WindowSystem.h"

namespace pinwell::app {

void InstallWindowKeepers(QWidget& window, QSize units) {
  new CloseRequestKeeper(&window);
  new UnitSizeKeeper(&window, units);
}

}  // namespace pinwell::app
