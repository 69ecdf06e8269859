#pragma once
// The app as users run it: the analytics gate over the log-only client, configured from the
// options file in the resource folder, then the main controller over the production services.
#include "Quorvellan/program/Program.hpp"

namespace quorvellan::program {

AppWiring productionWiring();

} // namespace quorvellan::program
