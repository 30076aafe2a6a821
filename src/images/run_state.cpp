/*
 * Sets the ten digit tiles and the nine named pictures back to empty.
 */
#include "images/run_state.h"

#include "images/image_loader.h"

namespace images {

void ResetRunState() {
    DigitTiles = {};
    for (Image* picture : {&copyd, &slug4d, &auto42d, &dflag2, &gbflag4, &startd, &newList, &exit, &mouse5}) {
        *picture = {};
    }
}

}  // namespace images
