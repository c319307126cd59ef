#pragma once

#include <string>

namespace qgn::server {

// User codes are stored and compared in capitals; raises std::runtime_error, in Spanish, on a
// code that cannot be one (1 to 8 letters, digits or "_").
std::string NormaliseUserCode(const std::string& code);

} // namespace qgn::server
