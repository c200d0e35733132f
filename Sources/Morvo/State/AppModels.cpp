/*
 * Maps the section and sheet enums to their fixed raw strings and decides which sections show the
 * inspector column beside them.
 */
#include "Morvo/State/AppModels.h"

namespace morvo {

std::string_view rawValue(AppSection section) {
    switch (section) {
    case AppSection::overview:
        return "Overview";
    case AppSection::largeFiles:
        return "Large files";
    case AppSection::cleanup:
        return "Cleanup";
    case AppSection::caches:
        return "Caches & logs";
    case AppSection::applications:
        return "Applications";
    case AppSection::leftovers:
        return "Leftovers";
    }
    // Reached only for a value that no case names, such as one cast from an out-of-range integer;
    // it then answers as the first section.
    return "Overview";
}

bool showsInspector(AppSection section) { return section == AppSection::overview || section == AppSection::largeFiles; }

std::string_view rawValue(AppSheet sheet) {
    switch (sheet) {
    case AppSheet::scanDetails:
        return "scanDetails";
    case AppSheet::about:
        return "about";
    }
    return "scanDetails";
}

}  // namespace morvo
