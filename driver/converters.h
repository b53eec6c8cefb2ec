#pragma once
// The converter each route starts. A route whose converter is not built yet has none.
#include "driver/router.h"

namespace qx {

using Converter = void (*)(RunState&);

struct ConverterEntry {
    Converter run;     // nullptr: not built yet
    const char* what;  // what the route does, for the not-built message
};

ConverterEntry converterFor(Route route);
// Choices 1 to 3 of the level menu.
ConverterEntry levelMenuChoice(int choice);

}  // namespace qx
