#pragma once

// Where the application's resources (the "lang" folder of interface translations) are.

#include <QString>

namespace pellucast {

/// The first of: $PELLUCAST_RESOURCE_DIR (tests and custom installs); <exe>/../share/pellucast
/// (an installed program in bin/); the nearest "share/pellucast" in one of the three folders
/// above the executable's (the build tree: build/<preset>/share/pellucast). Candidates must
/// contain a "lang" folder, except the environment override, which is taken as given.
/// Empty when none is found.
QString resourceDirectory();

} // namespace pellucast
