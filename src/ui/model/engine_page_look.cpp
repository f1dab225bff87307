/*
 * Picks the page font by version code: only codes above 5 get Segoe UI.
 */
#include "ui/model/engine_page_look.h"

namespace vx {

EnginePageLook EnginePageLookFor(int win_version_code) {
  EnginePageLook look;
  if (win_version_code > 5) look.font_face = "Segoe UI";
  return look;
}

}  // namespace vx
