// --properties: the property frame of the graph's Lumetrix filter, shown while the clip plays.
#pragma once

#include <string>

namespace platform {
class IFilterGraph;
}

// Opens the frame of the filter's own pages (through ISpecifyPropertyPages) and returns when
// the user closes it: an empty text, or the reason why there is no frame.
std::string ShowFilterProperties(platform::IFilterGraph* graph);
