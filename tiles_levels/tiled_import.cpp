// A Tiled map back into a level.
#include "run/state.h"
#include "tiles_levels/tiled_map.h"

namespace qx {

void importLevelMap(RunState& st) {
    st.con.line("The level import from a Tiled map is not built yet.");
    endProgram(kEndError);
}

}  // namespace qx
